import {defineMutator, defineMutators, type ReadonlyJSONValue} from '@rocicorp/zero';
import {z} from 'zod';
import type {PlainObject} from '../base/merge.ts';
import {applyBatch, BatchArgs, plainBatchArgs} from './batchMutator.ts';
import {guardedValidator} from './jsonLimits.ts';
import {tableMutators} from './rowMutator.ts';
import type {TableName} from './schema.ts';

const RowArg = guardedValidator(z.record(z.string(), z.json()));
const BatchArg = guardedValidator(BatchArgs, undefined, plainBatchArgs);

function forTable(table: TableName) {
  const m = tableMutators(table);
  return {
    insert: defineMutator(RowArg, ({tx, args, ctx}) => m.insert({tx, args: args as PlainObject, ctx})),
    update: defineMutator(RowArg, ({tx, args, ctx}) => m.update({tx, args: args as PlainObject, ctx})),
    upsert: defineMutator(RowArg, ({tx, args, ctx}) => m.upsert({tx, args: args as PlainObject, ctx})),
    delete: defineMutator(RowArg, ({tx, args, ctx}) => m.delete({tx, args: args as PlainObject, ctx})),
  };
}

// The validator has parsed the arguments with BatchArgs already.
const batch = defineMutator(BatchArg, async ({tx, args, ctx}) => (await applyBatch(tx, ctx, args)) as ReadonlyJSONValue | undefined);

/** Every mutator the client may call: the batch mutator under two names and four per table. */
export const mutators = defineMutators({
  data: {batch, reportFields: batch},
  el_logbooks: forTable('el_logbooks'),
  el_lighting_assets: forTable('el_lighting_assets'),
  el_logbook_reports: forTable('el_logbook_reports'),
  el_lighting_results: forTable('el_lighting_results'),
  el_lighting_faults: forTable('el_lighting_faults'),
  el_lighting_repairs: forTable('el_lighting_repairs'),
  user: forTable('user'),
  client: forTable('client'),
  company_profile: forTable('company_profile'),
  kanban_columns: forTable('kanban_columns'),
  eicr_reports: forTable('eicr_reports'),
  minor_works_reports: forTable('minor_works_reports'),
  ev_charger_reports: forTable('ev_charger_reports'),
  solar_array_test_reports: forTable('solar_array_test_reports'),
  pat_testing_reports: forTable('pat_testing_reports'),
  danger_notice_reports: forTable('danger_notice_reports'),
  ventilation_test_reports: forTable('ventilation_test_reports'),
  eic_reports: forTable('eic_reports'),
  fire_alarm_reports: forTable('fire_alarm_reports'),
  el_test_reports: forTable('el_test_reports'),
  el_install_reports: forTable('el_install_reports'),
  distribution_boards: forTable('distribution_boards'),
  report_observations: forTable('report_observations'),
  report_circuits: forTable('report_circuits'),
  report_circuit_tests: forTable('report_circuit_tests'),
  testing_equipment: forTable('testing_equipment'),
  tester_equipment_defaults: forTable('tester_equipment_defaults'),
  remedial_links: forTable('remedial_links'),
  snippets: forTable('snippets'),
  report_templates: forTable('report_templates'),
  qs_notifications: forTable('qs_notifications'),
  qs_notification_acks: forTable('qs_notification_acks'),
  instrument_calibration_notification_acks: forTable('instrument_calibration_notification_acks'),
  reinspection_notification_acks: forTable('reinspection_notification_acks'),
  rage_events: forTable('rage_events'),
});
