import {execFile} from 'node:child_process';
import {createHash, randomBytes, randomUUID} from 'node:crypto';
import {mkdir, readdir, readFile, rm, writeFile} from 'node:fs/promises';
import {join} from 'node:path';
import multipart from '@fastify/multipart';
import type {FastifyInstance, FastifyRequest} from 'fastify';
import type postgres from 'postgres';
import {zeroPostgresJS} from '@rocicorp/zero/server/adapters/postgresjs';
import {z} from 'zod';
import type {ServerConfig} from '../config/config.ts';
import type {Sql} from '../db/pool.ts';
import {ApiError} from '../http/errors.ts';
import {parseWith} from '../http/validate.ts';
import type {TokenService} from '../auth/tokens.ts';
import {bearerBeforeBody} from '../http/bodyLimits.ts';
import {requireMember} from '../accounts/member.ts';
import {imageTypeOf} from '../accounts/assetStore.ts';
import {visionAnswerRows, VisionUnavailable, type VisionSettings} from '../ocr/visionModel.ts';
import {withScratch} from '../ocr/tools.ts';
import {
  applianceOf,
  ImportReadError,
  MAX_IMPORTED_APPLIANCES,
  newAppliances,
  readLaidOutText,
  readTextTable,
  type ImportedAppliance,
  type ImportedField,
} from '../pat/applianceImport.ts';
import type {SyncAuthContext} from '../../../web/data/authContext.ts';
import {applyReadPermissions, ruleListCondition, TABLE_PERMISSIONS} from '../../../web/data/permissions.ts';
import {queryBuilder, syncSchema} from '../../../web/data/schema.ts';
import {reportLockKey} from '../../../web/data/rowMutator.ts';
import {normalizeApplianceTables, type PATApplianceRow, type PATApplianceScheduleTable} from '../../../web/certificates/pat/applianceRows.ts';

export const IMPORT_MAX_BYTES = 25 * 1024 * 1024;
export const PAT_REPORT_NOT_FOUND = 'PAT report not found.';
export const CHANGE_REFUSED = 'You cannot change this certificate.';
export const CERTIFICATE_LOCKED = 'This certificate is locked.';
export const FILE_EMPTY = 'The file is empty.';
export const FILE_TOO_LARGE = 'The file is larger than 25 MB.';
export const FILE_WRONG_TYPE = 'Choose a CSV, TSV, PDF, JPEG, PNG or WebP file.';
export const TABLE_NOT_ON_SERVER = 'This building table is not on the server yet. Let the report sync, then try again.';
export const NO_ROWS = 'No appliance rows were found in this file.';
export const TOO_MANY_ROWS = 'The file holds more than 5,000 appliances. Split it and import each part.';
export const PDF_UNREADABLE = 'This PDF could not be read.';
export const NEEDS_READER = 'Reading appliance lists from photos needs a reading service that is not set up on this server.';
export const IMPORT_BUSY = 'The import service is busy. Please try again.';
export const IMPORT_EXPIRED = 'This import has expired. Read the file again.';
export const DEFAULT_MACHINE_TYPE = 'Portable Appliance Tester';

/** Reads each member may have running at once. */
export const READS_PER_MEMBER = 2;
const PREVIEW_MINUTES = 30;
const PDF_TEXT_MS = 20_000;
const PDF_TEXT_MAX_BYTES = 16 * 1024 * 1024;
const PDF_PAGE_MS = 60_000;
/** A photographed list runs to a few pages at most; more would hold the model for minutes. */
const PDF_IMAGE_PAGES = 5;
const MULTIPART_OVERHEAD = 2 * 1024 * 1024;

const EXTENSIONS = ['csv', 'tsv', 'pdf', 'jpg', 'jpeg', 'png', 'webp'] as const;
type Extension = (typeof EXTENSIONS)[number];

const id = z.string().trim().min(1).max(200);
const previewFields = z.object({report_id: id, table_id: id});
const confirmBody = z.object({report_id: id, table_id: id, token: z.string().min(1).max(200)});
const upTo200 = z.string().max(200).default('');
const uploadFields = z.object({
  report_id: id,
  machine_type: upTo200,
  instrument_manufacturer: upTo200,
  instrument_model: upTo200,
  instrument_serial_no: upTo200,
});

type Tx = postgres.TransactionSql<Record<string, never>>;

interface Received {
  fields: Record<string, string>;
  bytes: Buffer;
  fileName: string;
}

