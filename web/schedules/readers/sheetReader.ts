import {readNdjson} from '../../base/ndjson.ts';
import {CIRCUIT_FIELDS, CIRCUIT_TEST_FIELDS, type CircuitGridRow} from '../../data/boardRecords.ts';
import {CertificateUploadError, certificateUploadErrorFromResponse, toCertificateUploadError} from '../../domain/uploadErrors.ts';
import {normalizeDeviceStandards} from '../deviceStandards.ts';

// One test sheet as the reader streams it: a "meta" header, "data" rows in
// rising positions, one "done" that counts them. Anything out of that order
// fails the read, so a half-read sheet never reaches the schedule.

export type SheetClassification = 'positioned_notes' | 'combined' | 'circuit_details' | 'test_results';
export type IrFill = 'eligible' | 'sheet' | 'blocked';
export type CableEstimateField = 'wiringType' | 'referenceMethod' | 'conductorLiveCsa' | 'conductorCpcCsa';
export type GroupRcdField = 'rcd_bsEn' | 'rcd_type' | 'rcd_ratingA' | 'rcd_operatingCurrentMa';

export type SheetRow = Partial<Omit<CircuitGridRow, 'id'>>;

export interface SheetReadRow {
  position: number;
  sourceDescription?: string;
  sourceReference?: string;
  groupRcdFields?: GroupRcdField[];
  irFill?: IrFill;
  liveRatingRange?: [number, number] | null;
  estimatedCableFields?: CableEstimateField[];
  row: SheetRow;
  source: string;
}

export interface SheetReadResult {
  classification: SheetClassification;
  sourcePositions: boolean;
  unresolvedIRRows?: {position: number; reference: string}[];
  rows: SheetReadRow[];
  span: number;
  review: string[];
}

export const SHEET_INTERRUPTED = 'The sheet read was interrupted. Retry the upload.';
export const MISSING_SHEET_STREAM = 'Missing sheet stream';
export const SHEET_STREAM_IDLE_MS = 180_000;
export const PRINTED_BOARD_TIMEOUT_MS = 150_000;
export const MAX_PARALLEL_CROP_READS = 3;

const CLASSIFICATIONS = new Set<string>(['positioned_notes', 'combined', 'circuit_details', 'test_results']);
const FLAG_FIELDS = new Set<string>(['polarityOk', 'rcdTest_testButtonOk', 'afddTest_testButtonOk']);
const ROW_FIELDS = new Set<string>([...CIRCUIT_FIELDS, ...CIRCUIT_TEST_FIELDS]);
const GROUP_RCD = new Set<string>(['rcd_bsEn', 'rcd_type', 'rcd_ratingA', 'rcd_operatingCurrentMa']);
const CABLE_ESTIMATES = new Set<string>(['wiringType', 'referenceMethod', 'conductorLiveCsa', 'conductorCpcCsa']);
const IR_FILLS = new Set<string>(['eligible', 'sheet', 'blocked']);

type Json = Record<string, unknown>;

