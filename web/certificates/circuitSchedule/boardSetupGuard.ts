import {CertificateUploadError} from '../../ai/certificateUploadError.ts';
import {hasPendingLocalChanges, readReportBaseline} from '../../offline/localReports.ts';
import {requestReportSave} from '../../sync/requestReportSave.ts';
import type {SyncClient} from '../../sync/syncClient.ts';

export const BOARD_SETUP_WAITING = 'The board setup is waiting to sync. Check the report save status, then retry this photo.';

interface BoardShape {
  id?: unknown;
  numWays?: unknown;
  circuits?: unknown;
}

function wayCount(board: BoardShape): number {
  if (typeof board.numWays === 'number') return board.numWays;
  return Array.isArray(board.circuits) ? board.circuits.length : 0;
}

/**
 * The server reads a three-phase board photo against the board's stored phase
 * and ways, so a setup made on this device must have reached it first. Saves
 * at once when the last copy the server acknowledged differs; a save that
 * cannot get through yet stops the photo with a retryable error.
 */
export async function ensureBoardSetupSaved(syncClient: SyncClient, reportId: string, board: BoardShape): Promise<void> {
  if (!hasPendingLocalChanges(reportId)) return;
  const baseline = await readReportBaseline(reportId);
  const saved = baseline?.boards?.find((b) => b.id === board.id);
  if (saved && saved.phaseConfiguration === '3' && wayCount(saved) === wayCount(board)) return;
  const result = await requestReportSave(syncClient, reportId, {immediate: true});
  if (result === 'waiting') throw new CertificateUploadError(BOARD_SETUP_WAITING, {retryable: true});
}
