import {hasUnsavedRecovery, recoveryDraftsNeedingReview} from './drafts.ts';
import {getOwnedOfflineQueue, withOfflineReplayLock} from './journal.ts';
import {
  clearLocalReportState,
  OFFLINE_QUEUE_UPDATED_EVENT,
  OFFLINE_REPORT_INDEX_UPDATED_EVENT,
  readLocalReportState,
  type LocalReportState,
} from './localReports.ts';
import {getOfflineOwner, isSameOwner, type OfflineOwner} from './rules/offlineOwner.ts';
import {buildRecoveryCopy} from './recoveryCopy.ts';
import type {StorageRecoveryCopy} from './rules/recoveryCopyFormat.ts';
import {withReportLock} from './reportLock.ts';
import {backupReviewedBatch} from './review.ts';

// Clearing the draft copies of one report that needs review: the user first
// takes a complete recovery copy of that report, and the drafts are cleared
// only while the local state is still exactly the one that was backed up.

export interface DraftBackup {
  owner: OfflineOwner;
  local: LocalReportState;
  bundle: StorageRecoveryCopy;
}

const sameState = (a: LocalReportState, b: LocalReportState) => JSON.stringify(a) === JSON.stringify(b);

async function assertClearable(owner: OfflineOwner, reportId: string): Promise<void> {
  if (!isSameOwner(owner)) throw new Error('Your account changed. Review the drafts again.');
  if (hasUnsavedRecovery()) throw new Error('Save or recover your latest input before clearing drafts.');
  const queued = (await getOwnedOfflineQueue(owner)).some((e) => e.dependencyKeys.includes(`report:${reportId}`));
  if (queued) {
    throw new Error('This certificate also has queued changes. Review or discard its unsynced changes before clearing its drafts.');
  }
  if (!isSameOwner(owner)) throw new Error('Your account changed. Review the drafts again.');
}

export async function createDraftBackup(reportId: string): Promise<DraftBackup> {
  const owner = getOfflineOwner();
  if (!owner) throw new Error('Sign in to the account that owns these drafts.');
  await assertClearable(owner, reportId);
  if (!recoveryDraftsNeedingReview().some((d) => d.reportId === reportId)) throw new Error('These drafts have changed. Review them again.');
  const local = readLocalReportState(reportId);
  const bundle = await buildRecoveryCopy([reportId]);
  if (bundle.omissions.length > 0) {
    throw new Error(`The backup is incomplete. Drafts have been retained. ${bundle.omissions.join(' ')}`);
  }
  if (!sameState(readLocalReportState(reportId), local)) throw new Error('The drafts changed while creating the backup. Download a fresh copy.');
  return {owner: {...owner}, local, bundle};
}

export async function clearBackedUpDrafts(backup: DraftBackup): Promise<void> {
  const {owner, local} = backup;
  await withReportLock(local.reportId, () =>
    withOfflineReplayLock(owner, async () => {
      await assertClearable(owner, local.reportId);
      if (!sameState(readLocalReportState(local.reportId), local)) {
        throw new Error('These drafts changed after the download. Download a fresh backup before clearing them.');
      }
      // The archive record keeps what was cleared on this device as well as in the downloaded file.
      await backupReviewedBatch([], {action: 'clear-backed-up-drafts', local: local as never}, owner);
      await clearLocalReportState(local);
    }),
  );
  window.dispatchEvent(new Event(OFFLINE_REPORT_INDEX_UPDATED_EVENT));
  window.dispatchEvent(new Event(OFFLINE_QUEUE_UPDATED_EVENT));
}
