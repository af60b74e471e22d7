import {getRecoverySnapshot, readRecoveryDraft, recoveryBranches, subscribeRecovery} from '../offline/drafts.ts';
import {getReportOfflineQueue, isBatchCommitted, subscribeBatchCommitted} from '../offline/journal.ts';
import {hasPendingLocalChanges} from '../offline/localReports.ts';
import {requestReportSave} from './requestReportSave.ts';
import type {SyncClient} from './syncClient.ts';

/** How long the step waits for the device's disk before it lets the save runner answer. */
const DURABLE_WAIT_MS = 20_000;

const hasUnsavedInput = (reportId: string) => getRecoverySnapshot().unsaved.some((d) => d.reportId === reportId);

/** Nothing of the report waits for the disk, the server save or the write journal. */
async function nothingToSend(reportId: string): Promise<boolean> {
  if (hasUnsavedInput(reportId) || hasPendingLocalChanges(reportId)) return false;
  return (await getReportOfflineQueue(reportId)).length === 0;
}

/** Resolves once the report's input held in memory is on the disk (or the wait is over). */
function untilDurable(reportId: string): Promise<void> {
  if (!hasUnsavedInput(reportId)) return Promise.resolve();
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      stop();
      resolve();
    };
    const timer = setTimeout(done, DURABLE_WAIT_MS);
    const stop = subscribeRecovery(() => {
      if (!hasUnsavedInput(reportId)) done();
    });
  });
}

/**
 * Everything the device holds of the report is in the server's database: each
 * of its journal batches has the server's success answer (while the journal
 * is still writing that answer down), and the device's latest copy is the one
 * the batches carry.
 */
async function committedOnServer(reportId: string): Promise<boolean> {
  if (hasUnsavedInput(reportId)) return false;
  const entries = await getReportOfflineQueue(reportId);
  if (entries.length === 0 || !entries.every((e) => isBatchCommitted(e.batchId))) return false;
  if (!hasPendingLocalChanges(reportId)) return true;
  const draft = readRecoveryDraft(reportId);
  if (!draft || draft.reviewRequired || recoveryBranches(reportId).length > 1 || hasUnsavedInput(reportId)) return false;
  return entries.some((e) => e.reportWrite?.draftKey === draft.key && e.reportWrite.revision === draft.revision);
}

/** Resolves true once committedOnServer holds; it is asked again at each of the server's answers. */
function untilCommittedOnServer(reportId: string): {done: Promise<true>; stop(): void} {
  let stop = () => {};
  const done = new Promise<true>((resolve) => {
    let asking = false;
    let again = false;
    const ask = () => {
      if (asking) {
        again = true;
        return;
      }
      asking = true;
      committedOnServer(reportId)
        .catch(() => false)
        .then((yes) => {
          asking = false;
          if (yes) {
            stop();
            resolve(true);
          } else if (again) {
            again = false;
            ask();
          }
        });
    };
    stop = subscribeBatchCommitted(ask);
  });
  return {done, stop: () => stop()};
}

/**
 * The wait before a lock: the server refuses edits to a locked report, so the
 * lock goes out only when the journal holds nothing for it that the server has
 * not committed. A report whose writes have all reached the server is ready at
 * once; otherwise one immediate server save is asked for, and the lock may go
 * as soon as the server has answered it, before the journal has recorded the
 * answer. False when something is still waiting. `onSending` is called once,
 * as soon as there is something to wait for, and never when the report is
 * ready at once: the page says it is syncing only when it is.
 */
export async function syncReportBeforeLock(client: SyncClient, reportId: string, onSending?: () => void): Promise<boolean> {
  const holding = hasUnsavedInput(reportId);
  if (holding) onSending?.();
  await untilDurable(reportId);
  if (await nothingToSend(reportId)) return true;
  if (!holding) onSending?.();
  const committed = untilCommittedOnServer(reportId);
  const saved = requestReportSave(client, reportId, {immediate: true});
  try {
    const first = await Promise.race([committed.done, saved.then((result) => result !== 'waiting' && ('saved' as const))]);
    if (first !== 'saved') return first;
    return nothingToSend(reportId);
  } finally {
    committed.stop();
    // The save goes on after an early answer; its own outcome reaches the sync status.
    saved.catch(() => undefined);
  }
}
