import {mutators} from '../data/mutators.ts';
import type {RowOperation} from '../data/rowOperation.ts';
import {isTrainingReportId} from '../data/trainingIds.ts';
import {
  applyReportWriteAck,
  belongsToDraft,
  readRecoveryDraft,
  recoveryBranches,
  reportWriteFor,
  requireRecoveryDraftReview,
  type RecoveryDraft,
} from './drafts.ts';
import {
  getReportOfflineQueue,
  groupOfflineMutations,
  runJournaledMutation,
  SIGN_IN_TO_SAVE_MESSAGE,
  TRAINING_WRITE_MESSAGE,
  type JournaledResult,
  type JournalSyncClient,
  type OfflineMutation,
} from './journal.ts';
import {readReportBaseline} from './localReports.ts';
import {getAtFieldPath} from '../base/merge.ts';
import {getOfflineOwner, isSameOwner} from './rules/offlineOwner.ts';
import {protectedRecoveryReportIds, recordBaselineEvent} from './recoveryState.ts';
import {applyOperationsToReport, mergeFieldEdits, planFieldEdits, planReportSave, type ReportDocument, type ReportSaveMetadata} from './rules/savePlanner.ts';

// A report save: the difference between the report's local draft and its
// baseline, recorded in the write journal as one batch that carries the
// draft's identity, so that its acknowledgement moves the draft's baseline.

export const SAVE_RECOVERY_COPY_FIRST = 'Save a recovery copy of this report before syncing more changes.';

const isMarked = (e: OfflineMutation) => e.conflictedAt !== undefined || e.rejectedAt !== undefined;
const samePayload = (draft: RecoveryDraft, report: ReportDocument) => JSON.stringify(draft.payload) === JSON.stringify(report);

function isBlank(value: unknown): boolean {
  return value === null || value === undefined || value === '' || (Array.isArray(value) && value.length === 0);
}

/** Whether saving the draft over the baseline would clear a value the server holds. */
function wouldBlankAField(draft: RecoveryDraft, baseline: ReportDocument | null): boolean {
  if (!baseline) return true;
  return planFieldEdits(draft.payload, baseline, draft.metadata).some(
    (op: RowOperation) => op.operation === 'update' && op.fieldPath && isBlank(getAtFieldPath(op.data, op.fieldPath)),
  );
}

async function recordSave(client: JournalSyncClient, operations: RowOperation[], draft: RecoveryDraft | null, queued: boolean): Promise<JournaledResult> {
  if (operations.length === 0) return queued ? 'queued' : 'acknowledged';
  if (draft) {
    recordBaselineEvent('submit', {reportId: draft.reportId, revision: draft.revision, sequence: draft.fieldSequence ?? null, count: operations.length});
  }
  return runJournaledMutation(client, mutators.data.batch({operations: operations as never}), draft ? reportWriteFor(draft) : undefined);
}

export async function submitReportSave(
  client: JournalSyncClient,
  report: ReportDocument,
  baseline?: ReportDocument | null,
  metadata: ReportSaveMetadata = {},
  givenDraft?: RecoveryDraft | null,
): Promise<JournaledResult> {
  const reportId = String(report.id);
  if (isTrainingReportId(reportId)) throw new Error(TRAINING_WRITE_MESSAGE);
  const owner = getOfflineOwner();
  if (!owner) throw new Error(SIGN_IN_TO_SAVE_MESSAGE);
  if (protectedRecoveryReportIds().includes(reportId) && recoveryBranches(reportId).length > 1) return 'queued';

  const before = readRecoveryDraft(reportId);
  if (before) await applyReportWriteAck(before);
  const current = readRecoveryDraft(reportId);
  const queuedEntries = await getReportOfflineQueue(reportId);
  if (!isSameOwner(owner)) throw new Error('Your account changed before saving.');
  if (current?.reviewRequired || recoveryBranches(reportId).length > 1) return 'queued';
  const batches = groupOfflineMutations(queuedEntries);

  const fieldDraft = givenDraft ?? (current && samePayload(current, report) ? current : null);
  if (fieldDraft?.fieldEdits) {
    const usable = batches.every((batch) => {
      const write = batch[0]!.reportWrite;
      return !batch.some(isMarked) && write?.fieldSequence !== undefined && belongsToDraft(fieldDraft, write);
    });
    if (!usable) return 'queued';
    const after = Math.max(fieldDraft.acceptedFieldSequence ?? 0, ...batches.map((b) => b[0]!.reportWrite!.fieldSequence!));
    return recordSave(client, mergeFieldEdits(fieldDraft.fieldEdits, after), fieldDraft, batches.length > 0);
  }

  let base = (await readReportBaseline(reportId)) ?? baseline ?? null;
  if (batches.length > 0) {
    if (!current) throw new Error(SAVE_RECOVERY_COPY_FIRST);
    if (!samePayload(current, report)) return 'queued';
    const ownClean = batches.every((batch) => {
      const write = batch[0]!.reportWrite;
      const otherReport = batch[0]!.dependencyKeys.some((k) => k.startsWith('report:') && k !== `report:${reportId}`);
      return write && belongsToDraft(current, write) && batch.every((e) => isSameOwner(e.owner, owner) && !isMarked(e)) && !otherReport;
    });
    for (const batch of batches) base = applyOperationsToReport(reportId, base, batch);
    if (!ownClean) return 'queued';
  }

  // A whole-document save that would clear a server value waits for the user's review.
  if (current && !metadata.isFirstSave && !current.fieldEdits && wouldBlankAField(current, base)) {
    await requireRecoveryDraftReview(current);
    return 'queued';
  }
  const operations = planReportSave(report, base, metadata);
  return recordSave(client, operations, current && samePayload(current, report) ? current : null, batches.length > 0);
}
