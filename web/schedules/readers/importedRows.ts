import {createId} from '../../base/createId.ts';
import {INVALID_NDJSON_LINE, readNdjson} from '../../base/ndjson.ts';
import {CIRCUIT_FIELDS, CIRCUIT_TEST_FIELDS, type CircuitGridRow} from '../../data/boardRecords.ts';
import {certificateUploadErrorFromResponse, toCertificateUploadError} from '../../domain/uploadErrors.ts';
import {circuitRefKey} from '../circuitRefs.ts';
import {normalizeDeviceStandards} from '../deviceStandards.ts';
import {createRowBatcher, IMPORT_ROW_BATCH_SIZE, yieldToBrowser} from './boardScan.ts';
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

export const CROP_POLL_MS = 16;

export interface StreamScheduleCropsOptions extends Omit<StreamScheduleCropOptions, 'image' | 'fileName' | 'strict' | 'onRows' | 'signal'> {
  images: readonly Blob[];
  /** The number of rows the buffer holds now: test results beyond it wait until the end. */
  bufferLength(): number;
  /** Merges one batch into the buffer (as `applyImportedRows` does) and shows it. */
  apply(rows: Incoming[], classification: RowClassification, start: number): void;
}

interface CropState {
  classification: RowClassification;
  classificationKnown: boolean;
  rows: Incoming[];
  appliedRows: number;
  done: boolean;
  error: Error | null;
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Several crops of one photo read at once. Their rows are applied strictly in
 * crop order, whatever order they arrive in, so the preview is the same every
 * time; a later crop's rows are numbered on from the earlier crops' rows of the
 * same kind. The number of rows applied.
 */
export async function streamScheduleCrops(options: StreamScheduleCropsOptions): Promise<number> {
  const {images, bufferLength, apply, onEvent, ...request} = options;
  const count = images.length;
  const controllers = images.map(() => new AbortController());
  const crops: CropState[] = images.map(() => ({
    classification: 'combined',
    classificationKnown: false,
    rows: [],
    appliedRows: 0,
    done: false,
    error: null,
  }));
  const streams = images.map((image, i) => {
    const crop = crops[i]!;
    const name = `Crop ${i + 1}/${count}`;
    return streamScheduleCrop({
      ...request,
      image,
      fileName: `cropped-schedule-${i + 1}.jpg`,
      signal: controllers[i]!.signal,
      onEvent: (event) => {
        onEvent?.(event);
        const line = event as {type?: unknown; classification?: unknown} | null;
        if (line?.type === 'meta') {
          crop.classification = rowClassification(line.classification);
          crop.classificationKnown = true;
        }
      },
      onRows: (rows) => void crop.rows.push(...rows.map((item) => item.row)),
    })
      .catch((error: unknown) => {
        if (error instanceof Error && error.message === CU_START_TIMEOUT_MESSAGE)
          crop.error = new Error(`${name}: ${CU_START_TIMEOUT_MESSAGE}`, {cause: error});
        else crop.error = error instanceof Error ? error : new Error(`Stream failed for ${name}`);
      })
      .finally(() => {
        crop.classificationKnown = true;
        crop.done = true;
      });
  });

  const offsets = new Map<RowClassification, number>();
  const heldBack: {row: Incoming; index: number}[] = [];
  let applied = 0;
  const applyBatch = (crop: CropState, batch: Incoming[]) => {
    const offset = offsets.get(crop.classification) ?? 0;
    if (crop.classification === 'test_results') {
      // Results go by position after the earlier crops' results; past the buffer's end they wait.
      const start = offset + crop.appliedRows;
      const fits = Math.max(0, Math.min(batch.length, bufferLength() - start));
      if (fits > 0) apply(batch.slice(0, fits), 'test_results', start);
      batch.slice(fits).forEach((row, k) => heldBack.push({row, index: start + fits + k}));
    } else {
      const rows = offset > 0 ? batch.map((row, k) => ({...row, circuitNumber: String(offset + crop.appliedRows + k + 1)})) : batch;
      apply(rows, crop.classification, crop.appliedRows);
    }
    crop.appliedRows += batch.length;
    applied += batch.length;
  };

  try {
    for (const crop of crops) {
      for (;;) {
        const failed = crops.find((c) => c.error);
        if (failed) throw failed.error;
        if (crop.classificationKnown && crop.appliedRows < crop.rows.length) {
          applyBatch(crop, crop.rows.slice(crop.appliedRows, crop.appliedRows + IMPORT_ROW_BATCH_SIZE));
          await yieldToBrowser();
          continue;
        }
        if (crop.done) break;
        await pause(CROP_POLL_MS);
      }
      offsets.set(crop.classification, (offsets.get(crop.classification) ?? 0) + crop.appliedRows);
    }
    for (let i = 0; i < heldBack.length; i += IMPORT_ROW_BATCH_SIZE) {
      const batch = heldBack.slice(i, i + IMPORT_ROW_BATCH_SIZE);
      apply(
        batch.map((item) => item.row),
        'test_results',
        batch[0]!.index,
      );
      await yieldToBrowser();
    }
  } catch (error) {
    for (const controller of controllers) controller.abort();
    await Promise.allSettled(streams);
    throw error;
  }
  return applied;
}
