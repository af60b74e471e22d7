import type {FastifyError, FastifyPluginAsync, FastifyReply, FastifyRequest} from 'fastify';
import {z} from 'zod';
import type {AccessClaims, TokenService} from '../auth/tokens.ts';
import {liveBearerClaims} from '../auth/liveSessions.ts';
import type {ServerConfig} from '../config/config.ts';
import type {Sql} from '../db/pool.ts';
import {ApiError, INTERNAL_ERROR_DETAIL} from '../http/errors.ts';
import {loadIssuedImage} from './assets.ts';
import {isObject, objectAt, type CompanyDetails, type FormContext, type JsonObject} from './forms/common.ts';
import {eicForm} from './forms/eic.ts';
import {eicrForm} from './forms/eicr.ts';
import {detailsOf, genericForm} from './forms/generic.ts';
import {headingCompany, withContractorBlock, withOneRegistrationNumber} from './forms/contractor.ts';
import {circuitLabelForm} from './forms/labels.ts';
import {PdfBusyError, poolSettings, RenderPool} from './pool.ts';

export const PDF_BUSY = 'The PDF service is busy. Please try again.';
export const UNKNOWN_TYPE = 'Unknown certificate type.';
export const INVALID_PAYLOAD = 'The print payload is not valid.';
export const TOO_LARGE = 'The certificate is too large to print.';
const MAX_PAYLOAD_BYTES = 10 * 1024 * 1024;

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
 * The layout of a certificate from its print payload, with what the server adds from the
 * company's own records: profile, logo, signatures and the client's white label.
 */
export async function certificateLayout(
  sql: Sql,
  config: ServerConfig,
  companyId: string,
  payload: JsonObject,
  askedWhiteLabel: boolean,
  log: FastifyRequest['log'],
): Promise<unknown> {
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
  if (type === 'EICR') return eicrForm(withOneRegistrationNumber(payload), context);
  if (eicKind) return eicForm(withOneRegistrationNumber(withContractorBlock(payload, DETAILS_KEY[type]!, company ?? null)), context);
  return genericForm(withOneRegistrationNumber(payload), context);
}

const claimsOf = new WeakMap<FastifyRequest, AccessClaims>();

export const pdfRoutes: FastifyPluginAsync<Options> = async (app, {sql, tokens, config, pool: given}) => {
  // Warm before the server listens: registration runs before listen.
  const pool = given ?? new RenderPool(poolSettings());
  if (!given) {
    pool.start();
    app.addHook('onClose', () => pool.close());
  }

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

  async function render(layout: unknown, request: FastifyRequest, reply: FastifyReply) {
    let pdf: Buffer;
    try {
      pdf = await pool.render(layout);
    } catch (error) {
      if (error instanceof PdfBusyError) throw new ApiError(503, PDF_BUSY);
      throw error;
    }
    request.log.info({bytes: pdf.length}, '[Pdf] rendered');
    return reply.code(200).header('Content-Type', 'application/pdf').header('Cache-Control', 'no-store').send(pdf);
  }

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

      const layout = await certificateLayout(sql, config, claims.companyId ?? '', payload, parsed.data.whiteLabel === true, request.log);
      return render(layout, request, reply);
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
      return render(circuitLabelForm({type: body.type, serialNumber: body.serialNumber, schedules: body.schedules}, logo), request, reply);
    },
  );
};
