import {readNdjson} from '../../base/ndjson.ts';
import {CIRCUIT_FIELDS, type CircuitGridRow} from '../../data/boardRecords.ts';
import {CertificateUploadError, certificateUploadErrorFromResponse, toCertificateUploadError} from '../../domain/uploadErrors.ts';
import {canonicalPhaseRef, circuitRefKey, parsePhaseCircuitRef, parseTpCircuitWay} from '../circuitRefs.ts';
import {normalizeDeviceStandards} from '../deviceStandards.ts';

// The three-phase board scan: one photo of both breaker banks, read against
// the cable the user said most circuits use. The server must echo that cable
// before the first row, so rows predicted for another cable never land.

export const IMPORT_ROW_BATCH_SIZE = 6;
export const IMPORT_ROW_BATCH_WAIT_MS = 96;
export const IMPORT_ROW_PACE_MS = 24;

export const CABLE_NOT_APPLIED = 'The selected cable settings were not applied. Start a new scan to try again.';
export const CABLE_NOT_CONFIRMED = 'The board reader did not confirm the cable settings. Start a new scan to try again.';
export const SCAN_INCOMPLETE = 'The three-phase scan ended before the complete result arrived.';
export const NO_STREAM = 'Streaming is not supported by this browser.';
export const CABLE_SAVE_FAILED = 'Could not save cable assumptions.';
export const DECISION_FAILED = 'Could not record the import decision.';
export const MIXED_CABLES_ISSUE = 'Mixed or unknown wiring: check cable details for each circuit.';
export const COVER_REMOVED = ['Cover removed', 'Breakers only. Check ways and add descriptions.'] as const;

export interface CableContext {
  cable_type: 'G' | 'F' | 'D' | 'E' | 'B' | 'C' | 'A';
  reference_method: 'E' | 'B' | 'C' | 'D' | 'A' | 'F' | 'G' | '100' | '101' | '102' | '103';
  cpc_arrangement: 'armour_only' | 'copper' | 'armour_and_copper';
  use_twin_and_earth: boolean;
  skip_prediction?: boolean;
  source: 'user' | 'timeout_default';
}

export const DEFAULT_CABLE_CONTEXT: CableContext = {
  cable_type: 'G',
  reference_method: 'E',
  cpc_arrangement: 'armour_only',
  use_twin_and_earth: false,
  source: 'timeout_default',
};

export const MIXED_CABLE_CONTEXT: CableContext = {...DEFAULT_CABLE_CONTEXT, skip_prediction: true, source: 'user'};

export interface BoardScanIssue {
  positions: string[];
  code: string;
  message: string;
  fields: string[];
}

export interface BoardScanReview {
  status: string;
  issues: BoardScanIssue[];
}

export type ScannedRow = Partial<Omit<CircuitGridRow, 'id'>> & Record<string, unknown>;

export interface BoardScanResult {
  runId: string;
  classification: 'three_phase_consumer_unit';
  rows: ScannedRow[];
  boardDetails: unknown;
  mainSwitch: unknown;
  cableContext: CableContext | null;
  review: BoardScanReview;
  durationMs: number | null;
  replayed: boolean;
  cablePredictionsSkipped: boolean;
}

type Json = Record<string, unknown>;
const isObject = (value: unknown): value is Json => typeof value === 'object' && value !== null && !Array.isArray(value);

/** The server's echo confirms the requested cable when it is the user's choice, unchanged. */
export function isCableContextConfirmed(requested: CableContext | null | undefined, echo: unknown): boolean {
  if (!requested) return true;
  if (requested.skip_prediction === true) return true;
  if (!isObject(echo) || echo.source !== 'user' || echo.skip_prediction === true) return false;
  return (
    echo.cable_type === requested.cable_type &&
    echo.reference_method === requested.reference_method &&
    echo.cpc_arrangement === requested.cpc_arrangement &&
    echo.use_twin_and_earth === requested.use_twin_and_earth
  );
}

export interface FilterScannedRowsResult<T> {
  rows: T[];
  conflictCount: number;
  ignoredCount: number;
  skippedThreePoleCount: number;
}

const blank = (value: unknown) => (value === null || value === undefined ? '' : String(value).trim());

/**
 * Keeps the scanned rows that may go onto the board: a phase row of a way the
 * user converted to TP is dropped (the TP row stays as entered), and an
 * unmatched row only stays when appending is allowed.
 */
