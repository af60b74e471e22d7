import {defineQueries, defineQuery, type AnyQuery} from '@rocicorp/zero';
import {z} from 'zod';
import type {SyncAuthContext} from './authContext.ts';
import {applyReadPermissions, readableChildren, readableRows, readableThroughChain} from './permissions.ts';
import {queryBuilder, TABLE_NAMES, type TableName} from './schema.ts';

// The named queries: the only reads that screens send to the sync server.
// Names travel over the wire and are spelled exactly as the server resolves
// them. Every query starts from the member's readable rows, and every related
// branch is filtered by the read rules again.

/** The query surface used to compose named queries over any table. */
interface ComposedQuery {
  where(column: string, value: unknown): ComposedQuery;
  whereExists(relationship: string, cb?: (q: ComposedQuery) => ComposedQuery): ComposedQuery;
  related(relationship: string, cb?: (q: ComposedQuery) => ComposedQuery): ComposedQuery;
  orderBy(column: string, direction: 'asc' | 'desc'): ComposedQuery;
  limit(n: number): ComposedQuery;
  one(): ComposedQuery;
}

type Built<T extends TableName> = (typeof queryBuilder)[T];

const rows = (table: TableName, ctx: SyncAuthContext) => readableRows(table, ctx) as unknown as ComposedQuery;
const readable = (table: TableName, ctx: SyncAuthContext) => (q: ComposedQuery) => applyReadPermissions(table, q, ctx);
const done = <T extends TableName>(q: ComposedQuery) => q as unknown as Built<T>;
const doneOne = <T extends TableName>(q: ComposedQuery) => q as unknown as ReturnType<Built<T>['one']>;

const P0 = z.object({p0: z.string()});
const P0P1 = z.object({p0: z.string(), p1: z.string()});
const P0P1P2 = z.object({p0: z.string(), p1: z.string(), p2: z.string()});

function oneById<T extends TableName>(table: T) {
  return defineQuery(P0, ({args: {p0}, ctx}) => doneOne<T>(rows(table, ctx).where('id', p0).one()));
}
function listById<T extends TableName>(table: T) {
  return defineQuery(P0, ({args: {p0}, ctx}) => done<T>(rows(table, ctx).where('id', p0)));
}
function byColumn<T extends TableName>(table: T, column: string, order?: [string, 'asc' | 'desc']) {
  return defineQuery(P0, ({args: {p0}, ctx}) => {
    let q = rows(table, ctx).where(column, p0);
    if (order) q = q.orderBy(order[0], order[1]);
    return done<T>(q);
  });
}
function oneByColumn<T extends TableName>(table: T, column: string) {
  return defineQuery(P0, ({args: {p0}, ctx}) => doneOne<T>(rows(table, ctx).where(column, p0).one()));
}
function allRows<T extends TableName>(table: T, order?: [string, 'asc' | 'desc'], limit?: number) {
  return defineQuery(({ctx}) => {
    let q = rows(table, ctx);
    if (order) q = q.orderBy(order[0], order[1]);
    if (limit !== undefined) q = q.limit(limit);
    return done<T>(q);
  });
}

/** Circuits of readable boards in schedule order, each with its test record. */
function withCircuits(ctx: SyncAuthContext) {
  return (board: ComposedQuery) =>
    board.related('circuits', (c) =>
      readableChildren('distribution_boards', 'circuits', ctx)(c)
        .orderBy('order', 'asc')
        .orderBy('id', 'asc')
        .related('testResults', readableChildren('report_circuits', 'testResults', ctx)),
    );
}
/** The boards of a readable report, in order, with their circuits. */
function boards(report: 'eicr_reports' | 'eic_reports', ctx: SyncAuthContext) {
  return (q: ComposedQuery) => withCircuits(ctx)(readableChildren(report, 'boards', ctx)(q).orderBy('order', 'asc'));
}
function boardsOf<T extends TableName>(parentColumn: string) {
  return defineQuery(P0, ({args: {p0}, ctx}) =>
    done<T>(withCircuits(ctx)(rows('distribution_boards', ctx).where(parentColumn, p0).orderBy('order', 'asc'))),
  );
}

/**
 * Rows whose parent chain reaches a report of the given company. The chain is
 * walked from the company's reports down (see readableThroughChain), so a
 * company without such reports answers at once and the rows under its reports
 * are found through the parent-column indexes.
 */
function throughParents<T extends TableName>(table: T, chain: string[]) {
  return defineQuery(P0, ({args: {p0}, ctx}) =>
    done<T>(readableThroughChain(table, chain, ctx, (_ctx, eb) => eb.cmp('companyId', p0))(queryBuilder[table] as unknown as ComposedQuery)),
  );
}

const LIGHTING_TABLES = [
  'el_logbooks', 'el_lighting_assets', 'el_logbook_reports', 'el_lighting_results', 'el_lighting_faults', 'el_lighting_repairs',
] as const;

