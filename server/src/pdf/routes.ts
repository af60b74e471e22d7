import type {FastifyError, FastifyPluginAsync, FastifyReply, FastifyRequest} from 'fastify';
import {z} from 'zod';
import type {AccessClaims, TokenService} from '../auth/tokens.ts';
import {liveBearerClaims} from '../auth/liveSessions.ts';
import type {ServerConfig} from '../config/config.ts';
import type {Sql} from '../db/pool.ts';
import {ApiError, INTERNAL_ERROR_DETAIL} from '../http/errors.ts';
import {loadIssuedImage} from './assets.ts';
import {isObject, objectAt, type CompanyDetails, type FormContext, type JsonObject} from './forms/common.ts';
import {detailsOf} from './forms/generic.ts';
import {headingCompany, withContractorBlock, withOneRegistrationNumber} from './forms/contractor.ts';
import {buildLayout, type LayoutTask} from './layoutThread.ts';
import {LayoutThreads} from './layoutThreads.ts';
import {tooLargeImage} from './omitImages.ts';
import {PdfBusyError, PdfLayoutError, poolSettings, RenderPool} from './pool.ts';
import type {Owner} from '../http/fairQueue.ts';

export const PDF_BUSY = 'The PDF service is busy. Please try again.';
export const UNKNOWN_TYPE = 'Unknown certificate type.';
export const INVALID_PAYLOAD = 'The print payload is not valid.';
export const TOO_LARGE = 'The certificate is too large to print.';
const MAX_PAYLOAD_BYTES = 10 * 1024 * 1024;

/**
 * What one print may hold, per kind: bytes of the payload and rows (entries of its
 * lists, counted through the whole payload). A real certificate stays far below
 * (a large EICR of 10 boards of 60 circuits is about 1 MB and 3,000 rows); a
 * payload beyond them would only hold a render worker for minutes.
 */
const PRINT_LIMITS: Record<string, {bytes: number; rows: number}> = {
  EICR: {bytes: 8 * 1024 * 1024, rows: 40_000},
  EIC: {bytes: 8 * 1024 * 1024, rows: 40_000},
  COC: {bytes: 8 * 1024 * 1024, rows: 40_000},
  PATTesting: {bytes: 8 * 1024 * 1024, rows: 40_000},
  ELTest: {bytes: 4 * 1024 * 1024, rows: 20_000},
  ELInstall: {bytes: 4 * 1024 * 1024, rows: 20_000},
  ELLogbookVisit: {bytes: 4 * 1024 * 1024, rows: 20_000},
};
const OTHER_KINDS_LIMIT = {bytes: 2 * 1024 * 1024, rows: 10_000};

/** Entries of every list in a JSON value, stopping once past `limit`. */
function rowsOf(value: unknown, limit: number): number {
  let rows = 0;
  const stack: unknown[] = [value];
  while (stack.length && rows <= limit) {
    const next = stack.pop();
    if (Array.isArray(next)) {
      rows += next.length;
      for (const item of next) if (item !== null && typeof item === 'object') stack.push(item);
    } else if (next !== null && typeof next === 'object') {
      for (const item of Object.values(next)) if (item !== null && typeof item === 'object') stack.push(item);
    }
  }
  return rows;
}
/** Where each certificate kind's report rows live (the client lookup reads them). */
const REPORT_TABLES: Record<string, string> = {
  EICR: 'eicr_reports',
  EIC: 'eic_reports',
  COC: 'eic_reports',
  MinorWorks: 'minor_works_reports',
  DangerNotice: 'danger_notice_reports',
  SolarArrayTest: 'solar_array_test_reports',
  FireAlarm: 'fire_alarm_reports',
  EVCharger: 'ev_charger_reports',
  PATTesting: 'pat_testing_reports',
  ELInstall: 'el_install_reports',
  ELTest: 'el_test_reports',
  VentilationTest: 'ventilation_test_reports',
  ELLogbookVisit: 'el_logbook_reports',
};

const DETAILS_KEY: Record<string, string> = {EICR: 'eicrDetails', EIC: 'eicDetails', COC: 'cocDetails'};

const envelope = z.looseObject({
  type: z.string(),
  certificateRevision: z.enum(['AM3', 'AM4']).optional(),
  whiteLabel: z.boolean().optional(),
});