export function filterScannedRows<T extends {circuitNumber?: unknown}>(
  scanned: readonly T[],
  existing: readonly {circuitNumber?: unknown}[],
  {appendUnmatched}: {appendUnmatched: boolean},
): FilterScannedRowsResult<T> {
  const byKey = new Map<string, {circuitNumber?: unknown}>();
  const tpWays = new Set<number>();
  for (const row of existing) {
    if (!blank(row.circuitNumber)) continue;
    byKey.set(circuitRefKey(row.circuitNumber), row);
    const tp = parseTpCircuitWay(row.circuitNumber);
    if (tp !== null) tpWays.add(tp);
  }
  const result: FilterScannedRowsResult<T> = {rows: [], conflictCount: 0, ignoredCount: 0, skippedThreePoleCount: 0};
  for (const row of scanned) {
    const phase = parsePhaseCircuitRef(row.circuitNumber);
    if (phase && tpWays.has(phase.way)) {
      result.skippedThreePoleCount += 1;
      result.ignoredCount += 1;
      continue;
    }
    const match = byKey.get(circuitRefKey(row.circuitNumber));
    if (!match) {
      if (appendUnmatched) result.rows.push(row);
      else result.ignoredCount += 1;
      continue;
    }
    result.rows.push(row);
    for (const field of CIRCUIT_FIELDS) {
      if (field === 'circuitNumber') continue;
      const a = blank((row as Json)[field]);
      const b = blank((match as Json)[field]);
      if (a && b && a !== b) result.conflictCount += 1;
    }
  }
  return result;
}

export interface RowBatcher<T> {
  push(item: T): void;
  flush(): void;
  cancel(): void;
}

/** Hands rows on in batches, so the grid fills visibly without a render per row. */
export function createRowBatcher<T>({
  onFlush,
  batchSize = IMPORT_ROW_BATCH_SIZE,
  waitMs = IMPORT_ROW_BATCH_WAIT_MS,
}: {
  onFlush: (items: T[]) => void;
  batchSize?: number;
  waitMs?: number;
}): RowBatcher<T> {
  let queue: T[] = [];
  let timer: ReturnType<typeof setTimeout> | undefined;
  const stop = () => {
    clearTimeout(timer);
    timer = undefined;
  };
  const flush = () => {
    stop();
    if (queue.length === 0) return;
    const items = queue;
    queue = [];
    onFlush(items);
  };
  return {
    push(item) {
      queue.push(item);
      if (queue.length >= batchSize) flush();
      else timer ??= setTimeout(flush, waitMs);
    },
    flush,
    cancel() {
      stop();
      queue = [];
    },
  };
}