function isObject(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isPosition(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0;
}

function fail(message: string): never {
  throw new Error(message);
}

function optionalString(event: Json, key: string): string | undefined {
  const value = event[key];
  if (value === undefined || value === null) return undefined;
  return typeof value === 'string' ? value : fail(`Invalid sheet row ${key}`);
}

function optionalList<T extends string>(event: Json, key: string, allowed: Set<string>): T[] | undefined {
  const value = event[key];
  if (value === undefined || value === null) return undefined;
  if (!Array.isArray(value) || !value.every((item) => typeof item === 'string' && allowed.has(item))) fail(`Invalid sheet row ${key}`);
  return value as T[];
}

function readRowMembers(value: unknown): SheetRow {
  if (!isObject(value)) fail('Invalid sheet row');
  const row: Json = {};
  for (const [key, member] of Object.entries(value)) {
    if (!ROW_FIELDS.has(key) || member === null || member === undefined) continue;
    if (FLAG_FIELDS.has(key)) {
      if (typeof member !== 'boolean') fail(`Invalid sheet row ${key}`);
      row[key] = member;
    } else if (typeof member === 'string') {
      row[key] = member;
    } else if (typeof member === 'number' && Number.isFinite(member)) {
      row[key] = String(member);
    } else {
      fail(`Invalid sheet row ${key}`);
    }
  }
  return normalizeDeviceStandards(row) as SheetRow;
}

function readRatingRange(value: unknown): [number, number] | null | undefined {
  if (value === undefined) return undefined;
  if (value === null) return null;
  if (Array.isArray(value) && value.length === 2 && value.every((n) => typeof n === 'number' && Number.isFinite(n))) return [value[0], value[1]];
  return fail('Invalid sheet row estimated_live_rating_range');
}

export interface SheetStreamReader {
  consume(event: unknown): void;
  finish(): SheetReadResult;
}

export function createSheetStreamReader(): SheetStreamReader {
  let meta: {classification: SheetClassification; sourcePositions: boolean} | null = null;
  let done: Json | null = null;
  const rows: SheetReadRow[] = [];
  return {
    consume(event) {
      if (!isObject(event)) fail('Invalid sheet event');
      switch (event.type) {
        case 'error':
          throw toCertificateUploadError(event);
        case 'meta': {
          if (meta) fail('Duplicate sheet header');
          if (typeof event.classification !== 'string' || !CLASSIFICATIONS.has(event.classification)) fail('Invalid sheet classification');
          meta = {classification: event.classification as SheetClassification, sourcePositions: event.source_positions === true};
          return;
        }
        case 'data': {
          if (!meta || done) fail('Unexpected sheet row');
          const positioned = meta.classification === 'positioned_notes' || meta.sourcePositions;
          let position = rows.length;
          if (positioned) {
            if (!isPosition(event.position)) fail('Invalid sheet row position');
            position = event.position;
            const last = rows.at(-1);
            if (last && position <= last.position) fail('Unordered sheet rows');
          }
          const irFill = event.ir_fill;
          if (irFill !== undefined && irFill !== null && (typeof irFill !== 'string' || !IR_FILLS.has(irFill))) fail('Invalid sheet row ir_fill');
          const source = meta.classification === 'positioned_notes' ? (optionalString(event, 'source') ?? fail('Invalid sheet row source')) : '';
          const read: SheetReadRow = {position, row: readRowMembers(event.row), source};
          const description = optionalString(event, 'source_description');
          const reference = optionalString(event, 'source_reference');
          const group = optionalList<GroupRcdField>(event, 'group_rcd_fields', GROUP_RCD);
          const estimated = optionalList<CableEstimateField>(event, 'estimated_cable_fields', CABLE_ESTIMATES);
          const range = readRatingRange(event.estimated_live_rating_range);
          if (description !== undefined) read.sourceDescription = description;
          if (reference !== undefined) read.sourceReference = reference;
          if (group) read.groupRcdFields = group;
          if (typeof irFill === 'string') read.irFill = irFill as IrFill;
          if (range !== undefined) read.liveRatingRange = range;
          if (estimated) read.estimatedCableFields = estimated;
          rows.push(read);
          return;
        }
        case 'done': {
          if (!meta || done) fail('Unexpected sheet completion');
          done = event;
          return;
        }
        default:
          return;
      }
    },
    finish() {
      if (!meta || !done) throw new CertificateUploadError(SHEET_INTERRUPTED);
      const count = done.rows_count;
      if (!isPosition(count) || count !== rows.length) throw new CertificateUploadError(SHEET_INTERRUPTED);
      let span = rows.length;
      if (done.span !== undefined && done.span !== null) {
        if (!isPosition(done.span)) fail('Incomplete sheet positions');
        span = done.span;
      }
      const last = rows.at(-1);
      if (last && span <= last.position) fail('Incomplete sheet positions');
      const result: SheetReadResult = {classification: meta.classification, sourcePositions: meta.sourcePositions, rows, span, review: []};
      if (Array.isArray(done.unresolved_ir_rows)) {
        result.unresolvedIRRows = done.unresolved_ir_rows.map((entry: unknown) => {
          if (!isObject(entry) || !isPosition(entry.position) || typeof entry.reference !== 'string') fail('Invalid unresolved insulation rows');
          return {position: entry.position, reference: entry.reference};
        });
      }
      if (Array.isArray(done.review)) result.review = done.review.filter((text): text is string => typeof text === 'string');
      return result;
    },
  };
}

export type ReaderFetch = (input: string, init?: RequestInit) => Promise<Response>;

export interface SheetCrop {
  blob: Blob;
}

/** One crop through the sheet stream; the limit is the silence between chunks, the wait for the answer included. */
export async function streamTestSheetCrop(fetch: ReaderFetch, streamUrl: string, crop: Blob): Promise<SheetReadResult> {
  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const arm = () => {
    clearTimeout(timer);
    timer = setTimeout(() => controller.abort(abortError()), SHEET_STREAM_IDLE_MS);
  };
  try {
    arm();
    const body = new FormData();
    body.append('file', crop, 'schedule.jpg');
    body.append('focus_on_table', 'true');
    const response = await fetch(streamUrl, {method: 'POST', body, signal: controller.signal});
    if (!response.ok) throw await certificateUploadErrorFromResponse(response);
    if (!response.body) throw new Error(MISSING_SHEET_STREAM);
    const reader = createSheetStreamReader();
    await readNdjson(response.body, {
      strict: true,
      wait: (read) => {
        arm();
        return read;
      },
      onLine: (line) => reader.consume(line),
    });
    return reader.finish();
  } finally {
    clearTimeout(timer);
    controller.abort();
  }
}

function abortError(): Error {
  const error = new Error('The sheet read timed out.');
  error.name = 'AbortError';
  return error;
}

/** All crops as one sheet through the batch reader; null when that reader is not available or read nothing. */
export async function readPrintedBoard(fetch: ReaderFetch, batchUrl: string, crops: readonly Blob[]): Promise<SheetReadResult | null> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(abortError()), PRINTED_BOARD_TIMEOUT_MS);
  try {
    const body = new FormData();
    crops.forEach((crop, index) => body.append('files', crop, `page-${index + 1}.jpg`));
    const response = await fetch(batchUrl, {method: 'POST', body, signal: controller.signal});
    if (response.status === 404 || response.status === 405) return null;
    if (!response.ok) throw await certificateUploadErrorFromResponse(response);
    const answer: unknown = await response.json();
    if (!isObject(answer) || !Array.isArray(answer.events) || !answer.events.every(isObject)) fail('Invalid printed board answer');
    if (answer.events.length === 0) return null;
    const reader = createSheetStreamReader();
    for (const event of answer.events) reader.consume(event);
    return reader.finish();
  } finally {
    clearTimeout(timer);
  }
}

/** At most three crops read at once; results keep crop order and the first failure ends the read. */
export async function readSheetCrops(fetch: ReaderFetch, streamUrl: string, crops: readonly Blob[]): Promise<SheetReadResult[]> {
  const results: SheetReadResult[] = new Array<SheetReadResult>(crops.length);
  let next = 0;
  let failed = false;
  const worker = async () => {
    while (!failed && next < crops.length) {
      const index = next++;
      try {
        results[index] = await streamTestSheetCrop(fetch, streamUrl, crops[index]!);
      } catch (error) {
        failed = true;
        throw error;
      }
    }
  };
  await Promise.all(Array.from({length: Math.min(MAX_PARALLEL_CROP_READS, crops.length)}, worker));
  return results;
}

export const NO_SHEET_CIRCUITS = 'No circuits were found. Include the circuit lines in the crop and try again.';
export const NO_SHEET_CHANGES = 'No changes made. Check the sheet against the schedule.';
export const SHEET_ALREADY_ON_SCHEDULE = 'These values are already on the schedule.';