interface ConfirmAnswer {
  rows: PATApplianceRow[];
  updatedAt: string | null;
  added: number;
}

export interface PatImportRouteOptions {
  sql: Sql;
  tokens: TokenService;
  config: ServerConfig;
  /** The model that reads photographed lists; null when none is configured. */
  vision: VisionSettings | null;
}

/** A file name as display text: control characters dropped, at most 255 characters. */
function displayName(name: string): string {
  const printable = [...name].filter((c) => c.charCodeAt(0) >= 0x20 && c.charCodeAt(0) !== 0x7f).join('');
  return printable.trim().slice(0, 255) || 'tester-export';
}

const hashOf = (token: string) => createHash('sha256').update(token).digest('hex');

/** The extension of the member's file name, when it is one this import reads. */
function extensionOf(fileName: string): Extension | null {
  const ext = /\.([A-Za-z0-9]+)$/.exec(fileName)?.[1]?.toLowerCase();
  return EXTENSIONS.find((e) => e === ext) ?? null;
}

/** Text of a table export: UTF-8 without NUL bytes, else null. */
function tableText(bytes: Buffer): string | null {
  if (bytes.includes(0)) return null;
  try {
    return new TextDecoder('utf-8', {fatal: true}).decode(bytes);
  } catch {
    return null;
  }
}

/** The file is what its name says: the extension and the bytes agree. */
function checkedKind(fileName: string, bytes: Buffer): {ext: Extension; text?: string} {
  const ext = extensionOf(fileName);
  if (!ext) throw new ApiError(415, FILE_WRONG_TYPE);
  if (ext === 'pdf') {
    if (bytes.subarray(0, 5).toString('latin1') !== '%PDF-') throw new ApiError(415, FILE_WRONG_TYPE);
    return {ext};
  }
  if (ext === 'csv' || ext === 'tsv') {
    const text = tableText(bytes);
    if (text === null || imageTypeOf(bytes)) throw new ApiError(415, FILE_WRONG_TYPE);
    return {ext, text};
  }
  const wanted = ext === 'png' ? 'image/png' : ext === 'webp' ? 'image/webp' : 'image/jpeg';
  if (imageTypeOf(bytes) !== wanted) throw new ApiError(415, FILE_WRONG_TYPE);
  return {ext};
}

/** A program over a file in the read's own folder: fixed arguments, no shell, a time limit and an output cap. */
function run(command: string, args: readonly string[], timeoutMs: number, maxBuffer: number): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    execFile(command, args, {timeout: timeoutMs, maxBuffer, encoding: 'buffer'}, (error, stdout) => (error ? reject(error) : resolve(stdout)));
  });
}

const MODEL_FIELDS: readonly ImportedField[] = [
  'description',
  'applianceId',
  'applianceClass',
  'testDate',
  'visual',
  'polarity',
  'earthContinuityOhms',
  'insulationMOhms',
  'loadKva',
  'leakageMa',
  'overallStatus',
  'comments',
];

const APPLIANCE_PROMPT = [
  'You read a photo of a portable appliance test (PAT) register or a tester print-out for a UK PAT report.',
  'Answer with one JSON object and nothing else: {"rows": [one object per appliance, in the order listed]}.',
  `Each row may use only these members, as text exactly as read: ${MODEL_FIELDS.join(', ')}.`,
  'description is the appliance name, applianceId its asset number, testDate as written. Leave out anything you cannot read. Never guess a value that is not shown.',
].join('\n');

/** A model row as an appliance: text members of the appliance fields only, through the same rules as a table cell. */
function modelAppliance(value: unknown): ImportedAppliance | null {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  const cells = MODEL_FIELDS.map((field) => {
    const member = record[field];
    return typeof member === 'string' ? member : typeof member === 'number' && Number.isFinite(member) ? String(member) : '';
  });
  return applianceOf(MODEL_FIELDS, cells);
}

