import {randomUUID} from 'node:crypto';
import {mkdir, mkdtemp, rm, writeFile} from 'node:fs/promises';
import {availableParallelism, tmpdir} from 'node:os';
import {join} from 'node:path';
import {Readable} from 'node:stream';
import multipart from '@fastify/multipart';
import type {FastifyError, FastifyInstance, FastifyReply, FastifyRequest} from 'fastify';
import {z} from 'zod';
import type {Sql} from '../db/pool.ts';
import type {TokenService} from '../auth/tokens.ts';
import {ApiError} from '../http/errors.ts';
import {requireMember, type Member} from '../accounts/member.ts';
import {imageSizeOf, imageTypeOf} from '../accounts/assetStore.ts';
import {RecognitionQueue, TranscriptionError} from '../ai/transcriber.ts';
import {StreamSlots} from '../ai/streamSlots.ts';
import {LOCAL_CONFIDENCE_THRESHOLD, readSheetTable, sameHeader, sheetEvents, wordsFromTsv, type SheetTable} from '../ocr/sheetTable.ts';
import {PdfUnreadable, pdfFacts, pdfPageJpeg, tesseractTsv, withScratch} from '../ocr/tools.ts';
import {visionRows, VisionUnavailable, type VisionRead, type VisionSettings, type VisionTask} from '../ocr/visionModel.ts';
import {cableContextSchema, cableFieldsFor, DEFAULT_CABLE_CONTEXT, positionGuard, type CableContext} from '../ocr/threePhase.ts';

export const UPLOAD_MAX_BYTES = 20 * 1024 * 1024;
export const IMAGE_MAX_PIXELS = 40_000_000;
export const PDF_MAX_PAGES = 50;
export const FILE_TOO_LARGE = 'The file exceeds the maximum upload size of 20 MB.';
export const IMAGE_TOO_LARGE = 'The image exceeds the maximum size of 40 megapixels.';
export const IMAGE_WRONG_TYPE = 'Unsupported file type. Send a JPEG, PNG or WebP image.';
export const PDF_WRONG_TYPE = 'Unsupported file type. Send a PDF.';
export const PDF_LOCKED = 'This PDF is password protected.';
export const PDF_UNREADABLE = 'The PDF could not be converted.';
export const PDF_TOO_MANY_PAGES = 'This PDF exceeds the maximum size of 50 pages.';
export const READER_BUSY = 'The reader is temporarily busy.';
export const CONSUMER_UNIT_NEEDS_MODEL = 'Reading consumer-unit photos needs a vision model, which is not configured on this server.';
export const SHEET_NEEDS_MODEL = 'Reading handwritten or unclear test sheets needs a vision model, which is not configured on this server.';
export const READER_UNAVAILABLE = 'The board reader is temporarily unavailable.';
export const BOARD_NOT_FOUND = 'The distribution board was not found for this company.';
export const BOARD_NOT_THREE_PHASE = 'The selected distribution board is not configured as three phase.';
export const BOARD_WAYS_MISSING = 'Configure the board ways before scanning.';
export const KEY_FAILED = 'This scan key belongs to a failed run.';
export const KEY_RUNNING = 'A scan with this key is still running.';
export const KEY_MISSING = 'Send an Idempotency-Key header.';
export const KEY_OTHER_BOARD = 'This scan key belongs to another board.';
export const RUN_NOT_FOUND = 'Scan run not found.';
export const RUN_NOT_COMPLETE = 'This scan did not complete.';
export const UNKNOWN_DECISION = 'Unknown decision.';
export const TOPOLOGY_CONFLICT = 'Unsafe three-phase topology: a read circuit lies beyond the configured board or on a position already read.';
const READ_STOPPED = 'The board reader stopped before finishing. Try again.';

/** Reads each member may have streaming at once. */
export const READ_STREAMS_PER_MEMBER = 2;
/** A silent stream gets a blank line this often, so the client's silence limits never fire while the model reads. */
export const KEEPALIVE_MS = 15_000;
/** Runs are kept this long for replay and audit. */
const RUN_RETENTION_DAYS = 30;
const SWEEP_EVERY_MS = 6 * 60 * 60 * 1000;

