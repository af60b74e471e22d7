import {mkdir, rm, writeFile} from 'node:fs/promises';
import multipart from '@fastify/multipart';
import type {FastifyInstance, FastifyRequest} from 'fastify';
import {INTAKE_REVISION, intakeContextSchema, type IntakeContext} from '../../../web/ai/intake/schemas.ts';
import type {AM4CertificateType} from '../../../web/ai/intake/catalogue.ts';
import type {TokenService} from '../auth/tokens.ts';
import type {Sql} from '../db/pool.ts';
import {ApiError} from '../http/errors.ts';
import {requireMember, type Member} from '../accounts/member.ts';
import {imageTypeOf} from '../accounts/assetStore.ts';
import {audioContainerOf, type AudioContainer} from '../ai/transcriber.ts';
import {IntakeRunner, JOB_RUNNING, jobRecord, type IntakeJobRow} from '../intake/jobs.ts';
import type {IntakeReportTable} from '../intake/apply.ts';
import type {IntakeInputKind} from '../intake/provider.ts';

// The Pilotra job endpoints. A start is answered as soon as the job is
// stored; the reading runs afterwards in the runner. Every refusal is a
// {detail} answer; a status request never tells whether a report exists.

export const INTAKE_MAX_BYTES = 20 * 1024 * 1024;
export const BAD_START = 'Send the report id, the AM4 revision and a valid context.';
export const REPORT_NOT_FOUND = 'Report not found.';
export const NO_PERMISSION = 'You do not have permission to change this report.';
export const REPORT_LOCKED = 'This report is locked.';
export const NOT_AM4 = 'This report is not an AM4 report.';
export const FILE_TOO_LARGE = 'Choose a file smaller than 20 MB.';
export const WRONG_TYPE = 'Choose a PDF, JPG, PNG, WebP, or audio file.';
export const NO_TRANSCRIPTION = 'Voice transcription is not configured on this server.';
export const NO_VISION = 'Reading photos needs a vision model, which is not configured on this server.';
export const JOB_NOT_FOUND = 'Pilotra job not found.';

const MAX_TEXT_CHARS = 20_000;

export interface IntakeRouteOptions {
  sql: Sql;
  tokens: TokenService;
  runner: IntakeRunner;
  /** Whether voice inputs can be transcribed and photos read on this server. */
  canTranscribe: boolean;
  canReadPhotos: boolean;
}

interface ReportRow {
  id: string;
  companyId: string;
  assigneeId: string | null;
  lockReferenceNumber: string | null;
  certificateRevision: string | null;
  certificateType?: string | null;
}

/** The input's kind from its bytes; the client's name and type are never trusted. */
export function inputKindOf(bytes: Buffer): {kind: IntakeInputKind; container?: AudioContainer | 'other'} | null {
  if (bytes.subarray(0, 5).toString('latin1') === '%PDF-') return {kind: 'pdf'};
  if (imageTypeOf(bytes)) return {kind: 'image'};
  const container = audioContainerOf(bytes);
  if (container) return {kind: 'audio', container};
  const head = bytes.subarray(0, 12).toString('latin1');
  const isWav = head.startsWith('RIFF') && head.slice(8, 12) === 'WAVE';
  const isOgg = head.startsWith('OggS');
  const isMp3 = head.startsWith('ID3') || (bytes[0] === 0xff && ((bytes[1] ?? 0) & 0xe0) === 0xe0);
  if (isWav || isOgg || isMp3) return {kind: 'audio', container: 'other'};
  return null;
}

const tableFor = (type: string | undefined): IntakeReportTable => (type === 'EIC' || type === 'COC' ? 'eic_reports' : 'eicr_reports');

async function reportFor(sql: Sql, table: IntakeReportTable, id: string): Promise<ReportRow | undefined> {
  const rows =
    table === 'eicr_reports'
      ? await sql<ReportRow[]>`SELECT "id", "companyId", "assigneeId", "lockReferenceNumber", "certificateRevision" FROM "eicr_reports" WHERE "id" = ${id}`
      : await sql<
          ReportRow[]
        >`SELECT "id", "companyId", "assigneeId", "lockReferenceNumber", "certificateRevision", "certificateType" FROM "eic_reports" WHERE "id" = ${id}`;
  return rows[0];
}

/** The report when the member may read it: their company's, and for a contractor only one assigned to them. */
function readable(member: Member, report: ReportRow | undefined): report is ReportRow {
  if (!report || report.companyId !== member.account.companyId) return false;
  if (member.account.role === 'contractor' && report.assigneeId !== member.account.id) return false;
  return true;
}

const mayChange = (member: Member) => !!member.account.role && member.account.role !== 'office_staff';

function typeOf(table: IntakeReportTable, report: ReportRow): AM4CertificateType {
  if (table === 'eicr_reports') return 'EICR';
  return report.certificateType === 'COC' ? 'COC' : 'EIC';
}

interface StartForm {
  fields: Record<string, string>;
  file: {bytes: Buffer; name: string} | null;
}

async function readForm(request: FastifyRequest): Promise<StartForm> {
  if (!request.isMultipart()) throw new ApiError(422, BAD_START);
  const fields: Record<string, string> = {};
  let file: StartForm['file'] = null;
  try {
    for await (const part of request.parts()) {
      if (part.type === 'file') {
        const bytes = await part.toBuffer();
        if (part.fieldname === 'file' && !file) file = {bytes, name: part.filename || 'Upload'};
      } else if (typeof part.value === 'string') {
        fields[part.fieldname] = part.value;
      }
    }
  } catch (error) {
    const code = (error as {code?: string}).code;
    if (code === 'FST_REQ_FILE_TOO_LARGE') throw new ApiError(413, FILE_TOO_LARGE);
    throw new ApiError(422, BAD_START);
  }
  return {fields, file};
}