/** Appliances, PAT reports and tester exports: reading a file into a building table, and keeping exports for format support. */
export async function patImportRoutes(app: FastifyInstance, opts: PatImportRouteOptions): Promise<void> {
  const {sql, tokens, config, vision} = opts;
  const db = zeroPostgresJS(syncSchema, sql as never);
  const scratch = join(config.dataDir, 'tmp', 'pat-import');
  const testFiles = join(config.dataDir, 'uploads', 'pat-test-files');
  const reading = new Map<string, number>();

  await app.register(multipart, {limits: {fileSize: IMPORT_MAX_BYTES, files: 1, fields: 16, fieldSize: 4096}});

  const member = async (request: FastifyRequest): Promise<SyncAuthContext & {companyId: string; sub: string}> => {
    const {account} = await requireMember(request, tokens, sql);
    return {sub: account.id, name: account.name ?? '', companyId: account.companyId, role: account.role};
  };

  /**
   * The member's PAT report for a change, under the report's advisory lock (the key the
   * shared mutators take, so a sync save of the report runs wholly before or after):
   * absent when the shared read rules hide it, refused when the update rules do or it is locked.
   */
  async function changeableReport<T>(ctx: SyncAuthContext, reportId: string, work: (tx: Tx, report: Record<string, unknown>) => Promise<T>): Promise<T> {
    return db.transaction(async (ztx) => {
      const tx = ztx.dbTransaction.wrappedTransaction as unknown as Tx;
      type Q = {where(...a: unknown[]): Q; one(): unknown};
      const read = async (writeRules: boolean) => {
        let q = (applyReadPermissions('pat_testing_reports', queryBuilder.pat_testing_reports, ctx) as unknown as Q).where('id', reportId);
        if (writeRules) {
          const list = TABLE_PERMISSIONS.pat_testing_reports.row.update.preMutation;
          q = q.where((eb: never) => ruleListCondition(list, ctx, eb));
        }
        return (await ztx.run(q.one() as never)) as Record<string, unknown> | undefined;
      };
      await tx`SELECT pg_advisory_xact_lock(hashtextextended(${reportLockKey(reportId)}, 0))`;
      const report = await read(false);
      if (!report) throw new ApiError(404, PAT_REPORT_NOT_FOUND);
      if (ctx.role === 'office_staff' || !(await read(true))) throw new ApiError(403, CHANGE_REFUSED);
      if (report.lockReferenceNumber) throw new ApiError(409, CERTIFICATE_LOCKED);
      return work(tx, report);
    });
  }

  const tableOf = (report: Record<string, unknown>, tableId: string): PATApplianceScheduleTable | undefined =>
    normalizeApplianceTables(report as never).find((t) => t.id === tableId);

  /** The one file of the form and its text fields; the file's name is kept as display text only. */
  async function receive(request: FastifyRequest): Promise<Received> {
    if (!request.isMultipart()) throw new ApiError(415, 'Send the file as a form with the field "file".');
    const fields: Record<string, string> = {};
    let file: {bytes: Buffer; fileName: string} | null = null;
    try {
      for await (const part of request.parts()) {
        if (part.type === 'file') {
          if (part.fieldname !== 'file' || file) {
            await part.toBuffer();
            throw new ApiError(400, 'Send one file in the field "file".');
          }
          file = {bytes: await part.toBuffer(), fileName: part.filename ?? ''};
        } else if (typeof part.value === 'string') {
          fields[part.fieldname] = part.value;
        }
      }
    } catch (error) {
      if (error instanceof ApiError) throw error;
      const code = (error as {code?: string}).code;
      if (code === 'FST_REQ_FILE_TOO_LARGE') throw new ApiError(413, FILE_TOO_LARGE);
      if (code === 'FST_FILES_LIMIT') throw new ApiError(400, 'Send one file in the field "file".');
      throw new ApiError(400, 'The form could not be read.');
    }
    if (!file) throw new ApiError(400, 'Send the file as a form with the field "file".');
    return {fields, ...file};
  }

  /** Appliances the model reads from JPEG pages or a photo. */
  async function readImages(images: {bytes: Buffer; mime: string}[], signal: AbortSignal): Promise<ImportedAppliance[]> {
    if (!vision) throw new ApiError(503, NEEDS_READER);
    const out: ImportedAppliance[] = [];
    for (const image of images) {
      try {
        const rows = await visionAnswerRows(vision, APPLIANCE_PROMPT, image.bytes, image.mime, signal);
        for (const row of rows) {
          const appliance = modelAppliance(row);
          if (appliance) out.push(appliance);
        }
      } catch (error) {
        if (error instanceof VisionUnavailable) throw new ApiError(503, IMPORT_BUSY);
        throw error;
      }
    }
    return out;
  }

  /** A PDF's text laid out as on the page; a PDF of page images goes to the photo reader. */
  async function readPdf(bytes: Buffer, signal: AbortSignal): Promise<ImportedAppliance[]> {
    type Pages = {text: string} | {images: {bytes: Buffer; mime: string}[]};
    const pages = await withScratch(scratch, async (dir): Promise<Pages> => {
      const file = join(dir, 'list.pdf');
      await writeFile(file, bytes, {mode: 0o600});
      let text: string;
      try {
        text = (await run('pdftotext', ['-layout', '-enc', 'UTF-8', '-l', '200', file, '-'], PDF_TEXT_MS, PDF_TEXT_MAX_BYTES)).toString('utf8');
      } catch {
        throw new ApiError(422, PDF_UNREADABLE);
      }
      if (text.replace(/\s/g, '') !== '') return {text};
      if (!vision) throw new ApiError(503, NEEDS_READER);
      try {
        await run('pdftoppm', ['-jpeg', '-r', '150', '-l', String(PDF_IMAGE_PAGES), file, join(dir, 'page')], PDF_PAGE_MS, 1024 * 1024);
      } catch {
        throw new ApiError(422, PDF_UNREADABLE);
      }
      const names = (await readdir(dir)).filter((n) => n.startsWith('page') && n.endsWith('.jpg')).sort();
      return {images: await Promise.all(names.map(async (n) => ({bytes: await readFile(join(dir, n)), mime: 'image/jpeg'})))};
    });
    return 'text' in pages ? readLaidOutText(pages.text) : readImages(pages.images, signal);
  }

  // ---- preview: read the file, keep what it found under a token --------------------------

  app.post('/api/pat-import/preview', {bodyLimit: IMPORT_MAX_BYTES + MULTIPART_OVERHEAD, onRequest: bearerBeforeBody(tokens)}, async (request) => {
    const ctx = await member(request);
    const upload = await receive(request);
    const {report_id: reportId, table_id: tableId} = parseWith(previewFields, upload.fields);
    const table = await changeableReport(ctx, reportId, async (_tx, report) => tableOf(report, tableId));
    if (upload.bytes.byteLength === 0) throw new ApiError(400, FILE_EMPTY);
    const kind = checkedKind(upload.fileName, upload.bytes);
    if (!table) throw new ApiError(409, TABLE_NOT_ON_SERVER);

    const running = reading.get(ctx.sub) ?? 0;
    if (running >= READS_PER_MEMBER) throw new ApiError(503, IMPORT_BUSY);
    reading.set(ctx.sub, running + 1);
    const abort = new AbortController();
    const stop = () => abort.abort();
    request.raw.once('close', stop);
    let found: ImportedAppliance[];
    try {
      if (kind.text !== undefined) {
        try {
          found = readTextTable(kind.text, kind.ext);
        } catch (error) {
          if (error instanceof ImportReadError) throw new ApiError(422, NO_ROWS);
          throw error;
        }
      } else if (kind.ext === 'pdf') {
        found = await readPdf(upload.bytes, abort.signal);
      } else {
        found = await readImages([{bytes: upload.bytes, mime: imageTypeOf(upload.bytes)!}], abort.signal);
      }
    } finally {
      request.raw.off('close', stop);
      const left = (reading.get(ctx.sub) ?? 1) - 1;
      if (left > 0) reading.set(ctx.sub, left);
      else reading.delete(ctx.sub);
    }
    if (found.length === 0) throw new ApiError(422, NO_ROWS);
    if (found.length > MAX_IMPORTED_APPLIANCES) throw new ApiError(422, TOO_MANY_ROWS);

    const token = randomBytes(32).toString('base64url');
    await sql`DELETE FROM kelvanor_private.pat_import_previews WHERE "expiresAt" < now() - interval '1 day'`;
    await sql`INSERT INTO kelvanor_private.pat_import_previews ("tokenHash", "companyId", "memberId", "reportId", "tableId", "rows", "expiresAt")
              VALUES (${hashOf(token)}, ${ctx.companyId}, ${ctx.sub}, ${reportId}, ${tableId}, ${sql.json(found as never)},
                      now() + make_interval(mins => ${PREVIEW_MINUTES}))`;
    return {token, assetCount: newAppliances(table.rows, found).length};
  });

  // ---- confirm: append the appliances still new, once ------------------------------------

  app.post('/api/pat-import/confirm', {bodyLimit: 16 * 1024, onRequest: bearerBeforeBody(tokens)}, async (request) => {
    const ctx = await member(request);
    const {report_id: reportId, table_id: tableId, token} = parseWith(confirmBody, request.body);
    return changeableReport(ctx, reportId, async (tx, report): Promise<ConfirmAnswer> => {
      const [preview] = await tx<
        {companyId: string; memberId: string; reportId: string; tableId: string; rows: ImportedAppliance[]; answer: ConfirmAnswer | null; live: boolean}[]
      >`
        SELECT "companyId", "memberId", "reportId", "tableId", "rows", "answer", "expiresAt" > now() AS "live"
        FROM kelvanor_private.pat_import_previews WHERE "tokenHash" = ${hashOf(token)} FOR UPDATE`;
      const mine =
        preview && preview.companyId === ctx.companyId && preview.memberId === ctx.sub && preview.reportId === reportId && preview.tableId === tableId;
      if (!mine) throw new ApiError(409, IMPORT_EXPIRED);
      if (preview.answer) return preview.answer;
      if (!preview.live) throw new ApiError(409, IMPORT_EXPIRED);
      const tables = normalizeApplianceTables(report as never);
      const table = tables.find((t) => t.id === tableId);
      if (!table) throw new ApiError(409, TABLE_NOT_ON_SERVER);
      const added: PATApplianceRow[] = newAppliances(table.rows, preview.rows).map((appliance) => ({id: randomUUID(), ...appliance, importedFromPAT: true}));
      let answer: ConfirmAnswer = {rows: table.rows, updatedAt: typeof report.updatedAt === 'string' ? report.updatedAt : null, added: 0};
      if (added.length > 0) {
        const rows = [...table.rows, ...added];
        const updatedAt = new Date().toISOString();
        const next = tables.map((t) => (t.id === tableId ? {...t, rows} : t));
        await tx`UPDATE "pat_testing_reports"
                 SET "appliance_schedule_tables" = ${tx.json(next as never)}, "appliance_schedule" = ${tx.json(rows as never)}, "updatedAt" = ${updatedAt}
                 WHERE "id" = ${reportId}`;
        answer = {rows, updatedAt, added: added.length};
      }
      await tx`UPDATE kelvanor_private.pat_import_previews SET "answer" = ${tx.json(answer as never)} WHERE "tokenHash" = ${hashOf(token)}`;
      return answer;
    });
  });

  // ---- tester exports kept for format support ---------------------------------------------

  app.post('/api/assets/upload-pat-test-file', {bodyLimit: IMPORT_MAX_BYTES + MULTIPART_OVERHEAD, onRequest: bearerBeforeBody(tokens)}, async (request) => {
    const ctx = await member(request);
    const upload = await receive(request);
    const fields = parseWith(uploadFields, upload.fields);
    await changeableReport(ctx, fields.report_id, async () => undefined);
    if (upload.bytes.byteLength === 0) throw new ApiError(400, FILE_EMPTY);
    // The member's name for the file is shown back to them, nothing more: never a path, never an argument.
    const fileName = displayName(upload.fileName);
    const machineType = fields.machine_type.trim() || DEFAULT_MACHINE_TYPE;
    const testInstrument = {
      manufacturer: fields.instrument_manufacturer.trim(),
      model: fields.instrument_model.trim(),
      serialNo: fields.instrument_serial_no.trim(),
      instrumentType: machineType,
    };
    const dir = join(testFiles, ctx.companyId);
    await mkdir(dir, {recursive: true, mode: 0o700});
    const objectKey = randomBytes(18).toString('base64url');
    await writeFile(join(dir, objectKey), upload.bytes, {mode: 0o600, flag: 'wx'});
    const fileId = randomUUID();
    try {
      const [row] = await sql<{uploadedAt: Date}[]>`
        INSERT INTO kelvanor_private.pat_test_files ("id", "companyId", "reportId", "memberId", "objectKey", "fileName", "size", "machineType", "testInstrument")
        VALUES (${fileId}, ${ctx.companyId}, ${fields.report_id}, ${ctx.sub}, ${objectKey}, ${fileName}, ${upload.bytes.byteLength}, ${machineType},
                ${sql.json(testInstrument)})
        RETURNING "uploadedAt"`;
      return {id: fileId, fileName, size: upload.bytes.byteLength, uploadedAt: row!.uploadedAt.toISOString(), machineType, testInstrument};
    } catch (error) {
      await rm(join(dir, objectKey), {force: true});
      throw error;
    }
  });
}
