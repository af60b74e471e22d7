// Whole-report writes of the framework: delete, duplicate and convert. Each is kept on the
// device while offline and reaches the server in one transaction (where the shared mutator
// also removes the report's child rows). A duplicate can instead be saved the way an edit
// is saved, as a local first save that the save machinery sends when it can.
import {runNamedQuery, type NamedQueryClient} from '../../sync/runNamedQuery.ts';
import {requestReportSave} from '../../sync/requestReportSave.ts';
import type {SyncClient} from '../../sync/syncClient.ts';
import {runJournaledMutation, runJournaledTransaction} from '../../offline/journal.ts';
import {saveReportLocally} from '../../offline/localReports.ts';
import {withReportLock} from '../../offline/reportLock.ts';
import {getOfflineOwner, isSameOwner} from '../../offline/rules/offlineOwner.ts';
import type {ReportDocument} from '../../offline/rules/savePlanner.ts';
import {assertStorageWritable} from '../../platform/storageHealth.ts';
import {mutators} from '../../data/mutators.ts';
import type {RecordOwner} from './newReportRecord.ts';
import {buildEicFromEicr, buildEicrFromEic, buildReportDuplicate, type CopiedReport, type CopyDeps, type DuplicateOptions} from './reportCopies.ts';

type Row = Record<string, unknown>;

export interface WriteOptions extends DuplicateOptions {
  /**
   * "local": the copy is saved as a first local save of a new report and its upload is
   * asked for without waiting; without it the copy's rows are written through the journal.
   */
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

/** Kinds whose one row goes through its own table's insert rather than a batch. */
const SINGLE_MUTATION_TABLES: ReadonlySet<string> = new Set(['danger_notice_reports', 'ventilation_test_reports']);

async function writeSingleRow(client: ReportWriteClient, copy: CopiedReport): Promise<Row> {
  const [row] = copy.operations;
  const table = mutators[copy.table as keyof typeof mutators] as unknown as {insert(data: Row): unknown};
  await runJournaledMutation(client, table.insert(row!.data) as never);
  return copy.record;
}

export const DUPLICATE_ACCOUNT_CHANGED = 'The account changed before duplicating this report.';
export const COPY_SAVE_ACCOUNT_CHANGED = 'Your account changed before saving this copy.';
export const COPY_OPEN_ACCOUNT_CHANGED = 'Your account changed before opening this copy.';
export const COPY_RETAINED_WARNING = '[ReportDuplication] Copy retained locally for sync retry.';

/** The account the sync connection is authenticated as, when it carries one. */
function connectionSubject(client: ReportWriteClient): {userId: string | null; companyId: string | null} {
  const ctx = (client as {context?: unknown}).context;
  const context = ctx && typeof ctx === 'object' ? (ctx as Record<string, unknown>) : {};
  const id = (client as {userID?: unknown}).userID;
  const userId = typeof id === 'string' && id ? id : typeof context.sub === 'string' && context.sub ? context.sub : null;
  return {userId, companyId: typeof context.companyId === 'string' && context.companyId ? context.companyId : null};
}

/**
 * Saves a copy as a report edit is saved: a first local save under the report's lock, then
 * an immediate upload request that is not awaited. The signed-in account is compared before
 * the lock, inside it and after the save, because it can change while the save waits; a copy
 * that belongs to anyone else is never stored.
 */
async function saveCopyLocally(client: ReportWriteClient, record: Row): Promise<Row> {
  assertStorageWritable();
  const owner = getOfflineOwner();
  const id = typeof record.id === 'string' ? record.id : '';
  const subject = connectionSubject(client);
  if (
    !owner ||
    !id ||
    record.companyId !== owner.companyId ||
    record.creatorId !== owner.userId ||
    (subject.userId !== null && subject.userId !== owner.userId) ||
    (subject.companyId !== null && subject.companyId !== owner.companyId)
  ) {
    throw new Error(DUPLICATE_ACCOUNT_CHANGED);
  }
  await withReportLock(id, async () => {
    if (!isSameOwner(owner)) throw new Error(COPY_SAVE_ACCOUNT_CHANGED);
    await saveReportLocally(record as ReportDocument, {isFirstSave: true}, null);
    if (!isSameOwner(owner)) throw new Error(COPY_OPEN_ACCOUNT_CHANGED);
  });
  const retained = () => console.warn(COPY_RETAINED_WARNING);
  try {
    requestReportSave(client as unknown as SyncClient, id, {immediate: true}).catch(retained);
  } catch {
    retained();
  }
  return record;
}

function saveReportCopy(client: ReportWriteClient, copy: CopiedReport, options: WriteOptions): Promise<Row> {
  if (options.completion === 'local') return saveCopyLocally(client, copy.record);
  return SINGLE_MUTATION_TABLES.has(copy.table) ? writeSingleRow(client, copy) : write(client, copy);
}

function duplicateOf(table: string) {
  return async (client: ReportWriteClient, record: Row, user: RecordOwner, options: WriteOptions = {}): Promise<Row> =>
    saveReportCopy(client, buildReportDuplicate(table, record, user, options), options);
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
