import {isTrainingReportId} from '../data/trainingIds.ts';
import {applyReportWriteAck, getRecoverySnapshot, ownedRecoveryDrafts, readRecoveryDraft, recoveryBranches, refreshRecoveryRecords} from '../offline/drafts.ts';
import {getReportOfflineQueue, replayOfflineQueue} from '../offline/journal.ts';
import {
  acknowledgeLocalReport,
  hasPendingLocalChanges,
  readLocalReport,
  readReportBaseline,
  readSaveMetadata,
  removeLegacyOfflineQueueItem,
  saveReportLocally,
} from '../offline/localReports.ts';
import {getOfflineOwner, isSameOwner, type OfflineOwner} from '../offline/rules/offlineOwner.ts';
import {protectedRecoveryReportIds} from '../offline/recoveryState.ts';
import {withReportLock} from '../offline/reportLock.ts';
import {submitReportSave} from '../offline/reportSave.ts';
import {isApiReachable} from '../platform/networkState.ts';
import {connectionStateOf, type SyncClient} from './syncClient.ts';

export const REPORT_SAVE_DEBOUNCE_MS = 600;
export const SIGN_IN_TO_SYNC_MESSAGE = 'Sign in to sync your saved changes.';
export const ACCOUNT_CHANGED_BEFORE_SYNC_MESSAGE = 'Your account changed before syncing.';
/** A save that keeps finding its local copy changed under it gives way to the next request. */
const MAX_SAVE_ROUNDS = 20;

export type ReportSaveResult = 'stale' | 'waiting' | 'success';

interface Waiter {
  resolve(result: ReportSaveResult): void;
  reject(error: unknown): void;
}

interface SaveEntry {
  reportId: string;
  owner: OfflineOwner;
  client: SyncClient;
  due: number | null;
  revision: string | null;
  waiters: Waiter[];
  timer: ReturnType<typeof setTimeout> | null;
  running: boolean;
  /** Wakes a run that sleeps until the due time, when a newer request moved it. */
  wake: (() => void) | null;
}

const entries = new Map<string, SaveEntry>();

const hasUnsavedEdits = (reportId: string) => getRecoverySnapshot().unsaved.some((d) => d.reportId === reportId);

/**
 * Saves one report's local draft to the server, debounced and one run at a
 * time per account and report; the report lock also serialises it against
 * other windows. Repeated requests for an unchanged draft keep the due time,
 * so a stream of keystrokes never pushes the save back for ever.
 */
export function requestReportSave(client: SyncClient, reportId: string, {immediate = false}: {immediate?: boolean} = {}): Promise<ReportSaveResult> {
  if (isTrainingReportId(reportId)) return Promise.resolve('stale');
  const owner = getOfflineOwner();
  if (!owner) return Promise.reject(new Error(SIGN_IN_TO_SYNC_MESSAGE));
  const key = JSON.stringify([owner.userId, owner.companyId, reportId]);
  let entry = entries.get(key);
  if (!entry) {
    entry = {reportId, owner, client, due: null, revision: null, waiters: [], timer: null, running: false, wake: null};
    entries.set(key, entry);
  }
  entry.client = client;
  const revision = readRecoveryDraft(reportId)?.revision ?? null;
  if (immediate || revision !== entry.revision || entry.due === null) {
    entry.due = Date.now() + (immediate ? 0 : REPORT_SAVE_DEBOUNCE_MS);
    entry.revision = revision;
    entry.wake?.();
  }
  const result = new Promise<ReportSaveResult>((resolve, reject) => entry.waiters.push({resolve, reject}));
  if (entry.timer) clearTimeout(entry.timer);
  entry.timer = null;
  if (!entry.running) {
    const started = entry;
    entry.timer = setTimeout(() => startRun(key, started), Math.max(0, (entry.due ?? 0) - Date.now()));
  }
  return result;
}

function startRun(key: string, entry: SaveEntry): void {
  entry.timer = null;
  entry.running = true;
  const settle = (deliver: (w: Waiter) => void) => {
    if (entries.get(key) === entry) entries.delete(key);
    entry.running = false;
    for (const waiter of entry.waiters.splice(0)) deliver(waiter);
  };
  withReportLock(entry.reportId, () => saveRun(entry)).then(
    (result) => settle((w) => w.resolve(result)),
    (error: unknown) => settle((w) => w.reject(error)),
  );
}

function sleepUntilDue(entry: SaveEntry): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(done, Math.max(0, (entry.due ?? 0) - Date.now()));
    function done() {
      clearTimeout(timer);
      entry.wake = null;
      resolve();
    }
    entry.wake = done;
  });
}

async function saveRun(entry: SaveEntry): Promise<ReportSaveResult> {
  const {reportId, owner} = entry;
  for (let round = 0; round < MAX_SAVE_ROUNDS; round++) {
    if (!isSameOwner(owner)) throw new Error(ACCOUNT_CHANGED_BEFORE_SYNC_MESSAGE);
    if (hasUnsavedEdits(reportId)) return 'waiting';
    await refreshRecoveryRecords();
    const pendingOwnDrafts = ownedRecoveryDrafts().filter((d) => d.reportId === reportId && d.pending).length;
    if (protectedRecoveryReportIds().includes(reportId) && pendingOwnDrafts > 1) return 'waiting';
    if (recoveryBranches(reportId).length > 1) return 'waiting';

    let draft = readRecoveryDraft(reportId);
    if (draft?.reviewRequired) return 'waiting';
    if (draft) await applyReportWriteAck(draft);
    if (!hasPendingLocalChanges(reportId)) return 'stale';

    if ((await getReportOfflineQueue(reportId)).length > 0) {
      if (!isApiReachable() || connectionStateOf(entry.client.connection) !== 'connected') return 'waiting';
      await replayOfflineQueue(entry.client, {owner});
      if ((await getReportOfflineQueue(reportId)).length > 0) return 'waiting';
    }

    draft = readRecoveryDraft(reportId);
    if (draft?.reviewRequired || recoveryBranches(reportId).length > 1) return 'waiting';
    if (!draft) {
      const local = readLocalReport(reportId);
      if (!local) return 'stale';
      await saveReportLocally(local, readSaveMetadata(reportId), await readReportBaseline(reportId));
      draft = readRecoveryDraft(reportId);
    }
    if (!draft || hasUnsavedEdits(reportId)) return 'waiting';

    if (entry.due !== null && entry.due > Date.now()) {
      await sleepUntilDue(entry);
      continue;
    }
    const outcome = await submitReportSave(entry.client, draft.payload, draft.baseline, draft.metadata, draft);
    if (outcome === 'queued') return 'waiting';
    if (await acknowledgeLocalReport(draft.payload, draft.revision)) {
      removeLegacyOfflineQueueItem(reportId);
      if (!hasPendingLocalChanges(reportId)) return 'success';
    }
    // The local copy changed while the save ran: save the newer one.
  }
  return 'waiting';
}