export function yieldToBrowser(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** Warns once per scan when the photo shows the board without its cover (breakers, no labels). */
export function watchBoardCoverRemoved(callback: (title: string, description: string) => void): (event: unknown) => void {
  let warned = false;
  return (event) => {
    if (warned || !isObject(event) || event.type !== 'board_cover') return;
    if (!isObject(event.data) || event.data.cover_state !== 'removed') return;
    warned = true;
    callback(...COVER_REMOVED);
  };
}

export type AuthedFetch = (input: string, init?: RequestInit) => Promise<Response>;

async function jsonOrNull(response: Response): Promise<unknown> {
  try {
    return await response.json();
  } catch {
    return null;
  }
}

function detailOf(body: unknown, fallback: string): string {
  return isObject(body) && typeof body.detail === 'string' && body.detail ? body.detail : fallback;
}

export async function saveCableContext({
  runId,
  context,
  authedFetch,
  signal,
}: {
  runId: string;
  context: CableContext;
  authedFetch: AuthedFetch;
  signal?: AbortSignal;
}): Promise<unknown> {
  const response = await authedFetch(`/api/ocr/runs/${encodeURIComponent(runId)}/cable-context`, {
    method: 'PUT',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify(context),
    ...(signal ? {signal} : {}),
  });
  const body = await jsonOrNull(response);
  if (!response.ok) throw new Error(detailOf(body, CABLE_SAVE_FAILED));
  return isObject(body) ? body.cable_context : undefined;
}

export async function recordScanDecision({runId, decision, authedFetch}: {runId: string; decision: 'accepted'; authedFetch: AuthedFetch}): Promise<void> {
  const response = await authedFetch(`/api/ocr/runs/${encodeURIComponent(runId)}/decision`, {
    method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify({decision}),
  });
  if (!response.ok) throw new Error(detailOf(await jsonOrNull(response), DECISION_FAILED));
}

export interface ThreePhaseScanOptions {
  blob: Blob;
  boardId: string;
  idempotencyKey: string;
  authedFetch: AuthedFetch;
  cableContext?: CableContext | null;
  signal?: AbortSignal;
  rowPaceMs?: number;
  onMeta?(runId: string): void;
  onBoardCover?(event: {type: 'board_cover'; data: unknown}): void;
  onReview?(review: BoardScanReview): void;
  onRow?(row: ScannedRow, index: number): void | Promise<void>;
  onProgress?(text: string): void;
}

const CABLE_FIELDS = ['wiringType', 'referenceMethod', 'conductorLiveCsa', 'conductorCpcCsa'] as const;

function readReview(value: unknown): BoardScanReview {
  const review = isObject(value) ? value : {};
  const issues = Array.isArray(review.issues) ? review.issues.filter(isObject) : [];
  return {
    status: typeof review.status === 'string' ? review.status : '',
    issues: issues.map((issue) => ({
      positions: Array.isArray(issue.positions) ? issue.positions.map(String) : [],
      code: typeof issue.code === 'string' ? issue.code : '',
      message: typeof issue.message === 'string' ? issue.message : '',
      fields: Array.isArray(issue.fields) ? issue.fields.filter((f): f is string => typeof f === 'string') : [],
    })),
  };
}

export async function streamThreePhaseBoardScan(options: ThreePhaseScanOptions): Promise<BoardScanResult> {
  const requested = options.cableContext ?? null;
  const skip = requested?.skip_prediction === true;
  const body = new FormData();
  body.append('file', options.blob, 'three-phase-board.jpg');
  if (requested) body.append('cable_context', JSON.stringify(requested));
  const query = new URLSearchParams({classification: 'three_phase_consumer_unit', board_id: options.boardId});
  const response = await options.authedFetch(`/api/ocr/stream-circuit-schedule?${query.toString()}`, {
    method: 'POST',
    headers: {'Idempotency-Key': options.idempotencyKey},
    body,
    ...(options.signal ? {signal: options.signal} : {}),
  });
  if (!response.ok) throw await certificateUploadErrorFromResponse(response);
  if (!response.body) throw new Error(NO_STREAM);

  let runId = '';
  let echo: unknown = undefined;
  let review: BoardScanReview | null = null;
  let saved = false;
  const result: Omit<BoardScanResult, 'review' | 'runId'> = {
    classification: 'three_phase_consumer_unit',
    rows: [],
    boardDetails: null,
    mainSwitch: null,
    cableContext: null,
    durationMs: null,
    replayed: false,
    cablePredictionsSkipped: skip,
  };

  await readNdjson(response.body, {
    strict: true,
    onLine: async (line) => {
      if (!isObject(line)) return;
      if (typeof line.run_id === 'string' && line.run_id) runId = line.run_id;
      switch (line.type) {
        case 'meta':
          options.onMeta?.(runId);
          if (typeof line.run_id === 'string' && line.run_id && requested && !skip && !saved) {
            saved = true;
            await saveCableContext({runId, context: requested, authedFetch: options.authedFetch, ...(options.signal ? {signal: options.signal} : {})}).catch(
              () => undefined,
            );
          }
          options.onProgress?.('Layout: Consumer unit');
          return;
        case 'board_cover':
          options.onBoardCover?.({type: 'board_cover', data: line.data});
          return;
        case 'board_details':
          result.boardDetails = line.data ?? null;
          return;
        case 'main_switch':
          result.mainSwitch = line.data ?? null;
          return;
        case 'cable_context':
          echo = line.data;
          result.cableContext = isObject(line.data) ? (line.data as unknown as CableContext) : null;
          if (requested && !isCableContextConfirmed(requested, echo)) {
            throw new CertificateUploadError(CABLE_NOT_APPLIED, {retryable: true, restartRequired: true});
          }
          return;
        case 'review': {
          let next = readReview(line.data);
          if (skip) {
            next = {
              status: 'needs_review',
              issues: [
                ...next.issues.filter((issue) => issue.code !== 'cable_details_unconfirmed'),
                {positions: [], code: 'cable_details_unconfirmed', message: MIXED_CABLES_ISSUE, fields: [...CABLE_FIELDS]},
              ],
            };
          }
          review = next;
          options.onReview?.(next);
          return;
        }
        case 'data': {
          if (requested && !isCableContextConfirmed(requested, echo)) {
            throw new CertificateUploadError(CABLE_NOT_CONFIRMED, {retryable: true, restartRequired: true});
          }
          if (!isObject(line.row)) return;
          const row = normalizeDeviceStandards({...line.row}) as ScannedRow;
          const canonical = canonicalPhaseRef(row.circuitNumber);
          if (canonical !== null) row.circuitNumber = canonical;
          if (skip) for (const field of CABLE_FIELDS) delete row[field];
          result.rows.push(row);
          await options.onRow?.(row, result.rows.length - 1);
          options.onProgress?.(`Extracted ${result.rows.length} circuits`);
          if ((options.rowPaceMs ?? 0) > 0) await new Promise((resolve) => setTimeout(resolve, options.rowPaceMs));
          return;
        }
        case 'done':
          result.durationMs = typeof line.duration_ms === 'number' ? line.duration_ms : null;
          result.replayed = Boolean(line.replayed);
          return;
        case 'error':
          throw toCertificateUploadError(line);
        default:
          return;
      }
    },
  });

  if (!runId || !review) throw new Error(SCAN_INCOMPLETE);
  if (requested && !isCableContextConfirmed(requested, echo)) {
    throw new CertificateUploadError(CABLE_NOT_CONFIRMED, {retryable: true, restartRequired: true});
  }
  return {...result, runId, review};
}
