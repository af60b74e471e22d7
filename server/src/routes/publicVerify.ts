import {createHmac, timingSafeEqual} from 'node:crypto';
import type {FastifyInstance, FastifyRequest} from 'fastify';
import type {ServerConfig} from '../config/config.ts';
import {readOrCreateSecret} from '../config/secrets.ts';
import type {Sql} from '../db/pool.ts';
import {ApiError} from '../http/errors.ts';
import {limitCheck} from '../http/rateLimitStore.ts';
import {certificateLayout} from '../pdf/routes.ts';
import type {RenderPool} from '../pdf/pool.ts';
import type {JsonObject} from '../pdf/forms/common.ts';
import {reportTypeEntry} from '../mail/readableReport.ts';
import {LABEL_ID, renderOn} from './smartLabels.ts';
import {printKindOf} from '../../../web/certificates/list/pdfDispatch.ts';
import {certificatePdfFileName} from '../../../web/output/pdfFileName.ts';
import type {CompanyProfileInput} from '../../../web/output/printData.ts';
import {parseIssuedAssetPath} from '../../../web/data/assetPaths.ts';
import {AssetStore, imageTypeOf} from '../accounts/assetStore.ts';

/** Calls each address may make to the public routes in a minute. */
export const PUBLIC_CALLS_PER_MINUTE = 60;
export const DOWNLOAD_TOKEN_TTL_S = 60 * 60;
export const NOT_RELEASED = 'Certificate access has not been released yet.';
export const CERTIFICATE_NOT_FOUND = 'Certificate not found.';
export const BAD_TOKEN = 'This download link is not valid or has expired. Scan the label again.';

type Row = Record<string, unknown>;

export class DownloadTokens {
  constructor(private readonly key: string) {}

  issue(labelId: string, nowS = Math.floor(Date.now() / 1000)): string {
    const body = Buffer.from(`${labelId}.${nowS + DOWNLOAD_TOKEN_TTL_S}`).toString('base64url');
    return `${body}.${this.sign(body)}`;
  }

  /** The label the token was issued for, or null when it is forged, altered or expired. */
  labelOf(token: string, nowS = Math.floor(Date.now() / 1000)): string | null {
    const [body, signature, extra] = token.split('.');
    if (!body || !signature || extra !== undefined) return null;
    const expected = Buffer.from(this.sign(body));
    const given = Buffer.from(signature);
    if (expected.length !== given.length || !timingSafeEqual(expected, given)) return null;
    const [labelId, expiry] = Buffer.from(body, 'base64url').toString('utf8').split('.');
    if (!labelId || !LABEL_ID.test(labelId) || !/^\d+$/.test(expiry ?? '') || Number(expiry) < nowS) return null;
    return labelId;
  }

  private sign(body: string): string {
    return createHmac('sha256', this.key).update(`smart-label-download:${body}`).digest('base64url');
  }
}

interface Options {
  sql: Sql;
  config: ServerConfig;
  pool: RenderPool;
}

interface LinkedReport {
  link: {reportId: string; reportType: string};
  code: string;
  row: Row;
}

