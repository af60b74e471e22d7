import type {CircuitGridRow} from '../../data/boardRecords.ts';
import {CertificateUploadError} from '../../domain/uploadErrors.ts';
import type {EarthingFamily} from '../earthingSystem.ts';
import {mergeSheetResults} from './sheetMerge.ts';
import {
  NO_SHEET_CHANGES,
  NO_SHEET_CIRCUITS,
  SHEET_ALREADY_ON_SCHEDULE,
  readPrintedBoard,
  readSheetCrops,
  type ReaderFetch,
  type SheetReadResult,
} from './sheetReader.ts';

export interface ImportTestSheetResult {
  grid: CircuitGridRow[];
  count: number;
  message?: string;
}

/**
 * Reads the crops (as one batch when the server offers it, else crop by crop)
 * and merges them into the board's rows. Batch readings are merged without
 * the RCD and maximum-Zs completion: the batch reader already reports what
 * the sheet printed.
 */
export async function importTestSheet(
  fetch: ReaderFetch,
  streamUrl: string,
  crops: readonly Blob[],
  gridRows: readonly CircuitGridRow[],
  earthingSystem: EarthingFamily,
  batchUrl?: string,
): Promise<ImportTestSheetResult> {
  const batch = batchUrl ? await readPrintedBoard(fetch, batchUrl, crops) : null;
  const results: SheetReadResult[] = batch ? [batch] : await readSheetCrops(fetch, streamUrl, crops);
  const merged = mergeSheetResults(gridRows, results, batch ? undefined : earthingSystem);
  if (!results.some((result) => result.rows.length > 0) && merged.review.length === 0) {
    throw new CertificateUploadError(NO_SHEET_CIRCUITS, {retryable: false});
  }
  let message: string | undefined;
  if (merged.count > 0) {
    if (merged.orderedResultLabels.length > 0) message = `Check circuits matched by sheet order: ${merged.orderedResultLabels.join(', ')}.`;
  } else {
    message = merged.review.length > 0 ? NO_SHEET_CHANGES : SHEET_ALREADY_ON_SCHEDULE;
  }
  return {grid: merged.grid, count: merged.count, ...(message !== undefined ? {message} : {})};
}
