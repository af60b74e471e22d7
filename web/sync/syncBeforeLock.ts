import {getRecoverySnapshot, subscribeRecovery} from '../offline/drafts.ts';
import {getReportOfflineQueue} from '../offline/journal.ts';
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
 * The wait before a lock: the server refuses edits to a locked report, so the
 * lock goes out only when the journal holds nothing for it. A report whose
 * writes have all reached the server is ready at once; otherwise one
 * immediate server save is asked for. False when something is still waiting.
 */
export async function syncReportBeforeLock(client: SyncClient, reportId: string): Promise<boolean> {
  await untilDurable(reportId);
  if (await nothingToSend(reportId)) return true;
  if ((await requestReportSave(client, reportId, {immediate: true})) === 'waiting') return false;
  return nothingToSend(reportId);
}
