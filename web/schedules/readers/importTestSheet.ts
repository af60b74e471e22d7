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

/** What the reader made of the crops, before any of it meets the schedule. */
export interface TestSheetReadings {
  results: SheetReadResult[];
  /** Read as one sheet by the batch reader, which already reports what the sheet printed. */
  batch: boolean;
}

/** Reads the crops: as one batch when the server offers it, else crop by crop. */
export async function readTestSheet(fetch: ReaderFetch, streamUrl: string, crops: readonly Blob[], batchUrl?: string): Promise<TestSheetReadings> {
  const batch = batchUrl ? await readPrintedBoard(fetch, batchUrl, crops) : null;
  return batch ? {results: [batch], batch: true} : {results: await readSheetCrops(fetch, streamUrl, crops), batch: false};
}

/**
 * Merges the readings into the board's rows. The rows should be the ones
 * standing when the readings are applied, not those of when the read began:
 * a circuit that reached the board meanwhile is then matched, not added again.
 * Batch readings are merged without the RCD and maximum-Zs completion.
 */
export function mergeTestSheet(readings: TestSheetReadings, gridRows: readonly CircuitGridRow[], earthingSystem: EarthingFamily): ImportTestSheetResult {
  const {results} = readings;
  const merged = mergeSheetResults(gridRows, results, readings.batch ? undefined : earthingSystem);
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