export async function eicrIntakeRoutes(app: FastifyInstance, opts: IntakeRouteOptions): Promise<void> {
  const {sql, tokens, runner} = opts;
  await app.register(multipart, {limits: {files: 1, fileSize: INTAKE_MAX_BYTES, fields: 8, fieldSize: 256 * 1024, parts: 10}});

  app.post('/api/eicr-intake/jobs', {bodyLimit: INTAKE_MAX_BYTES + 1024 * 1024}, async (request) => {
    const member = await requireMember(request, tokens, sql);
    const {fields, file} = await readForm(request);
    let context: IntakeContext;
    try {
      const parsed = intakeContextSchema.safeParse(JSON.parse(fields.context ?? ''));
      if (!parsed.success) throw new Error('context');
      context = parsed.data;
    } catch {
      throw new ApiError(422, BAD_START);
    }
    const reportId = (fields.reportId ?? '').trim();
    const text = fields.text ?? '';
    if (!reportId || reportId.length > 200 || fields.revision !== INTAKE_REVISION || text.length > MAX_TEXT_CHARS) throw new ApiError(422, BAD_START);
    if (!file && !text.trim()) throw new ApiError(422, BAD_START);

    const table = tableFor(context.certificateType);
    const report = await reportFor(sql, table, reportId);
    if (!readable(member, report)) throw new ApiError(404, REPORT_NOT_FOUND);
    const type = typeOf(table, report);
    if (context.certificateType && context.certificateType !== type) throw new ApiError(404, REPORT_NOT_FOUND);
    if (!mayChange(member)) throw new ApiError(403, NO_PERMISSION);
    if (report.lockReferenceNumber) throw new ApiError(409, REPORT_LOCKED);
    if (report.certificateRevision !== INTAKE_REVISION) throw new ApiError(409, NOT_AM4);

    let kind: IntakeInputKind = 'text';
    let container: AudioContainer | 'other' | undefined;
    if (file) {
      if (file.bytes.length > INTAKE_MAX_BYTES) throw new ApiError(413, FILE_TOO_LARGE);
      const found = inputKindOf(file.bytes);
      if (!found) throw new ApiError(415, WRONG_TYPE);
      kind = found.kind;
      container = found.container;
      if (kind === 'audio' && !opts.canTranscribe) throw new ApiError(503, NO_TRANSCRIPTION);
      if (kind === 'image' && !opts.canReadPhotos) throw new ApiError(503, NO_VISION);
    }

    const created = await runner.create({
      reportId,
      reportTable: table,
      certificateType: type,
      companyId: member.account.companyId,
      memberId: member.account.id,
      inputName: (file?.name ?? 'Voice command').slice(0, 200),
      inputKind: kind,
      inputText: kind === 'text' ? text : '',
      context,
      replaceExisting: fields.replaceExisting === 'true',
    });
    if (!created) throw new ApiError(409, JOB_RUNNING);
    if (file) {
      try {
        await mkdir(runner.folder, {recursive: true, mode: 0o700});
        await writeFile(runner.fileOf(created.id), file.bytes, {mode: 0o600});
      } catch (error) {
        await rm(runner.fileOf(created.id), {force: true});
        await sql`DELETE FROM kelvanor_private.intake_jobs WHERE "id" = ${created.id}`;
        throw error;
      }
    }
    runner.enqueue(created.id, container);
    return {job: jobRecord(created)};
  });

  const jobQuery = (request: FastifyRequest) => {
    const query = request.query as {reportId?: unknown; certificateType?: unknown};
    const reportId = typeof query.reportId === 'string' ? query.reportId : '';
    const certificateType = typeof query.certificateType === 'string' ? query.certificateType : undefined;
    return {reportId, table: tableFor(certificateType)};
  };

  app.get('/api/eicr-intake/jobs', async (request) => {
    const member = await requireMember(request, tokens, sql);
    const {reportId, table} = jobQuery(request);
    if (!reportId) return {job: null};
    if (!readable(member, await reportFor(sql, table, reportId))) return {job: null};
    const [row] = await sql<IntakeJobRow[]>`
      SELECT * FROM kelvanor_private.intake_jobs WHERE "reportId" = ${reportId} AND "reportTable" = ${table}
      ORDER BY "createdAt" DESC, "id" DESC LIMIT 1`;
    return {job: row ? jobRecord(row) : null};
  });

  app.post('/api/eicr-intake/jobs/:id/cancel', async (request) => {
    const member = await requireMember(request, tokens, sql);
    const {id} = request.params as {id: string};
    const {reportId, table} = jobQuery(request);
    const report = reportId ? await reportFor(sql, table, reportId) : undefined;
    if (!readable(member, report) || !mayChange(member)) throw new ApiError(404, JOB_NOT_FOUND);
    const [owned] = await sql<{id: string}[]>`
      SELECT "id" FROM kelvanor_private.intake_jobs WHERE "id" = ${id} AND "reportId" = ${reportId} AND "reportTable" = ${table}`;
    if (!owned) throw new ApiError(404, JOB_NOT_FOUND);
    const row = await runner.cancel(id);
    if (!row) throw new ApiError(404, JOB_NOT_FOUND);
    return {job: jobRecord(row)};
  });
}