const labelBody = z.object({
  type: z.string(),
  serialNumber: z.string().max(200),
  reportId: z.string().max(200),
  includeClientLogo: z.boolean(),
  schedules: z.array(z.unknown()).max(500),
});

/**
 * The signature blocks of each layout, by the payload path the forms look them up under,
 * with the column and path the stored EICR keeps the same block under.
 */
const SIGNATURE_BLOCKS: [path: string, nameKey: string, column: string, stored: string][] = [
  ['part4.declaration', 'inspectorName', 'part4_details', 'declaration'],
  ['part4.review', 'reviewerName', 'part4_details', 'review'],
  ['part9.scheduleOfItemsInspected.scheduleSignatory', 'name', 'part9_inspection_schedule', 'scheduleOfItemsInspected.scheduleSignatory'],
  ['part11b_summary.testedBy', 'name', 'part11b_test_summary', 'testedBy'],
];

interface Options {
  sql: Sql;
  tokens: TokenService;
  config: ServerConfig;
  /** Tests pass a pool of their own (a short deadline, one worker). */
  pool?: RenderPool;
}

interface CompanyRow extends CompanyDetails {
  logoUrl: string | null;
}

interface ClientRow {
  logoUrl: string | null;
  whiteLabel: boolean | null;
  showLogoOnCircuitLabels: boolean | null;
}

/** The report's client, only when the report belongs to the asking company. */
async function clientOf(sql: Sql, companyId: string, type: string, reportId: unknown): Promise<ClientRow | null> {
  const table = REPORT_TABLES[type];
  if (!table || typeof reportId !== 'string' || reportId === '') return null;
  const rows = await sql<ClientRow[]>`
    SELECT c."logoUrl", c."whiteLabel", c."showLogoOnCircuitLabels"
    FROM ${sql(table)} r
    JOIN "client" c ON c."id" = r."clientId"
    JOIN "user" owner ON owner."id" = c."ownerId" AND owner."companyId" = ${companyId}
    WHERE r."id" = ${reportId} AND r."companyId" = ${companyId}`;
  return rows[0] ?? null;
}

/** Who the company's stored EICR records as having signed each block, by payload path. */
async function storedSigners(sql: Sql, companyId: string, type: string, reportId: unknown): Promise<Map<string, string>> {
  const signers = new Map<string, string>();
  if (type !== 'EICR' || typeof reportId !== 'string' || reportId === '') return signers;
  const [report] = await sql<Record<string, unknown>[]>`
    SELECT "part4_details", "part9_inspection_schedule", "part11b_test_summary"
    FROM "eicr_reports" WHERE "id" = ${reportId} AND "companyId" = ${companyId}`;
  if (!report) return signers;
  for (const [path, , column, stored] of SIGNATURE_BLOCKS) {
    const value = isObject(report[column]) ? objectAt(report[column] as JsonObject, ...stored.split('.')).signerUserId : undefined;
    if (typeof value === 'string' && value !== '') signers.set(path, value);
  }
  return signers;
}

/**
 * The stored signature images to print: a member's image goes only into a block that
 * member signed in their own name, and only while the block still carries their name.
 * The payload is the caller's own text, so its signer id counts only where the
 * company's stored report records the same signer for that block: a payload naming a
 * colleague cannot print the colleague's signature. A typed name prints as text.
 */
async function signatures(sql: Sql, config: ServerConfig, companyId: string, payload: JsonObject, log: FastifyRequest['log']): Promise<Map<string, Buffer>> {
  const signed = SIGNATURE_BLOCKS.map(([path, nameKey]) => {
    const block = objectAt(payload, ...path.split('.'));
    const id = typeof block.signerUserId === 'string' ? block.signerUserId : '';
    const name = typeof block[nameKey] === 'string' ? (block[nameKey] as string).trim() : '';
    return {path, id, name};
  }).filter((b) => b.id !== '' && b.name !== '');
  const found = new Map<string, Buffer>();
  if (signed.length === 0) return found;
  const recorded = await storedSigners(sql, companyId, String(payload.type), detailsOf(payload).reportId);
  const confirmed = signed.filter((b) => recorded.get(b.path) === b.id);
  if (confirmed.length === 0) return found;
  const members = await sql<{id: string; name: string | null; signatureUrl: string | null}[]>`
    SELECT "id", "name", "signatureUrl" FROM "user"
    WHERE "companyId" = ${companyId} AND "id" = ANY(${[...new Set(confirmed.map((b) => b.id))]}::text[])`;
  for (const {path, id, name} of confirmed) {
    const member = members.find((m) => m.id === id);
    if (!member || (member.name ?? '').trim().toLocaleLowerCase('en-GB') !== name.toLocaleLowerCase('en-GB')) continue;
    const image = await loadIssuedImage(config.dataDir, companyId, member.signatureUrl, log);
    if (image) found.set(path, image);
  }
  return found;
}