const MULTIPART_OVERHEAD = 256 * 1024;
const MAX_CROPS = 6;

export interface OcrRouteOptions {
  sql: Sql;
  tokens: TokenService;
  /** Null when no vision model is configured. */
  vision: VisionSettings | null;
  /** Where reads keep their images for the tools; the system's temporary folder when null. */
  scratchDir?: string | null;
  queue?: RecognitionQueue;
  /** How long a model read may take before the answer is committed to a stream (after that, failures are error lines). */
  commitAfterMs?: number;
  keepaliveMs?: number;
}

interface Upload {
  files: {field: string; bytes: Buffer}[];
  fields: Record<string, string>;
}

type Line = Record<string, unknown>;

const ndjson = (line: Line) => `${JSON.stringify(line)}\n`;

function streamReply(reply: FastifyReply, lines: AsyncIterable<string>): FastifyReply {
  return reply
    .code(200)
    .header('content-type', 'application/x-ndjson; charset=utf-8')
    .header('cache-control', 'no-store')
    .header('x-accel-buffering', 'no')
    .send(Readable.from(lines, {objectMode: false}));
}

/** The image's own type and size from its bytes; the client's name and type are never trusted. */
function checkImage(bytes: Buffer): string {
  const type = imageTypeOf(bytes);
  if (!type) throw new ApiError(415, IMAGE_WRONG_TYPE);
  const size = imageSizeOf(bytes);
  if (!size) throw new ApiError(415, IMAGE_WRONG_TYPE);
  if (size.width * size.height > IMAGE_MAX_PIXELS) throw new ApiError(413, IMAGE_TOO_LARGE);
  return type;
}

/** Waits for `promise`, giving a blank line every `everyMs` meanwhile. */
/** The line telling the client whether the photographed board had its cover on, when the model said. */
function coverLine(read: VisionRead | undefined, runId?: string): Line | null {
  if (!read?.coverState) return null;
  return {type: 'board_cover', ...(runId ? {run_id: runId} : {}), data: {cover_state: read.coverState}};
}

async function* keepAlive<T>(promise: Promise<T>, everyMs: number, out: {value?: T}): AsyncGenerator<string> {
  let settled = false;
  const done = promise.then(
    (value) => {
      settled = true;
      out.value = value;
    },
    () => {
      settled = true;
    },
  );
  while (!settled) {
    let timer: NodeJS.Timeout | undefined;
    const tick = new Promise<'tick'>((resolve) => (timer = setTimeout(() => resolve('tick'), everyMs)));
    const winner = await Promise.race([done.then(() => 'done' as const), tick]);
    clearTimeout(timer);
    if (winner === 'tick') yield '\n';
  }
  await promise;
}

/**
 * The schedule readers: PDF pages, printed and handwritten test sheets,
 * consumer-unit photos and three-phase board scans. Images stay in memory or
 * in a private folder named here and removed after each read; they are never
 * stored, logged, or sent anywhere but the configured model endpoint.
 */
