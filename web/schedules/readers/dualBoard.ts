import {SESSION_EXPIRED_MESSAGE} from '../../data/authFetch.ts';
import {CertificateUploadError, toCertificateUploadError} from '../../domain/uploadErrors.ts';

// A dual board (one single-phase board built in two rows) is photographed row
// by row. Both photos are read together; a row read before is not read again,
// so "Try again" after a failed bottom row re-reads only that photo.

export type BoardRow = 'top' | 'bottom';

export const BOTH_PHOTOS_REQUIRED = 'Both row photos are required.';
export const NO_ROW_CIRCUITS = 'No circuits found.';
export const DUAL_BOARD_CHANGED = 'The selected board changed. Reopen it and try again.';
export const DUAL_BOARD_DONE = 'Both rows are in this board’s schedule. Check them against your photos.';

export interface DualBoardPhoto<T> {
  blob: Blob;
  rows?: T[];
}

export interface DualBoardCapture<T> {
  scope: string;
  top?: DualBoardPhoto<T>;
  bottom?: DualBoardPhoto<T>;
  failedRow?: BoardRow;
}

export type ReadBoardRow<T> = (photo: Blob, collect: (rows: T[]) => void, row: BoardRow) => Promise<unknown>;

/**
 * Reads the rows still unread, then hands top rows followed by bottom rows to
 * `applyRows`. `isCurrent` says whether the capture still belongs to the board
 * shown once both reads have settled.
 */
export async function readDualBoardRows<T>(
  capture: DualBoardCapture<T>,
  readRow: ReadBoardRow<T>,
  isCurrent: () => boolean,
  applyRows: (rows: T[]) => void,
): Promise<number> {
  const {top, bottom} = capture;
  if (!top || !bottom) throw new CertificateUploadError(BOTH_PHOTOS_REQUIRED, {retryable: false});
  const read = async (photo: DualBoardPhoto<T>, row: BoardRow) => {
    if (photo.rows) return;
    const collected: T[] = [];
    await readRow(photo.blob, (rows) => collected.push(...rows), row);
    if (collected.length === 0) throw new Error(NO_ROW_CIRCUITS);
    photo.rows = collected;
  };
  const settled = await Promise.allSettled([read(top, 'top'), read(bottom, 'bottom')]);
  if (!isCurrent()) throw new CertificateUploadError(DUAL_BOARD_CHANGED, {retryable: false});
  const rows: BoardRow[] = ['top', 'bottom'];
  for (const [index, outcome] of settled.entries()) {
    if (outcome.status === 'fulfilled') continue;
    const reason: unknown = outcome.reason;
    if (reason instanceof Error && reason.message === SESSION_EXPIRED_MESSAGE) throw reason;
    const converted = toCertificateUploadError(reason);
    capture.failedRow = rows[index];
    const label = index === 0 ? 'Top row' : 'Bottom row';
    throw new CertificateUploadError(`${label}: ${converted.message}`, {retryable: converted.retryable, restartRequired: converted.restartRequired});
  }
  delete capture.failedRow;
  const all = [...top.rows!, ...bottom.rows!];
  applyRows(all);
  return all.length;
}