/**
 * What laying out a certificate takes, from its print payload with what the server adds
 * from the company's own records: profile, logo, signatures and the client's white label.
 */
export async function certificateTask(
  sql: Sql,
  config: ServerConfig,
  companyId: string,
  payload: JsonObject,
  askedWhiteLabel: boolean,
  log: FastifyRequest['log'],
): Promise<LayoutTask> {
  const type = payload.type as string;
  const [company] = companyId
    ? await sql<CompanyRow[]>`
        SELECT "companyName", "tradingTitle", "address", "postcode", "contactInfo", "schemeName",
               "registrationNumber", "branchNo", "logoUrl"
        FROM "company_profile" WHERE "id" = ${companyId}`
    : [];
  const client = companyId ? await clientOf(sql, companyId, type, detailsOf(payload).reportId) : null;
  const whiteLabel = askedWhiteLabel || client?.whiteLabel === true;
  const eicKind = type === 'EIC' || type === 'COC';
  const context: FormContext = {
    company: DETAILS_KEY[type] ? headingCompany(payload, DETAILS_KEY[type], company ?? null) : (company ?? null),
    whiteLabel,
    logo: whiteLabel || !company ? null : await loadIssuedImage(config.dataDir, companyId, company.logoUrl, log),
    signatures: companyId ? await signatures(sql, config, companyId, payload, log) : new Map(),
  };
  if (type === 'EICR') return {form: 'eicr', payload: withOneRegistrationNumber(payload), context, omit: []};
  const prepared = withOneRegistrationNumber(eicKind ? withContractorBlock(payload, DETAILS_KEY[type]!, company ?? null) : payload);
  if (type === 'ELLogbookVisit') return {form: 'elLogbookVisit', payload: prepared, context, omit: []};
  return {form: eicKind ? 'eic' : 'generic', payload: prepared, context, omit: []};
}

/** The layout of a certificate from its print payload (see `certificateTask`). */
export async function certificateLayout(
  sql: Sql,
  config: ServerConfig,
  companyId: string,
  payload: JsonObject,
  askedWhiteLabel: boolean,
  log: FastifyRequest['log'],
): Promise<unknown> {
  return buildLayout(await certificateTask(sql, config, companyId, payload, askedWhiteLabel, log));
}

const claimsOf = new WeakMap<FastifyRequest, AccessClaims>();