/** The public side of smart labels: no sign-in, so it shows only what a sticker on a consumer unit may. */
export async function publicVerifyRoutes(app: FastifyInstance, {sql, config, pool}: Options): Promise<void> {
  const tokens = new DownloadTokens(readOrCreateSecret(config.dataDir, 'smart-label-download-key').value);
  // Enough to stop scraping of label ids; counted for every API server together.
  const calls = limitCheck(app, {name: 'public-verify:source', max: PUBLIC_CALLS_PER_MINUTE, windowMs: 60_000});

  const limited = async (request: FastifyRequest) => {
    if (await calls(request, request.ip)) throw new ApiError(429, 'Too many requests. Please wait a minute and try again.');
  };

  /** The label's company and its linked reports that still exist, newest link first. */
  async function linkedReports(labelId: string): Promise<{companyId: string; reports: LinkedReport[]} | null> {
    const [label] = LABEL_ID.test(labelId) ? await sql<{companyId: string}[]>`SELECT "companyId" FROM "smart_labels" WHERE "id" = ${labelId}` : [];
    if (!label) return null;
    const links = await sql<{reportId: string; reportType: string}[]>`
      SELECT "reportId", "reportType" FROM "smart_label_links" WHERE "labelId" = ${labelId} ORDER BY "linkedAt" DESC, "id" DESC`;
    const reports: LinkedReport[] = [];
    for (const link of links) {
      const type = reportTypeEntry(link.reportType);
      if (!type) continue;
      // Only a report of the label's own company; a deleted report is simply gone.
      const [row] = await sql<Row[]>`
        SELECT * FROM ${sql(type.table)} WHERE "id" = ${link.reportId} AND "companyId" = ${label.companyId}`;
      if (row) reports.push({link, code: type.code, row});
    }
    return {companyId: label.companyId, reports};
  }

  const text = (value: unknown) => (typeof value === 'string' && value.trim() ? value : null);
  const released = (row: Row) => Boolean(text(row.lockReferenceNumber)) && row.isClientAccessUnlocked === true;
  const store = new AssetStore(config.dataDir);
  const logoPath = (labelId: string) => `/api/public/verify/${encodeURIComponent(labelId)}/logo`;

  /** The file of the company's own stored logo; a stored URL or another company's path is never served. */
  async function companyLogo(companyId: string): Promise<{companyId: string; fileName: string} | null> {
    const [company] = await sql<{logoUrl: string | null}[]>`SELECT "logoUrl" FROM "company_profile" WHERE "id" = ${companyId}`;
    const parsed = text(company?.logoUrl) ? parseIssuedAssetPath(company!.logoUrl!) : null;
    return parsed?.companyId === companyId ? parsed : null;
  }

  app.get<{Params: {labelId: string}}>('/api/public/verify/:labelId', {onRequest: limited}, async (request, reply) => {
    reply.header('Cache-Control', 'no-store');
    const found = await linkedReports(request.params.labelId);
    if (!found) return {valid: false};
    if (!found.reports.length) return {valid: false, status: 'unlinked'};
    const [company] = await sql<{companyName: string | null; tradingTitle: string | null; contactInfo: string | null}[]>`
      SELECT "companyName", "tradingTitle", "contactInfo" FROM "company_profile" WHERE "id" = ${found.companyId}`;
    // The page loads the logo without sign-in, so it is offered only beside a certificate the company has released.
    const logo = found.reports.some((r) => released(r.row)) && (await companyLogo(found.companyId)) ? logoPath(request.params.labelId) : null;
    return {
      valid: true,
      downloadToken: tokens.issue(request.params.labelId),
      contractorName: text(company?.tradingTitle) ?? text(company?.companyName) ?? '',
      contractorLogo: logo,
      contractorPhone: text(company?.contactInfo),
      // Anyone who scans the label reads this: what a report says, and where it is,
      // only once the contractor has issued it and released it to the client.
      siteAddress: text(found.reports.find((r) => released(r.row))?.row.siteAddress),
      reports: found.reports.map(({code, row}) => {
        const state = {
          reportId: row.id as string,
          reportType: code,
          isLocked: Boolean(text(row.lockReferenceNumber)),
          isClientAccessUnlocked: row.isClientAccessUnlocked === true,
        };
        if (!released(row)) return {...state, assessment: null, inspectionDate: null};
        return {
          ...state,
          assessment: code === 'EICR' ? text((row.part3_details as Row | null)?.overallAssessment) : null,
          inspectionDate: text(row.dateOfReport) ?? text(row.completedAt) ?? text(row.createdAt),
        };
      }),
    };
  });

  // The one company image the public may load: its logo, for a label with a released certificate.
  app.get<{Params: {labelId: string}}>('/api/public/verify/:labelId/logo', {onRequest: limited}, async (request, reply) => {
    const found = await linkedReports(request.params.labelId);
    const logo = found?.reports.some((r) => released(r.row)) ? await companyLogo(found.companyId) : null;
    const bytes = logo ? await store.read(logo.companyId, logo.fileName) : null;
    const type = bytes ? imageTypeOf(bytes) : null;
    if (!bytes || !type) throw new ApiError(404, 'Not Found');
    return reply.header('Content-Type', type).header('Cache-Control', 'no-store').header('X-Content-Type-Options', 'nosniff').send(bytes);
  });

  /** The stored record in the shape the shared print builders read. */
  async function printRecord(code: string, row: Row): Promise<Row> {
    const id = row.id as string;
    if (code !== 'EICR' && code !== 'EIC' && code !== 'COC') return row;
    const boards = await sql<Row[]>`
      SELECT * FROM "distribution_boards" WHERE ${code === 'EICR' ? sql`"reportId"` : sql`"eicReportId"`} = ${id} ORDER BY "order"`;
    const circuits = boards.length ? await sql<Row[]>`SELECT * FROM "report_circuits" WHERE "boardId" IN ${sql(boards.map((b) => b.id as string))}` : [];
    const tests = circuits.length
      ? await sql<Row[]>`SELECT * FROM "report_circuit_tests" WHERE "circuitId" IN ${sql(circuits.map((c) => c.id as string))}`
      : [];
    const withCircuits = boards.map((board) => ({
      ...board,
      circuits: circuits.filter((c) => c.boardId === board.id).map((c) => ({...c, testResults: tests.find((t) => t.circuitId === c.id)})),
    }));
    const record: Row = {...row, boards: withCircuits};
    if (code === 'EICR') record.observations = await sql<Row[]>`SELECT * FROM "report_observations" WHERE "reportId" = ${id}`;
    return record;
  }

  app.get<{Params: {token: string}; Querystring: {reportId?: string}}>(
    '/api/public/download-smart-label/:token',
    {onRequest: limited},
    async (request, reply) => {
      const labelId = tokens.labelOf(request.params.token);
      if (!labelId) throw new ApiError(401, BAD_TOKEN);
      const found = await linkedReports(labelId);
      const target = found?.reports.find((r) => r.link.reportId === request.query.reportId);
      if (!found || !target) throw new ApiError(404, CERTIFICATE_NOT_FOUND);
      if (!released(target.row)) throw new ApiError(403, NOT_RELEASED);

      const [profile] = await sql<Row[]>`
        SELECT "companyName", "tradingTitle", "address", "postcode", "contactInfo", "registrationNumber", "branchNo", "schemeName"
        FROM "company_profile" WHERE "id" = ${found.companyId}`;
      const kind = printKindOf(target.code);
      const payload = kind.build(await printRecord(target.code, target.row), (profile ?? null) as CompanyProfileInput) as unknown as JsonObject;
      const layout = await certificateLayout(sql, config, found.companyId, payload, false, request.log);
      const pdf = await renderOn(pool, layout, reply);
      const row = target.row;
      const filename = certificatePdfFileName(text(row.siteAddress), kind.code, text(row.serial_number) ?? (row.id as string));
      request.log.info({labelId, reportId: row.id}, '[Labels] released certificate downloaded');
      return reply
        .header('Content-Type', 'application/pdf')
        .header('Cache-Control', 'no-store')
        .header('Content-Disposition', `attachment; filename="${filename}"`)
        .send(pdf);
    },
  );
}
