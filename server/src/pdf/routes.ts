import type {FastifyError, FastifyPluginAsync, FastifyReply, FastifyRequest} from 'fastify';
import {z} from 'zod';
import type {AccessClaims, TokenService} from '../auth/tokens.ts';
import {liveBearerClaims} from '../auth/liveSessions.ts';
import type {ServerConfig} from '../config/config.ts';
import type {Sql} from '../db/pool.ts';
import {ApiError, INTERNAL_ERROR_DETAIL} from '../http/errors.ts';
import {loadIssuedImage} from './assets.ts';
import {isObject, objectAt, type CompanyDetails, type FormContext, type JsonObject} from './forms/common.ts';
import {buildLayout, type LayoutTask} from './layoutThread.ts';
import {LayoutThreads} from './layoutThreads.ts';
import {tooLargeImage} from './omitImages.ts';
import {PdfBusyError, PdfLayoutError, poolSettings, RenderPool} from './pool.ts';
import type {Owner} from '../http/fairQueue.ts';
import {
  INVALID_PAYLOAD,
  inspectPayloadBytes,
  payloadSummary,
  OTHER_KINDS_LIMIT,
  REPORT_TABLES,
  rowsOf,
  signatureBlocksOf,
  TOO_LARGE,
  UNKNOWN_TYPE,
  type PayloadSummary,
  type SignedBlock,
} from './printPayload.ts';

export {INVALID_PAYLOAD, TOO_LARGE, UNKNOWN_TYPE};

export const PDF_BUSY = 'The PDF service is busy. Please try again.';
const MAX_PAYLOAD_BYTES = 10 * 1024 * 1024;
// Payloads up to this size are parsed where they arrive: a thread's round trip would cost them more.
const INLINE_CHECK_BYTES = 256 * 1024;

const labelBody = z.object({
  type: z.string(),
  serialNumber: z.string().max(200),
  reportId: z.string().max(200),
  includeClientLogo: z.boolean(),
  schedules: z.array(z.unknown()).max(500),
});