export const pdfRoutes: FastifyPluginAsync<Options> = async (app, {sql, tokens, config, pool: given}) => {
  // Warm before the server listens: registration runs before listen.
  const pool = given ?? new RenderPool(poolSettings());
  if (!given) {
    pool.start();
    app.addHook('onClose', () => pool.close());
  }
  const threads = new LayoutThreads(poolSettings().workers);
  // A listening server has a thread ready for its first print; tests that only inject requests start none ahead.
  app.addHook('onListen', async () => threads.warm());
  app.addHook('onClose', () => threads.close());

  async function authenticate(request: FastifyRequest): Promise<void> {
    // A token whose session has ended prints nothing, as for every route that acts for a member.
    const claims = await liveBearerClaims(request, tokens, sql);
    if (!claims) throw new ApiError(401, 'Not authenticated');
    claimsOf.set(request, claims);
  }

  function refuse(error: FastifyError | ApiError, request: FastifyRequest, reply: FastifyReply) {
    if (error instanceof ApiError) return reply.code(error.status).send({detail: error.detail});
    if (error.code === 'FST_ERR_CTP_BODY_TOO_LARGE') return reply.code(413).send({detail: TOO_LARGE});
    const status = error.statusCode ?? 500;
    if (status >= 400 && status < 500) return reply.code(400).send({detail: INVALID_PAYLOAD});
    request.log.error({err: error}, '[Pdf] the PDF could not be made');
    return reply.code(500).send({detail: INTERNAL_ERROR_DETAIL});
  }

  /**
   * Lays the task out (in a layout thread, when its turn at a worker comes) and renders it. An image
   * the renderer refuses as too large is left out and the certificate printed without it, saying so.
   */
  async function render(task: LayoutTask, owner: Owner, request: FastifyRequest, reply: FastifyReply) {
    let pdf: Buffer | undefined;
    const omit: string[] = [];
    while (!pdf) {
      try {
        pdf = await pool.render(() => threads.run({...task, omit}), owner);
      } catch (error) {
        if (error instanceof PdfBusyError) throw new ApiError(503, PDF_BUSY);
        const image = error instanceof PdfLayoutError ? tooLargeImage(error.message) : null;
        if (image === null || omit.includes(image)) throw error;
        request.log.warn({image}, '[Pdf] image left out: its header declares more pixels than the renderer decodes');
        omit.push(image);
      }
    }
    request.log.info({bytes: pdf.length}, '[Pdf] rendered');
    return reply.code(200).header('Content-Type', 'application/pdf').header('Cache-Control', 'no-store').send(pdf);
  }

  const ownerOf = (claims: AccessClaims): Owner => ({companyId: claims.companyId ?? `member:${claims.sub}`, memberId: claims.sub});

  app.post(
    '/api/convert-to-pdf',
    // eslint-disable-next-line @typescript-eslint/no-misused-promises -- Fastify waits on the reply a route error handler returns; only the option's type says void
    {bodyLimit: MAX_PAYLOAD_BYTES, onRequest: authenticate, errorHandler: refuse},
    async (request, reply) => {
      const claims = claimsOf.get(request)!;
      if (!isObject(request.body)) throw new ApiError(400, INVALID_PAYLOAD);
      const parsed = envelope.safeParse(request.body);
      if (typeof (request.body as JsonObject).type === 'string' && !REPORT_TABLES[(request.body as JsonObject).type as string]) {
        throw new ApiError(400, UNKNOWN_TYPE);
      }
      if (!parsed.success) throw new ApiError(400, INVALID_PAYLOAD);
      const payload = request.body as JsonObject;
      const detailsKey = DETAILS_KEY[parsed.data.type] ?? 'details';
      if (payload[detailsKey] !== undefined && !isObject(payload[detailsKey])) throw new ApiError(400, INVALID_PAYLOAD);
      const limit = PRINT_LIMITS[parsed.data.type] ?? OTHER_KINDS_LIMIT;
      if (Number(request.headers['content-length'] ?? 0) > limit.bytes || rowsOf(payload, limit.rows) > limit.rows) {
        throw new ApiError(413, TOO_LARGE);
      }

      const task = await certificateTask(sql, config, claims.companyId ?? '', payload, parsed.data.whiteLabel === true, request.log);
      return render(task, ownerOf(claims), request, reply);
    },
  );

  app.post(
    '/api/circuit-label-pdf',
    // eslint-disable-next-line @typescript-eslint/no-misused-promises -- Fastify waits on the reply a route error handler returns; only the option's type says void
    {bodyLimit: MAX_PAYLOAD_BYTES, onRequest: authenticate, errorHandler: refuse},
    async (request, reply) => {
      const claims = claimsOf.get(request)!;
      const parsed = labelBody.safeParse(request.body);
      if (!parsed.success) throw new ApiError(400, INVALID_PAYLOAD);
      const body = parsed.data;
      if (body.type !== 'EICR' && body.type !== 'EIC') throw new ApiError(400, UNKNOWN_TYPE);
      const companyId = claims.companyId ?? '';
      let logo: Buffer | null = null;
      if (body.includeClientLogo && companyId) {
        const client = await clientOf(sql, companyId, body.type, body.reportId);
        if (client?.logoUrl) logo = await loadIssuedImage(config.dataDir, companyId, client.logoUrl, request.log);
      }
      if (rowsOf(body.schedules, OTHER_KINDS_LIMIT.rows) > OTHER_KINDS_LIMIT.rows) throw new ApiError(413, TOO_LARGE);
      const labels = {type: body.type as 'EICR' | 'EIC', serialNumber: body.serialNumber, schedules: body.schedules};
      return render({form: 'labels', request: labels, logo, omit: []}, ownerOf(claims), request, reply);
    },
  );
};