export async function ocrRoutes(app: FastifyInstance, opts: OcrRouteOptions): Promise<void> {
  const {sql, tokens, vision} = opts;
  const queue = opts.queue ?? new RecognitionQueue(Math.max(1, Math.floor(availableParallelism() / 2)), 4);
  const slots = new StreamSlots(READ_STREAMS_PER_MEMBER);
  const commitAfterMs = opts.commitAfterMs ?? 5_000;
  const keepaliveMs = opts.keepaliveMs ?? KEEPALIVE_MS;
  const scratchBase = opts.scratchDir ?? null;

  // Runs a dead process left running can never finish: they fail, so their keys ask for a new scan.
  // Old runs are pruned at start and then every few hours; a database that is down only delays both.
  const sweep = async () => {
    try {
      await sql`UPDATE kelvanor_private.ocr_runs SET "state" = 'failed', "updatedAt" = now()
        WHERE "state" = 'running' AND "updatedAt" < now() - interval '5 minutes'`;
      await sql`DELETE FROM kelvanor_private.ocr_runs WHERE "createdAt" < now() - make_interval(days => ${RUN_RETENTION_DAYS})`;
    } catch (error) {
      app.log.warn({err: error}, '[Ocr] could not sweep old scan runs');
    }
  };
  let sweeper: NodeJS.Timeout | undefined;
  app.addHook('onReady', async () => {
    await sweep();
    sweeper = setInterval(() => void sweep(), SWEEP_EVERY_MS);
    sweeper.unref();
  });
  app.addHook('onClose', async () => clearInterval(sweeper));

  app.setErrorHandler((error: FastifyError, _request, reply) => {
    if (error.code === 'FST_ERR_CTP_BODY_TOO_LARGE' || error.code === 'FST_REQ_FILE_TOO_LARGE') return reply.code(413).send({detail: FILE_TOO_LARGE});
    throw error;
  });

  await app.register(multipart, {limits: {files: MAX_CROPS, fileSize: UPLOAD_MAX_BYTES, fields: 4, fieldSize: 4096, parts: MAX_CROPS + 4}});

  const queued = async <T>(member: Member, work: () => Promise<T>): Promise<T> => {
    try {
      return await queue.run({companyId: member.account.companyId, memberId: member.account.id}, work);
    } catch (error) {
      if (error instanceof TranscriptionError && error.status === 429) throw new ApiError(429, READER_BUSY);
      throw error;
    }
  };

  const upload = async (request: FastifyRequest, missing: string): Promise<Upload> => {
    if (!request.isMultipart()) throw new ApiError(422, missing);
    const result: Upload = {files: [], fields: {}};
    try {
      for await (const part of request.parts()) {
        if (part.type === 'file') result.files.push({field: part.fieldname, bytes: await part.toBuffer()});
        else if (typeof part.value === 'string') result.fields[part.fieldname] = part.value;
      }
    } catch (error) {
      const code = (error as {code?: string}).code;
      if (code === 'FST_REQ_FILE_TOO_LARGE' || code === 'FST_ERR_CTP_BODY_TOO_LARGE') throw new ApiError(413, FILE_TOO_LARGE);
      throw new ApiError(422, missing);
    }
    return result;
  };

  const oneFile = (body: Upload, missing: string): Buffer => {
    const file = body.files.find((f) => f.field === 'file');
    if (!file || file.bytes.length === 0) throw new ApiError(422, missing);
    return file.bytes;
  };

  const takeSlot = (member: Member): (() => void) => {
    const release = slots.take(member.account.id);
    if (!release) throw new ApiError(429, READER_BUSY);
    return release;
  };

  /** The printed table of one image, read locally. */
  const localTable = (member: Member, image: Buffer, name: string): Promise<SheetTable | null> => {
    const size = imageSizeOf(image)!;
    return queued(member, () => withScratch(scratchBase, async (dir) => readSheetTable(wordsFromTsv(await tesseractTsv(dir, image, name, size)))));
  };

  /**
   * Starts a model read and waits a little for it: a model that cannot be
   * reached answers 503 before any line; one that fails later gives an error line.
   */
  const startModelRead = async (member: Member, task: VisionTask, image: Buffer, mime: string, signal: AbortSignal) => {
    if (!vision) throw new Error('no vision model');
    const read = queued(member, () => visionRows(vision, task, image, mime, signal));
    read.catch(() => undefined);
    let timer: NodeJS.Timeout | undefined;
    const early = await Promise.race([
      read.then(
        () => 'read' as const,
        () => 'failed' as const,
      ),
      new Promise<'waiting'>((resolve) => (timer = setTimeout(() => resolve('waiting'), commitAfterMs))),
    ]);
    clearTimeout(timer);
    if (early === 'failed') {
      const error = await read.catch((e: unknown) => e);
      if (error instanceof ApiError) throw error;
      throw new ApiError(503, READER_UNAVAILABLE);
    }
    return {read};
  };

  const failureLine = (error: unknown): Line => {
    if (error instanceof ApiError && typeof error.detail === 'string')
      return {type: 'error', code: error.status === 429 ? 'busy' : 'read_failed', detail: error.detail};
    return {type: 'error', code: 'reader_unavailable', detail: error instanceof VisionUnavailable ? READER_UNAVAILABLE : READ_STOPPED};
  };

  // ---- PDF pages -------------------------------------------------------
  app.post('/api/pdf-to-images-stream', {bodyLimit: UPLOAD_MAX_BYTES + MULTIPART_OVERHEAD}, async (request, reply) => {
    const member = await requireMember(request, tokens, sql);
    const pdf = oneFile(await upload(request, PDF_WRONG_TYPE), PDF_WRONG_TYPE);
    if (pdf.subarray(0, 5).toString('latin1') !== '%PDF-') throw new ApiError(415, PDF_WRONG_TYPE);
    const release = takeSlot(member);
    let dir: string | null = null;
    try {
      const base = scratchBase ?? tmpdir();
      await mkdir(base, {recursive: true, mode: 0o700});
      dir = await mkdtemp(join(base, 'kelvanor-pdf-'));
      const file = join(dir, 'input.pdf');
      await writeFile(file, pdf, {mode: 0o600});
      let facts: Awaited<ReturnType<typeof pdfFacts>>;
      try {
        facts = await queued(member, () => pdfFacts(file));
      } catch (error) {
        if (error instanceof PdfUnreadable) throw new ApiError(422, error.reason === 'password' ? PDF_LOCKED : PDF_UNREADABLE);
        throw error;
      }
      if (facts.encrypted) throw new ApiError(422, PDF_LOCKED);
      if (facts.pages > PDF_MAX_PAGES) throw new ApiError(413, PDF_TOO_MANY_PAGES);
      const scratch = dir;
      dir = null;
      const closed = new AbortController();
      reply.raw.once('close', () => closed.abort());
      async function* pages(): AsyncGenerator<string> {
        try {
          yield ndjson({type: 'meta', total_pages: facts.pages});
          for (let page = 1; page <= facts.pages && !closed.signal.aborted; page++) {
            let jpeg: Buffer;
            try {
              jpeg = await queued(member, () => pdfPageJpeg(scratch, file, page));
            } catch (error) {
              yield ndjson(failureLine(error instanceof ApiError ? error : new ApiError(422, PDF_UNREADABLE)));
              return;
            }
            const size = imageSizeOf(jpeg);
            yield ndjson({
              type: 'page',
              page_number: page,
              image_data: jpeg.toString('base64'),
              width: size?.width ?? 0,
              height: size?.height ?? 0,
              mime_type: 'image/jpeg',
            });
          }
        } finally {
          release();
          await rm(scratch, {recursive: true, force: true});
        }
      }
      return streamReply(reply, pages());
    } catch (error) {
      release();
      throw error;
    } finally {
      if (dir) await rm(dir, {recursive: true, force: true});
    }
  });

  // ---- Test sheets, one crop -------------------------------------------
  app.post('/api/ocr/stream-test-sheet', {bodyLimit: UPLOAD_MAX_BYTES + MULTIPART_OVERHEAD}, async (request, reply) => {
    const member = await requireMember(request, tokens, sql);
    const image = oneFile(await upload(request, IMAGE_WRONG_TYPE), IMAGE_WRONG_TYPE);
    const mime = checkImage(image);
    const release = takeSlot(member);
    try {
      const table = await localTable(member, image, 'sheet');
      if (table && table.confidence >= LOCAL_CONFIDENCE_THRESHOLD && table.rows.length > 0) {
        release();
        return streamReply(
          reply,
          (async function* () {
            for (const line of sheetEvents([table])) yield ndjson(line);
          })(),
        );
      }
      if (!vision) throw new ApiError(501, SHEET_NEEDS_MODEL);
      const closed = new AbortController();
      reply.raw.once('close', () => closed.abort());
      const {read} = await startModelRead(member, 'test_sheet', image, mime, closed.signal);
      return streamReply(
        reply,
        (async function* () {
          try {
            const out: {value?: VisionRead} = {};
            yield* keepAlive(read, keepaliveMs, out);
            const rows = out.value?.rows ?? [];
            yield ndjson({type: 'meta', classification: 'combined', source_positions: false});
            for (const row of rows) yield ndjson({type: 'data', row});
            yield ndjson({type: 'done', rows_count: rows.length});
          } catch (error) {
            yield ndjson(failureLine(error));
          } finally {
            release();
          }
        })(),
      );
    } catch (error) {
      release();
      throw error;
    }
  });

  // ---- Test sheets, all crops in one call ------------------------------
  app.post('/api/ocr/read-printed-board', {bodyLimit: MAX_CROPS * UPLOAD_MAX_BYTES + MULTIPART_OVERHEAD}, async (request) => {
    const member = await requireMember(request, tokens, sql);
    const body = await upload(request, IMAGE_WRONG_TYPE);
    const crops = body.files.filter((f) => f.field === 'files' && f.bytes.length > 0);
    if (crops.length === 0) throw new ApiError(422, IMAGE_WRONG_TYPE);
    for (const crop of crops) checkImage(crop.bytes);
    const release = takeSlot(member);
    try {
      const tables: SheetTable[] = [];
      for (const [i, crop] of crops.entries()) {
        const table = await localTable(member, crop.bytes, `page-${i + 1}`);
        // One crop the printed reader cannot take alone sends the whole batch to the per-crop reads.
        if (!table || table.confidence < LOCAL_CONFIDENCE_THRESHOLD) return {events: []};
        tables.push(table);
      }
      if (!tables.every((t) => sameHeader(t.header, tables[0]!.header))) return {events: []};
      if (tables.every((t) => t.rows.length === 0)) return {events: []};
      return {events: sheetEvents(tables)};
    } finally {
      release();
    }
  });

  // ---- Consumer units and three-phase boards ---------------------------
  const runIdOf = () => `ocr_${randomUUID()}`;

  app.post('/api/ocr/stream-circuit-schedule', {bodyLimit: UPLOAD_MAX_BYTES + MULTIPART_OVERHEAD}, async (request, reply) => {
    const member = await requireMember(request, tokens, sql);
    const query = request.query as Record<string, string | undefined>;
    if (query.classification === 'three_phase_consumer_unit') return threePhase(request, reply, member, query.board_id ?? '');
    const image = oneFile(await upload(request, IMAGE_WRONG_TYPE), IMAGE_WRONG_TYPE);
    const mime = checkImage(image);
    if (!vision) throw new ApiError(501, CONSUMER_UNIT_NEEDS_MODEL);
    const release = takeSlot(member);
    try {
      const closed = new AbortController();
      reply.raw.once('close', () => closed.abort());
      const {read} = await startModelRead(member, 'consumer_unit', image, mime, closed.signal);
      const started = Date.now();
      return streamReply(
        reply,
        (async function* () {
          try {
            yield ndjson({type: 'meta', classification: 'circuit_details'});
            const out: {value?: VisionRead} = {};
            yield* keepAlive(read, keepaliveMs, out);
            const cover = coverLine(out.value);
            if (cover) yield ndjson(cover);
            for (const row of out.value?.rows ?? []) yield ndjson({type: 'data', row});
            yield ndjson({type: 'done', duration_ms: Date.now() - started, replayed: false});
          } catch (error) {
            yield ndjson(failureLine(error));
          } finally {
            release();
          }
        })(),
      );
    } catch (error) {
      release();
      throw error;
    }
  });

  interface RunRow {
    id: string;
    memberId: string;
    boardId: string;
    state: 'running' | 'completed' | 'failed';
    events: Line[];
    cableContext: CableContext | null;
  }

  async function threePhase(request: FastifyRequest, reply: FastifyReply, member: Member, boardId: string) {
    const header = request.headers['idempotency-key'];
    const key = typeof header === 'string' ? header.trim() : '';
    if (!key || key.length > 200) throw new ApiError(422, KEY_MISSING);
    const companyId = member.account.companyId;
    const [board] = await sql<{phaseConfiguration: string | null; numWays: number | null}[]>`
      SELECT b."phaseConfiguration", b."numWays" FROM distribution_boards b
        LEFT JOIN eicr_reports r ON r."id" = b."reportId"
        LEFT JOIN eic_reports e ON e."id" = b."eicReportId"
      WHERE b."id" = ${boardId} AND coalesce(r."companyId", e."companyId") = ${companyId}`;
    if (!board) throw new ApiError(404, BOARD_NOT_FOUND);
    if (board.phaseConfiguration !== '3') throw new ApiError(409, BOARD_NOT_THREE_PHASE);
    const numWays = Math.floor(board.numWays ?? 0);
    if (numWays < 1) throw new ApiError(409, BOARD_WAYS_MISSING);

    // Keys are scoped to their member: another member's key is simply another run.
    const [existing] = await sql<RunRow[]>`SELECT "id", "memberId", "boardId", "state", "events", "cableContext"
      FROM kelvanor_private.ocr_runs WHERE "memberId" = ${member.account.id} AND "idempotencyKey" = ${key}`;
    if (existing) {
      if (existing.boardId !== boardId) throw new ApiError(422, KEY_OTHER_BOARD);
      if (existing.state === 'failed') throw new ApiError(409, KEY_FAILED);
      if (existing.state === 'running') throw new ApiError(409, KEY_RUNNING);
      // The body is not read: the stored answer is the answer.
      return streamReply(
        reply,
        (async function* () {
          for (const line of existing.events) yield ndjson(line);
          yield ndjson({type: 'done', run_id: existing.id, duration_ms: 0, replayed: true});
        })(),
      );
    }

    const body = await upload(request, IMAGE_WRONG_TYPE);
    const image = oneFile(body, IMAGE_WRONG_TYPE);
    const mime = checkImage(image);
    let context: CableContext = DEFAULT_CABLE_CONTEXT;
    if (body.fields.cable_context !== undefined) {
      let raw: unknown;
      try {
        raw = JSON.parse(body.fields.cable_context);
      } catch {
        raw = null;
      }
      const parsed = cableContextSchema.safeParse(raw);
      if (!parsed.success) throw new ApiError(422, 'The cable settings are not valid.');
      context = parsed.data;
    }
    if (!vision) throw new ApiError(501, CONSUMER_UNIT_NEEDS_MODEL);
    const release = takeSlot(member);
    const runId = runIdOf();
    try {
      const inserted = await sql`INSERT INTO kelvanor_private.ocr_runs ("id", "memberId", "companyId", "boardId", "idempotencyKey", "state", "cableContext")
        VALUES (${runId}, ${member.account.id}, ${companyId}, ${boardId}, ${key}, 'running', ${sql.json(context as never)})
        ON CONFLICT ("memberId", "idempotencyKey") DO NOTHING RETURNING "id"`;
      if (inserted.length === 0) throw new ApiError(409, KEY_RUNNING);
      const closed = new AbortController();
      reply.raw.once('close', () => closed.abort());
      let read: Promise<VisionRead>;
      try {
        ({read} = await startModelRead(member, 'three_phase', image, mime, closed.signal));
      } catch (error) {
        await finishRun(runId, 'failed', []);
        throw error;
      }
      const started = Date.now();
      return streamReply(
        reply,
        (async function* () {
          const events: Line[] = [];
          const emit = (line: Line) => {
            events.push(line);
            return ndjson(line);
          };
          let state: 'completed' | 'failed' = 'failed';
          try {
            yield emit({type: 'meta', run_id: runId, classification: 'three_phase_consumer_unit'});
            const out: {value?: VisionRead} = {};
            yield* keepAlive(read, keepaliveMs, out);
            const cover = coverLine(out.value, runId);
            if (cover) yield emit(cover);
            // The user's context, possibly saved again since the upload, is what was applied.
            const [stored] = await sql<{cableContext: CableContext | null}[]>`SELECT "cableContext" FROM kelvanor_private.ocr_runs WHERE "id" = ${runId}`;
            const applied = stored?.cableContext ?? context;
            yield emit({type: 'cable_context', run_id: runId, data: applied});
            const fits = positionGuard(numWays);
            const predicted: string[] = [];
            for (const scanned of out.value?.rows ?? []) {
              if (!fits(scanned.circuitNumber)) {
                yield ndjson({type: 'error', run_id: runId, code: 'three_phase_topology_conflict', detail: TOPOLOGY_CONFLICT});
                return;
              }
              const row: Record<string, string | boolean> = {...scanned};
              for (const field of ['wiringType', 'referenceMethod', 'conductorLiveCsa', 'conductorCpcCsa']) delete row[field];
              const cable = cableFieldsFor(applied, row.opd_ratingA);
              Object.assign(row, cable);
              if (Object.keys(cable).length > 0) predicted.push(String(row.circuitNumber));
              yield emit({type: 'data', run_id: runId, row});
            }
            yield emit({
              type: 'review',
              run_id: runId,
              data: {
                status: predicted.length > 0 ? 'needs_review' : 'ok',
                issues:
                  predicted.length > 0
                    ? [
                        {
                          positions: predicted,
                          code: 'cable_details_predicted',
                          message: 'Cable details were set from your cable choice and each circuit’s rating. Check them.',
                          fields: ['wiringType', 'referenceMethod', 'conductorLiveCsa', 'conductorCpcCsa'],
                        },
                      ]
                    : [],
              },
            });
            state = 'completed';
            yield ndjson({type: 'done', run_id: runId, duration_ms: Date.now() - started, replayed: false});
          } catch (error) {
            yield ndjson({...failureLine(error), run_id: runId});
          } finally {
            release();
            await finishRun(runId, state, events).catch((error: unknown) => request.log.error({err: error}, '[Ocr] could not store a scan run'));
          }
        })(),
      );
    } catch (error) {
      release();
      throw error;
    }
  }

  async function finishRun(runId: string, state: 'completed' | 'failed', events: Line[]): Promise<void> {
    await sql`UPDATE kelvanor_private.ocr_runs SET "state" = ${state}, "events" = ${sql.json(events as never)}, "updatedAt" = now() WHERE "id" = ${runId}`;
  }

  const runOf = async (request: FastifyRequest): Promise<RunRow & {decision: string | null}> => {
    const member = await requireMember(request, tokens, sql);
    const runId = String((request.params as {runId?: string}).runId ?? '');
    const [run] = await sql<(RunRow & {decision: string | null})[]>`SELECT "id", "memberId", "boardId", "state", "events", "cableContext", "decision"
      FROM kelvanor_private.ocr_runs WHERE "id" = ${runId} AND "memberId" = ${member.account.id}`;
    if (!run) throw new ApiError(404, RUN_NOT_FOUND);
    return run;
  };

  app.put('/api/ocr/runs/:runId/cable-context', async (request) => {
    const run = await runOf(request);
    const parsed = cableContextSchema.safeParse(request.body);
    if (!parsed.success) throw new ApiError(422, 'The cable settings are not valid.');
    await sql`UPDATE kelvanor_private.ocr_runs SET "cableContext" = ${sql.json(parsed.data as never)}, "updatedAt" = now() WHERE "id" = ${run.id}`;
    return {cable_context: parsed.data};
  });

  const decisionBody = z.object({decision: z.unknown()}).passthrough();
  app.post('/api/ocr/runs/:runId/decision', async (request) => {
    const run = await runOf(request);
    const decision = decisionBody.safeParse(request.body).data?.decision;
    if (decision !== 'accepted') throw new ApiError(422, UNKNOWN_DECISION);
    if (run.state !== 'completed') throw new ApiError(409, RUN_NOT_COMPLETE);
    const [row] = await sql<{decidedAt: Date}[]>`UPDATE kelvanor_private.ocr_runs SET "decision" = ${decision}, "decidedAt" = now(), "updatedAt" = now()
      WHERE "id" = ${run.id} RETURNING "decidedAt"`;
    return {run_id: run.id, decision, decided_at: row!.decidedAt.toISOString()};
  });
}
