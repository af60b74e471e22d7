// Whole-report writes of the framework: delete, duplicate and convert. Every one is a
// single journal batch, so it is kept on the device while offline and reaches the server
// in one transaction (where the shared mutator also removes the report's child rows).
import {runNamedQuery, type NamedQueryClient} from '../../sync/runNamedQuery.ts';
import {runJournaledTransaction} from '../../offline/journal.ts';
import type {RecordOwner} from './newReportRecord.ts';
import {buildEicFromEicr, buildEicrFromEic, buildReportDuplicate, type CopiedReport, type CopyDeps, type DuplicateOptions} from './reportCopies.ts';

type Row = Record<string, unknown>;

export interface WriteOptions extends DuplicateOptions {
  /** "local": the new record is answered once the journal holds it (the only completion there is). */
  completion?: 'local';
}

/** The sync client as these writes use it: the journal's, and named queries by name. */
export type ReportWriteClient = NamedQueryClient;

/** The report's QS notice, if it has one. */
async function qsNotificationOf(client: ReportWriteClient, reportId: string): Promise<Row | undefined> {
  const row = await runNamedQuery<Row | undefined>(client, 'qs_notifications_3a8a67d7', {p0: reportId});
  return row && typeof row.id === 'string' ? row : undefined;
}

/** Deletes an EICR and its QS notice in one transaction; failures propagate. */
export async function deleteReport(client: ReportWriteClient, reportId: string): Promise<void> {
  const notice = await qsNotificationOf(client, reportId);
  await runJournaledTransaction(client, (tx) => {
    if (notice) tx.qs_notifications!.delete({id: notice.id});
    tx.eicr_reports!.delete({id: reportId});
  });
}

/**
 * Deletes an EIC or COC and its QS notice. One transaction, like the EICR's, so that a
 * notice is never left pointing at nothing when the second write fails.
 */
export async function deleteEicReport(client: ReportWriteClient, reportId: string): Promise<void> {
  const notice = await qsNotificationOf(client, reportId);
  await runJournaledTransaction(client, (tx) => {
    if (notice) tx.qs_notifications!.delete({id: notice.id});
    tx.eic_reports!.delete({id: reportId});
  });
}

/** Deletes one row of a certificate table that has no child rows. */
export async function deleteReportRow(client: ReportWriteClient, table: string, reportId: string): Promise<void> {
  await runJournaledTransaction(client, (tx) => {
    tx[table]!.delete({id: reportId});
  });
}

async function write(client: ReportWriteClient, copy: CopiedReport): Promise<Row> {
  // Every row of a copy is new under an id made for it, so there is no server row to look up.
  await runJournaledTransaction(client, (tx) => {
    for (const op of copy.operations) tx[op.table]!.insert(op.data, {base: null});
  });
  return copy.record;
}

function duplicateOf(table: string) {
  return (client: ReportWriteClient, record: Row, user: RecordOwner, options: WriteOptions = {}): Promise<Row> =>
    write(client, buildReportDuplicate(table, record, user, options));
}

export const duplicateReport = duplicateOf('eicr_reports');
export const duplicateEICReport = duplicateOf('eic_reports');
export const duplicateMinorWorksReport = duplicateOf('minor_works_reports');
export const duplicateSolarArrayTestReport = duplicateOf('solar_array_test_reports');
export const duplicateEVChargerReport = duplicateOf('ev_charger_reports');
export const duplicateFireAlarmReport = duplicateOf('fire_alarm_reports');
export const duplicatePATTestingReport = duplicateOf('pat_testing_reports');
export const duplicateDangerNoticeReport = duplicateOf('danger_notice_reports');
export const duplicateVentilationTestReport = duplicateOf('ventilation_test_reports');
export const duplicateELTestReport = duplicateOf('el_test_reports');
export const duplicateELInstallReport = duplicateOf('el_install_reports');

export function convertEICRToEIC(client: ReportWriteClient, record: Row, user: RecordOwner, options: CopyDeps = {}): Promise<Row> {
  return write(client, buildEicFromEicr(record, user, options));
}

export function convertEICToEICR(client: ReportWriteClient, record: Row, user: RecordOwner, options: CopyDeps = {}): Promise<Row> {
  return write(client, buildEicrFromEic(record, user, options));
}