interface Options {
  sql: Sql;
  tokens: TokenService;
  config: ServerConfig;
  /** Tests pass a pool of their own (a short deadline, one worker). */
  pool?: RenderPool;
  /** The server becomes ready only once a layout thread has loaded the forms. */
  warm?: boolean;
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

/** Who the company's stored report records as having signed each of the kind's blocks, by block id. */
async function storedSigners(sql: Sql, companyId: string, type: string, reportId: unknown): Promise<Map<string, string>> {
  const signers = new Map<string, string>();
  const blocks = signatureBlocksOf(type);
  const table = REPORT_TABLES[type];
  if (!table || blocks.length === 0 || typeof reportId !== 'string' || reportId === '') return signers;
  const columns = [...new Set(blocks.map((b) => b.column))];
  const [report] = await sql<Record<string, unknown>[]>`
    SELECT ${sql(columns)} FROM ${sql(table)} WHERE "id" = ${reportId} AND "companyId" = ${companyId}`;
  if (!report) return signers;
  for (const {id, column, stored, storedSignerKey} of blocks) {
    const holder = isObject(report[column]) ? objectAt(report[column] as JsonObject, ...(stored ? stored.split('.') : [])) : {};
    const value = holder[storedSignerKey];
    if (typeof value === 'string' && value.trim() !== '') signers.set(id, value.trim());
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
async function signatures(
  sql: Sql,
  config: ServerConfig,
  companyId: string,
  {type, reportId, signed}: PayloadSummary,
  log: FastifyRequest['log'],
): Promise<Map<string, Buffer>> {
  const found = new Map<string, Buffer>();
  if (signed.length === 0) return found;
  const recorded = await storedSigners(sql, companyId, type, reportId);
  // Where the payload claims a signer, the stored report must record the same one.
  const confirmed = signed
    .filter((b: SignedBlock) => recorded.has(b.path) && (!b.claimed || recorded.get(b.path) === b.id))
    .map((b) => ({...b, id: recorded.get(b.path)!}));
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
 * What laying out a certificate takes: its payload (the object, or the bytes a request
 * brought, which the layout thread parses) with what the server adds from the company's
 * own records: profile, logo, signatures and the client's white label.
 */
async function taskFor(
  sql: Sql,
  config: ServerConfig,
  companyId: string,
  payload: JsonObject | Uint8Array,
  summary: PayloadSummary,
  log: FastifyRequest['log'],
): Promise<LayoutTask> {
  const [company] = companyId
    ? await sql<CompanyRow[]>`
        SELECT "companyName", "tradingTitle", "address", "postcode", "contactInfo", "schemeName",
               "registrationNumber", "branchNo", "logoUrl"
        FROM "company_profile" WHERE "id" = ${companyId}`
    : [];
  const client = companyId ? await clientOf(sql, companyId, summary.type, summary.reportId) : null;
  const whiteLabel = summary.whiteLabel || client?.whiteLabel === true;
  const context: Omit<FormContext, 'company'> = {
    whiteLabel,
    logo: whiteLabel || !company ? null : await loadIssuedImage(config.dataDir, companyId, company.logoUrl, log),
    signatures: companyId ? await signatures(sql, config, companyId, summary, log) : new Map(),
  };
  return {form: 'certificate', payload, company: company ?? null, context, omit: []};
}

/** What laying out a certificate takes, from a print payload the server built or stored. */
export function certificateTask(
  sql: Sql,
  config: ServerConfig,
  companyId: string,
  payload: JsonObject,
  askedWhiteLabel: boolean,
  log: FastifyRequest['log'],
): Promise<LayoutTask> {
  return taskFor(sql, config, companyId, payload, payloadSummary(payload, askedWhiteLabel), log);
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

/** A certificate with nothing filled in: enough to run the layout code and the renderer's fonts once. */
const BLANK_CERTIFICATE: LayoutTask = {
  form: 'certificate',
  payload: {type: 'EICR'},
  company: null,
  context: {whiteLabel: false, logo: null, signatures: new Map()},
  omit: [],
};

/**
 * Loads the forms in a layout thread, lays out a blank certificate there and
 * renders it once on every renderer, so that the first print after start pays
 * for none of it. A failure here only means the first print is slower.
 */
async function warmUp(pool: RenderPool, threads: LayoutThreads): Promise<void> {
  await threads.warm();
  const request = await threads.run(BLANK_CERTIFICATE).catch(() => null);
  if (!request || !pool.available) return;
  const renders = Array.from({length: pool.size}, (_, i) => pool.render(() => Promise.resolve(request), {companyId: '', memberId: `warm-up-${i}`}));
  await Promise.allSettled(renders);
}

export const pdfRoutes: FastifyPluginAsync<Options> = async (app, {sql, tokens, config, pool: given, warm}) => {
  // Warm before the server listens: registration runs before listen.
  const pool = given ?? new RenderPool(poolSettings());
  if (!given) {
    pool.start();
    app.addHook('onClose', () => pool.close());
  }
  const threads = new LayoutThreads(poolSettings().workers);
  // The first print after start finds the forms loaded: a server that asks for it answers only once
  // they are, and any listening server starts loading them; tests that only inject requests start none ahead.
  if (warm) app.addHook('onReady', () => warmUp(pool, threads));
  app.addHook('onListen', async () => void threads.warm());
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

  // A print payload can be megabytes of JSON: its route keeps the bytes as they came, and a
  // layout thread parses and checks them, so that a burst of large prints never holds the
  // main thread that answers every other request.
  await app.register(async (scope) => {
    scope.removeContentTypeParser('application/json');
    scope.addContentTypeParser('application/json', {parseAs: 'buffer', bodyLimit: MAX_PAYLOAD_BYTES}, (_request, body, done) => done(null, body));
    scope.post(
      '/api/convert-to-pdf',
      // eslint-disable-next-line @typescript-eslint/no-misused-promises -- Fastify waits on the reply a route error handler returns; only the option's type says void
      {bodyLimit: MAX_PAYLOAD_BYTES, onRequest: authenticate, errorHandler: refuse},
      async (request, reply) => {
        const claims = claimsOf.get(request)!;
        if (!Buffer.isBuffer(request.body)) throw new ApiError(400, INVALID_PAYLOAD);
        const bytes = request.body;
        const inspection = bytes.byteLength <= INLINE_CHECK_BYTES ? inspectPayloadBytes(bytes) : await threads.inspect(bytes);
        if ('status' in inspection) throw new ApiError(inspection.status, inspection.detail);
        const task = await taskFor(sql, config, claims.companyId ?? '', bytes, inspection.summary, request.log);
        return render(task, ownerOf(claims), request, reply);
      },
    );
  });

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
