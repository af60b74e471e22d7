import {createId} from '../../base/createId.ts';
import {INVALID_NDJSON_LINE, readNdjson} from '../../base/ndjson.ts';
import {CIRCUIT_FIELDS, CIRCUIT_TEST_FIELDS, type CircuitGridRow} from '../../data/boardRecords.ts';
import {certificateUploadErrorFromResponse, toCertificateUploadError} from '../../domain/uploadErrors.ts';
import {circuitRefKey} from '../circuitRefs.ts';
import {normalizeDeviceStandards} from '../deviceStandards.ts';
import {createRowBatcher} from './boardScan.ts';
import {fillEmptyFields, hasImportedValue} from './rowMerge.ts';

// Consumer-unit photos: rows stream in and are merged into a copy of the
// board's rows (the import buffer) that the grid shows while the read runs;
// the board is written once at the end, and a failure restores the grid.

export type RowClassification = 'circuit_details' | 'test_results' | 'combined';

export const CU_START_TIMEOUT_MS = 90_000;
export const CU_START_TIMEOUT_MESSAGE = 'The OCR scan took longer than 90 seconds to start. Your image is still available, so you can safely try again.';
export const INCOMPLETE_BOARD_RESPONSE = 'Incomplete board response.';
export const CU_NO_STREAM = 'ReadableStream not supported';
export const CU_NO_ROWS = 'The OCR stream ended before any circuits were returned. Please try the scan again.';

export function rowClassification(value: unknown): RowClassification {
  return value === 'circuit_details' || value === 'test_results' ? value : 'combined';
}

export function fieldsForClassification(classification: RowClassification): readonly string[] {
  if (classification === 'circuit_details') return CIRCUIT_FIELDS;
  if (classification === 'test_results') return CIRCUIT_TEST_FIELDS;
  return [...CIRCUIT_FIELDS, ...CIRCUIT_TEST_FIELDS];
}

type Incoming = Partial<CircuitGridRow> & Record<string, unknown>;

/**
 * Merges incoming rows into the buffer without overwriting anything: by
 * position for test results or unnumbered rows, else by circuit reference
 * (a reference the board holds twice drops the row). Returns the new buffer.
 */
export function applyImportedRows(
  buffer: readonly CircuitGridRow[],
  rows: readonly Incoming[],
  classification: RowClassification,
  referenceIndex: ReadonlyMap<string, number>,
  startIndex: number,
): CircuitGridRow[] {
  const fields = fieldsForClassification(classification);
  const next = buffer.map((row) => structuredClone(row));
  const append = (row: Incoming) => {
    const fresh = {...structuredClone(row), id: typeof row.id === 'string' && row.id ? row.id : createId()} as CircuitGridRow;
    fresh.description = typeof fresh.description === 'string' ? fresh.description : '';
    next.push(fresh);
  };
  const byPosition = classification === 'test_results' || !rows.some((row) => hasImportedValue(row.circuitNumber));
  rows.forEach((row, k) => {
    if (byPosition) {
      const index = startIndex + k;
      if (index < next.length) next[index] = fillEmptyFields(next[index]!, row, fields);
      else append(row);
      return;
    }
    if (!hasImportedValue(row.circuitNumber)) {
      append(row);
      return;
    }
    const index = referenceIndex.get(circuitRefKey(row.circuitNumber));
    if (index === -1) return;
    if (index !== undefined && next[index]) next[index] = fillEmptyFields(next[index]!, row, fields);
    else append(row);
  });
  return next;
}

export type ScanFetch = (input: string, init?: RequestInit) => Promise<Response>;

export interface StreamedRow {
  row: Incoming;
  classification: RowClassification;
  index: number;
}

export interface StreamScheduleCropOptions {
  fetch: ScanFetch;
  url: string;
  image: Blob;
  fileName?: string;
  consumerUnit: boolean;
  /** Strict: a chunk must arrive every 90 s and a bad line fails the read (the dual-board rows). */
  strict?: boolean;
  signal?: AbortSignal;
  onEvent?(event: unknown): void;
  onRows(rows: StreamedRow[]): void;
  onStartTimeout?(): void;
}

/** One consumer-unit photo through the scan stream; the number of rows received. */
export async function streamScheduleCrop(options: StreamScheduleCropOptions): Promise<number> {
  const controller = new AbortController();
  const outer = options.signal;
  const onAbort = () => controller.abort(outer?.reason);
  if (outer?.aborted) controller.abort(outer.reason);
  else outer?.addEventListener('abort', onAbort, {once: true});
  let timedOut = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const arm = () => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      timedOut = true;
      controller.abort(new Error(CU_START_TIMEOUT_MESSAGE));
    }, CU_START_TIMEOUT_MS);
  };
  const batcher = createRowBatcher<StreamedRow>({onFlush: (rows) => options.onRows(rows)});
  let classification: RowClassification = 'combined';
  let count = 0;
  try {
    arm();
    const body = new FormData();
    body.append('file', options.image, options.fileName ?? 'cropped-schedule-1.jpg');
    const url = options.consumerUnit ? `${options.url}?classification=consumer_unit` : options.url;
    let response: Response;
    try {
      response = await options.fetch(url, {method: 'POST', body, signal: controller.signal});
    } catch (error) {
      if (timedOut) {
        options.onStartTimeout?.();
        throw new Error(CU_START_TIMEOUT_MESSAGE, {cause: error});
      }
      throw error;
    }
    if (!options.strict) clearTimeout(timer);
    if (!response.ok) throw await certificateUploadErrorFromResponse(response);
    if (!response.body) throw new Error(CU_NO_STREAM);
    try {
      await readNdjson(response.body, {
        strict: options.strict === true,
        ...(options.strict
          ? {
              wait: <T>(read: Promise<T>) => {
                arm();
                return read;
              },
            }
          : {}),
        onLine: (line) => {
          options.onEvent?.(line);
          if (typeof line !== 'object' || line === null) return;
          const event = line as Record<string, unknown>;
          if (event.type === 'error') throw toCertificateUploadError(event);
          if (event.type === 'meta') {
            batcher.flush();
            classification = rowClassification(event.classification);
          } else if (event.type === 'data' && typeof event.row === 'object' && event.row !== null) {
            const row = normalizeDeviceStandards({...(event.row as Incoming)});
            if (typeof row.id !== 'string' || !row.id) row.id = createId();
            batcher.push({row, classification, index: count});
            count += 1;
          }
        },
      });
    } catch (error) {
      if (timedOut) throw new Error(CU_START_TIMEOUT_MESSAGE, {cause: error});
      if (error instanceof Error && error.message === INVALID_NDJSON_LINE) throw new Error(INCOMPLETE_BOARD_RESPONSE, {cause: error});
      throw error;
    }
    return count;
  } finally {
    clearTimeout(timer);
    batcher.flush();
    outer?.removeEventListener('abort', onAbort);
  }
}

/** Splits a flushed batch into runs of one classification, as `applyImportedRows` takes them. */
export function classificationRuns(rows: readonly StreamedRow[]): StreamedRow[][] {
  const runs: StreamedRow[][] = [];
  for (const row of rows) {
    const last = runs.at(-1);
    if (last && last[0]!.classification === row.classification) last.push(row);
    else runs.push([row]);
  }
  return runs;
}