export const namedQueries = defineQueries({
  testerEquipmentDefaults: defineQuery(z.object({companyId: z.string()}), ({args: {companyId}, ctx}) =>
    done<'tester_equipment_defaults'>(rows('tester_equipment_defaults', ctx).where('companyId', companyId)),
  ),
  lightingRows: defineQuery(
    z.object({table: z.enum(LIGHTING_TABLES), logbookId: z.string().optional()}),
    ({args: {table, logbookId}, ctx}) => {
      let q = rows(table, ctx);
      if (logbookId !== undefined && table !== 'el_logbooks') q = q.where('logbookId', logbookId);
      return q as unknown as AnyQuery;
    },
  ),
  writeRow: defineQuery(
    z.object({table: z.enum(TABLE_NAMES as [TableName, ...TableName[]]), id: z.string()}),
    ({args: {table, id}, ctx}) => rows(table, ctx).where('id', id).one() as unknown as AnyQuery,
  ),
  reportSummaryById: defineQuery(z.object({id: z.string()}), ({args: {id}, ctx}) =>
    doneOne<'report_summaries'>(rows('report_summaries', ctx).where('id', id).one()),
  ),

  eicr_reports_b58538c3: defineQuery(P0, ({args: {p0}, ctx}) =>
    doneOne<'eicr_reports'>(
      rows('eicr_reports', ctx)
        .where('id', p0)
        .one()
        .related('observations', readableChildren('eicr_reports', 'observations', ctx))
        .related('boards', boards('eicr_reports', ctx)),
    ),
  ),
  eic_reports_bf141313: defineQuery(P0, ({args: {p0}, ctx}) =>
    doneOne<'eic_reports'>(rows('eic_reports', ctx).where('id', p0).one().related('boards', boards('eic_reports', ctx))),
  ),
  distribution_boards_4fa0dcd8: boardsOf<'distribution_boards'>('reportId'),
  distribution_boards_13e40e1d: boardsOf<'distribution_boards'>('eicReportId'),
  distribution_boards_5978ee08: boardsOf<'distribution_boards'>('eicReportId'),
  remedial_links_75f1957e: defineQuery(P0, ({args: {p0}, ctx}) =>
    done<'remedial_links'>(
      rows('remedial_links', ctx).where('eicrReportId', p0).related('minorWorksReport', readable('minor_works_reports', ctx)),
    ),
  ),

  report_observations_c799d76d: throughParents('report_observations', ['eicrReport']),
  distribution_boards_05d9a61c: throughParents('distribution_boards', ['eicrReport']),
  distribution_boards_b940937b: throughParents('distribution_boards', ['eicReport']),
  report_circuits_0d4a83d8: throughParents('report_circuits', ['board', 'eicrReport']),
  report_circuits_521d0684: throughParents('report_circuits', ['board', 'eicReport']),
  report_circuit_tests_d550a5c8: throughParents('report_circuit_tests', ['circuit', 'board', 'eicrReport']),
  report_circuit_tests_3c021e80: throughParents('report_circuit_tests', ['circuit', 'board', 'eicReport']),
  remedial_links_3d1290cc: throughParents('remedial_links', ['eicrReport']),

  eicr_reports_748798bd: oneById('eicr_reports'),
  eic_reports_dc64127a: oneById('eic_reports'),
  minor_works_reports_e97f5dc5: oneById('minor_works_reports'),
  ev_charger_reports_7580673a: oneById('ev_charger_reports'),
  solar_array_test_reports_12a195ae: oneById('solar_array_test_reports'),
  fire_alarm_reports_5582aa66: oneById('fire_alarm_reports'),
  danger_notice_reports_2fd06d98: oneById('danger_notice_reports'),
  pat_testing_reports_6b6ba594: oneById('pat_testing_reports'),
  ventilation_test_reports_2657fd5e: oneById('ventilation_test_reports'),
  el_test_reports_2cb24036: oneById('el_test_reports'),
  el_install_reports_d735fbf6: oneById('el_install_reports'),
  minor_works_reports_269ad9bb: oneById('minor_works_reports'),
  danger_notice_reports_64a51d24: oneById('danger_notice_reports'),
  fire_alarm_reports_3ac6daa6: oneById('fire_alarm_reports'),
  el_test_reports_1a93702f: oneById('el_test_reports'),
  el_install_reports_ceafde2e: oneById('el_install_reports'),
  ventilation_test_reports_eac99ee1: oneById('ventilation_test_reports'),
  ev_charger_reports_31f7be15: oneById('ev_charger_reports'),
  solar_array_test_reports_2d724f87: oneById('solar_array_test_reports'),
  pat_testing_reports_627fdaff: oneById('pat_testing_reports'),
  report_observations_c279553f: oneById('report_observations'),
  company_profile_0998c54a: oneById('company_profile'),
  user_38364eb2: oneById('user'),
  user_5a30b2fd: oneById('user'),
  report_summaries_2b2c289c: oneById('report_summaries'),
  smart_labels_c61b19ab: oneById('smart_labels'),

  company_profile_856e6d8d: listById('company_profile'),
  minor_works_reports_ec684884: listById('minor_works_reports'),
  eicr_reports_87a172cb: listById('eicr_reports'),
  eic_reports_3c9af218: listById('eic_reports'),
  fire_alarm_reports_40169128: listById('fire_alarm_reports'),

  user_87f75eb0: byColumn('user', 'companyId'),
  testing_equipment_b87554ee: byColumn('testing_equipment', 'companyId'),
  smart_labels_83be9869: byColumn('smart_labels', 'companyId'),
  eicr_reports_b21598a9: byColumn('eicr_reports', 'companyId'),
  eic_reports_64539a76: byColumn('eic_reports', 'companyId'),
  minor_works_reports_0b8b1fc4: byColumn('minor_works_reports', 'companyId'),
  solar_array_test_reports_503d6a78: byColumn('solar_array_test_reports', 'companyId'),
  ev_charger_reports_251d733f: byColumn('ev_charger_reports', 'companyId'),
  fire_alarm_reports_91737ea8: byColumn('fire_alarm_reports', 'companyId'),
  pat_testing_reports_bbf34392: byColumn('pat_testing_reports', 'companyId'),
  danger_notice_reports_29a25712: byColumn('danger_notice_reports', 'companyId'),
  ventilation_test_reports_46f6150a: byColumn('ventilation_test_reports', 'companyId'),
  el_test_reports_b12e974f: byColumn('el_test_reports', 'companyId'),
  el_install_reports_0d898e8c: byColumn('el_install_reports', 'companyId'),

  snippets_0466c72f: byColumn('snippets', 'companyId', ['createdAt', 'desc']),
  report_summaries_8e1e66b3: byColumn('report_summaries', 'companyId', ['createdAt', 'desc']),
  report_templates_01489113: byColumn('report_templates', 'companyId', ['createdAt', 'desc']),
  qs_notifications_9b44d900: byColumn('qs_notifications', 'companyId', ['createdAt', 'desc']),
  kanban_columns_19a91844: byColumn('kanban_columns', 'companyId', ['order', 'asc']),
  report_summaries_2840e9b2: byColumn('report_summaries', 'companyId', ['kanbanOrder', 'asc']),

  report_observations_38db9bb0: byColumn('report_observations', 'reportId'),
  report_circuits_d01f76e2: byColumn('report_circuits', 'boardId'),
  report_circuit_tests_e1cb0eb3: byColumn('report_circuit_tests', 'circuitId'),
  remedial_links_7a20ceed: byColumn('remedial_links', 'eicrReportId'),
  qs_notification_acks_c383a4b9: byColumn('qs_notification_acks', 'userId'),
  instrument_calibration_notification_acks_d124ed6d: byColumn('instrument_calibration_notification_acks', 'userId'),
  reinspection_notification_acks_e0834326: byColumn('reinspection_notification_acks', 'userId'),
  smart_label_links_d6bf1eff: byColumn('smart_label_links', 'labelId', ['linkedAt', 'desc']),
  smart_label_links_57f038a3: oneByColumn('smart_label_links', 'reportId'),
  qs_notifications_3a8a67d7: oneByColumn('qs_notifications', 'reportId'),
  qs_notifications_bbef0bea: oneByColumn('qs_notifications', 'reportId'),
  snippets_13c04c55: defineQuery(P0P1, ({args: {p0, p1}, ctx}) =>
    done<'snippets'>(rows('snippets', ctx).where('companyId', p0).where('reportType', p1)),
  ),
  snippets_c321a448: defineQuery(P0P1, ({args: {p0, p1}, ctx}) =>
    done<'snippets'>(rows('snippets', ctx).where('companyId', p0).where('fieldPath', p1)),
  ),
  snippets_d837e229: defineQuery(P0P1P2, ({args: {p0, p1, p2}, ctx}) =>
    done<'snippets'>(rows('snippets', ctx).where('companyId', p0).where('reportType', p1).where('fieldPath', p2)),
  ),

  user_7962f915: allRows('user'),
  client_217acb73: allRows('client'),
  company_profile_b7a58a1f: allRows('company_profile'),
  testing_equipment_51a2f63d: allRows('testing_equipment'),
  user_cdea61dc: allRows('user'),
  eicr_reports_887e800d: allRows('eicr_reports'),
  minor_works_reports_8539d6a1: allRows('minor_works_reports'),
  client_25fbf3be: allRows('client', ['name', 'asc']),
  eicr_reports_413f9c48: allRows('eicr_reports', ['id', 'desc']),
  report_summaries_5b96b75a: allRows('report_summaries', undefined, 1),
});

export type NamedQueryName = keyof typeof namedQueries & string;
