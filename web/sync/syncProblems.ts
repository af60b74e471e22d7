import {reportIdsOfEntries} from '../offline/automaticRecovery.ts';
import {heldRecoveryFields, recoveryDraftsNeedingReview} from '../offline/drafts.ts';
import {getOwnedOfflineQueue, journalEntryNeedsReview, type OfflineMutation} from '../offline/journal.ts';
import {getLegacyOfflineQueue, getPendingReportIds, readLocalReport} from '../offline/localReports.ts';
import {automaticRecoveryFailed, failedAutomaticRecoveryReportIds, getAutomaticRecoveryPhase} from '../offline/recoveryState.ts';
import {getOfflineOwner} from '../offline/rules/offlineOwner.ts';
import {RECOVERY_STORAGE_FULL_MESSAGE} from '../offline/rules/recoveryCopyFormat.ts';

// What the sync status pill knows about saved work: how much waits, and
// whether anything needs the user. Work of a report that automatic recovery
// still handles is not the user's problem yet; work of a report that it gave
// up on, or that it does not protect, is.

export const RECOVERY_FAILED_PILL_MESSAGE = 'Automatic recovery could not finish. Your saved changes remain on this device. Review them or try syncing again.';
export const CONFLICT_PILL_MESSAGE = 'Saved changes conflict with the latest values. Compare them and choose which to keep.';
export const REFUSED_PILL_MESSAGE = 'Some saved changes could not sync. Review them to retry, compare values, or discard changes you no longer need.';
export const READ_FAILED_PILL_MESSAGE = 'Saved changes could not be read on this device. Keep the app open and try again.';

export interface SyncProblems {
  pendingCount: number;
  hasConflict: boolean;
  message: string | null;
}

/** Not under automatic recovery counts as failed: nothing else will take care of it. */
const leftToUser = (reportId: string, isSyncSafe: boolean) => automaticRecoveryFailed(reportId, isSyncSafe) !== false;

export function problemEntries(journal: readonly OfflineMutation[], isSyncSafe: boolean): OfflineMutation[] {
  return journal.filter((entry) => {
    if (!journalEntryNeedsReview(entry)) return false;
    const reports = reportIdsOfEntries([entry], journal);
    return reports.length === 0 || reports.some((id) => leftToUser(id, isSyncSafe));
  });
}

export function summariseSyncProblems(
  journal: readonly OfflineMutation[],
  localPendingIds: readonly string[],
  failedRecoveryIds: readonly string[],
  isSyncSafe: boolean,
  recoveryStorageFull = false,
): SyncProblems {
  const problems = problemEntries(journal, isSyncSafe);
  const marked = (e: OfflineMutation) => e.conflictedAt !== undefined || e.rejectedAt !== undefined;
  const hasConflict = failedRecoveryIds.length > 0 || problems.some(marked);
  let message: string | null = null;
  if (failedRecoveryIds.length > 0) message = recoveryStorageFull ? RECOVERY_STORAGE_FULL_MESSAGE : RECOVERY_FAILED_PILL_MESSAGE;
  else if (problems.length > 0) message = problems[0]!.conflictedAt !== undefined ? CONFLICT_PILL_MESSAGE : REFUSED_PILL_MESSAGE;
  return {pendingCount: new Set(localPendingIds).size + journal.length, hasConflict, message};
}

export async function readSyncProblems(isSyncSafe: boolean): Promise<SyncProblems> {
  try {
    const local = [...getLegacyOfflineQueue().map((i) => i.id), ...getPendingReportIds().filter((id) => readLocalReport(id) !== null)];
    const journal = await getOwnedOfflineQueue();
    const failed = failedAutomaticRecoveryReportIds(isSyncSafe);
    const owner = getOfflineOwner();
    const storageFull = owner !== null && failed.some((id) => getAutomaticRecoveryPhase(owner, id)?.message === RECOVERY_STORAGE_FULL_MESSAGE);
    return summariseSyncProblems(journal, local, failed, isSyncSafe, storageFull);
  } catch {
    return {pendingCount: 0, hasConflict: false, message: READ_FAILED_PILL_MESSAGE};
  }
}

/** Drafts that need review and that automatic recovery leaves to the user. */
/** Drafts the member must choose between, or values that lost to another device and wait for the member. */
export function reviewNeeded(isSyncSafe: boolean): boolean {
  return recoveryDraftsNeedingReview().some((d) => leftToUser(d.reportId, isSyncSafe)) || heldRecoveryFields().length > 0;
}

export type PillReason = 'storage' | 'session' | 'saved-changes';

export interface PillFlags {
  storageUnhealthy: boolean;
  sessionAttention: boolean;
  reviewNeeded: boolean;
  message: string | null;
}

/** Why the pill is shown, or null when it is not. */
export function pillReason(f: PillFlags): PillReason | null {
  if (f.storageUnhealthy) return 'storage';
  if (f.sessionAttention) return 'session';
  if (f.message !== null || f.reviewNeeded) return 'saved-changes';
  return null;
}

export const PILL_LABELS: Record<PillReason, string> = {
  storage: 'Local saving needs attention. Tap for details.',
  session: 'Sign-in needs attention. Tap for details.',
  'saved-changes': 'Saved changes need attention. Tap for details.',
};

export function panelTitle(reason: PillReason, checking: boolean): string {
  if (reason === 'storage') return 'Saving needs attention';
  if (checking) return 'Checking again';
  return reason === 'session' ? 'Session needs attention' : 'Saved changes need attention';
}

export function panelText(reason: PillReason, message: string | null): string {
  if (reason === 'storage') return 'Open the recovery controls below to retry saving or keep a copy of your work.';
  if (reason === 'session') {
    return 'Reconnecting your session. If this continues, you’ll be asked to sign in again. Saved changes stay on this device.';
  }
  return message ?? 'Saved draft copies need review. Choose which copy to use; the other copies stay on this device.';
}
