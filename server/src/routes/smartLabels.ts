import {randomBytes, randomUUID} from 'node:crypto';
import type {FastifyInstance, FastifyReply, FastifyRequest} from 'fastify';
import QRCode from 'qrcode';
import {z} from 'zod';
import type {ServerConfig} from '../config/config.ts';
import type {Sql} from '../db/pool.ts';
import {ApiError} from '../http/errors.ts';
import type {TokenService} from '../auth/tokens.ts';
import {syncContextFrom, type SyncAuthContext} from '../sync/context.ts';
import {webOrigin} from '../accounts/member.ts';
import {loadIssuedImage} from '../pdf/assets.ts';
import type {LayoutDocument, LayoutNode} from '../pdf/forms/layout.ts';
import {PdfBusyError, type RenderPool} from '../pdf/pool.ts';
import {readableReport} from '../mail/readableReport.ts';
import {reportLockKey} from '../../../web/data/rowMutator.ts';

export const LABEL_NOT_FOUND = 'Smart label not found.';
export const REPORT_NOT_FOUND = 'Report not found.';
export const LABEL_TAKEN = 'This report is already linked to another smart label.';
export const LABEL_ROLES: ReadonlySet<string> = new Set(['admin', 'qs', 'employee', 'office_staff']);
const BASE62 = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';
export const LABEL_ID = /^sl_[0-9A-Za-z]{22}$/;

/** "sl_" and 22 base-62 characters from the system's random source: about 131 bits, not guessable. */
export function newLabelId(): string {
  let id = 'sl_';
  while (id.length < 25) {
    for (const byte of randomBytes(32)) {
      // 248 = 4 × 62: bytes above it would favour the first characters.
      if (byte < 248 && id.length < 25) id += BASE62[byte % 62];
    }
  }
  return id;
}

export function verifyUrl(config: ServerConfig, labelId: string): string {
  return `${webOrigin(config)}/verify/${labelId}`;
}

/**
 * Whether an origin only reaches this computer (localhost, 127.0.0.0/8, ::1): QR codes that
 * hold it open nothing on the phone that scans them.
 */
export function isLoopbackOrigin(origin: string): boolean {
  let host: string;
  try {
    host = new URL(origin).hostname.toLowerCase();
  } catch {
    return false;
  }
  if (host.startsWith('[') && host.endsWith(']')) host = host.slice(1, -1);
  return host === 'localhost' || host.endsWith('.localhost') || /^127(\.\d{1,3}){3}$/.test(host) || host === '::1' || host === '0.0.0.0';
}

/** The QR code's modules as rows of "0" and "1", as the renderer draws them. */
export function qrModules(text: string): string[] {
  const {modules} = QRCode.create(text, {errorCorrectionLevel: 'M'});
  const rows: string[] = [];
  for (let y = 0; y < modules.size; y++) {
    let row = '';
    for (let x = 0; x < modules.size; x++) row += modules.get(y, x) ? '1' : '0';
    rows.push(row);
  }
  return rows;
}

const MM = 72 / 25.4;
const LABEL_WIDTH = 95 * MM;
const LABEL_HEIGHT = 65 * MM;
const SIDE_MARGIN = (210 * MM - 2 * LABEL_WIDTH) / 2;
const TOP_MARGIN = (297 * MM - 4 * LABEL_HEIGHT) / 2;

interface SheetCompany {
  name: string;
  logo: Buffer | null;
}

/** The A4 sheet: 2 columns by 4 rows of 95 × 65 mm labels, filled row by row. */
export function labelSheet(ids: string[], includeQr: boolean, company: SheetCompany, urlOf: (id: string) => string): LayoutDocument {
  const images: Record<string, string> = {};
  if (company.logo) images.logo = company.logo.toString('base64');
  const label = (id: string): LayoutNode => {
    const text: LayoutNode[] = [];
    if (company.logo) text.push({type: 'image', src: 'logo', height: 28, width: 110, align: 'left'});
    text.push(
      {type: 'text', text: company.name, bold: true, size: 12},
      {type: 'text', text: 'Electrical installation record', size: 8, color: '#555555'},
      {type: 'text', text: includeQr ? 'Scan to view the certificate status.' : 'Visit the address below to verify.', size: 7.5},
      {type: 'space', height: 6},
      {type: 'text', text: id, font: 'DejaVu Sans Mono, Liberation Mono, monospace', size: 7.5, bold: true},
    );
    if (!includeQr) text.push({type: 'text', text: urlOf(id), size: 6.5, color: '#333333'});
    const columns = includeQr
      ? [
          {width: 1, children: [{type: 'qr', modules: qrModules(urlOf(id)), size: 96} as LayoutNode]},
          {width: 1.3, children: text, gap: 2},
        ]
      : [{width: 1, children: text, gap: 2}];
    return {type: 'block', minHeight: LABEL_HEIGHT, padding: 12, border: 0.5, borderColor: '#999999', children: [{type: 'row', gap: 16, columns}]};
  };
  const rows: LayoutNode[] = [];
  for (let i = 0; i < ids.length; i += 2) {
    const pair = ids.slice(i, i + 2);
    rows.push({
      type: 'row',
      gap: 0,
      keepTogether: true,
      columns: [0, 1].map((j) => ({width: 1, children: pair[j] ? [label(pair[j]!)] : [{type: 'space', height: 1} as LayoutNode]})),
    });
  }
  return {
    title: `Smart labels (${ids.length})`,
    author: 'Kelvanor',
    images,
    sequences: [{size: 'A4', orientation: 'portrait', margin: [TOP_MARGIN - 1, SIDE_MARGIN, TOP_MARGIN - 1, SIDE_MARGIN], gap: 0, content: rows}],
  };
}

export async function renderOn(pool: RenderPool, layout: unknown, reply: FastifyReply): Promise<Buffer> {
  try {
    return await pool.render(layout);
  } catch (error) {
    if (error instanceof PdfBusyError) {
      reply.header('Retry-After', '5');
      throw new ApiError(503, 'The PDF service is busy. Please try again.');
    }
    throw error;
  }
}

interface Options {
  sql: Sql;
  tokens: TokenService;
  config: ServerConfig;
  pool: RenderPool;
}

const generateBody = z.object({
  quantity: z.number().int().min(1).max(8),
  includeQr: z.boolean(),
  sameQr: z.boolean(),
});
const linkBody = z.object({labelId: z.string().max(100), reportId: z.string().max(200), reportType: z.string().max(40)});
const unlinkBody = z.object({labelId: z.string().max(100), reportId: z.string().max(200)});

/** Issuing label sheets and pairing labels with reports; rows reach members through the sync. */
export async function smartLabelRoutes(app: FastifyInstance, {sql, tokens, config, pool}: Options): Promise<void> {
  const member = async (request: FastifyRequest): Promise<SyncAuthContext> => {
    const ctx = await syncContextFrom(request, tokens, null, sql);
    if (!ctx.companyId || !ctx.role || !LABEL_ROLES.has(ctx.role)) throw new ApiError(403, 'You do not have permission to manage smart labels.');
    return ctx;
  };

  /** Where the printed codes will point, so the page can warn before a sheet is printed. */
  app.get('/api/smart-labels/qr-origin', async (request) => {
    await member(request);
    const origin = webOrigin(config);
    return {origin, loopback: isLoopbackOrigin(origin)};
  });

  app.post('/api/smart-labels/generate', {bodyLimit: 4096}, async (request, reply) => {
    const ctx = await member(request);
    const body = generateBody.safeParse(request.body);
    if (!body.success) throw new ApiError(400, 'Quantity must be between 1 and 8 to fit on A4 paper.');
    const {quantity, includeQr, sameQr} = body.data;
    const [company] = await sql<{companyName: string | null; tradingTitle: string | null; logoUrl: string | null}[]>`
      SELECT "companyName", "tradingTitle", "logoUrl" FROM "company_profile" WHERE "id" = ${ctx.companyId!}`;
    const distinct = sameQr ? 1 : quantity;
    const ids = Array.from({length: distinct}, newLabelId);
    const now = new Date().toISOString();
    await sql.begin(async (tx) => {
      for (const labelId of ids) {
        await tx`INSERT INTO "smart_labels" ("id", "companyId", "createdAt") VALUES (${labelId}, ${ctx.companyId!}, ${now})`;
      }
    });
    const sheetIds = sameQr ? Array.from({length: quantity}, () => ids[0]!) : ids;
    const logo = await loadIssuedImage(config.dataDir, ctx.companyId!, company?.logoUrl, request.log);
    const layout = labelSheet(sheetIds, includeQr, {name: company?.tradingTitle || company?.companyName || 'Kelvanor', logo}, (id) => verifyUrl(config, id));
    const pdf = await renderOn(pool, layout, reply);
    request.log.info({labels: distinct}, '[Labels] sheet issued');
    return reply
      .header('Content-Type', 'application/pdf')
      .header('Cache-Control', 'no-store')
      .header('Content-Disposition', `attachment; filename="SmartLabels-${quantity}.pdf"`)
      .send(pdf);
  });

  /** The label (in the member's company) and the report (readable by the member), or the refusal. */
  async function pairOf(ctx: SyncAuthContext, labelId: string, reportType: unknown, reportId: string) {
    const [label] = LABEL_ID.test(labelId)
      ? await sql<{id: string}[]>`SELECT "id" FROM "smart_labels" WHERE "id" = ${labelId} AND "companyId" = ${ctx.companyId!}`
      : [];
    if (!label) throw new ApiError(404, LABEL_NOT_FOUND);
    const report = await readableReport(sql, ctx, reportType, reportId);
    if (!report) throw new ApiError(404, REPORT_NOT_FOUND);
    return report;
  }

  app.post('/api/smart-labels/link', {bodyLimit: 4096}, async (request) => {
    const ctx = await member(request);
    const body = linkBody.safeParse(request.body);
    if (!body.success) throw new ApiError(400, 'Name the label, the report and its type.');
    const report = await pairOf(ctx, body.data.labelId, body.data.reportType, body.data.reportId);
    return sql.begin(async (transaction) => {
      const tx = transaction as unknown as Sql;
      // Under the report's lock, so two scans of different labels cannot both take it.
      await tx`SELECT pg_advisory_xact_lock(hashtextextended(${reportLockKey(report.id)}, 0))`;
      const [existing] = await tx<{labelId: string}[]>`SELECT "labelId" FROM "smart_label_links" WHERE "reportId" = ${report.id}`;
      if (existing && existing.labelId !== body.data.labelId) throw new ApiError(409, LABEL_TAKEN);
      if (existing) return {linked: true, labelId: body.data.labelId, reportId: report.id, created: false};
      const linkedAt = new Date().toISOString();
      await tx`INSERT INTO "smart_label_links" ("id", "labelId", "reportId", "reportType", "linkedAt")
               VALUES (${randomUUID()}, ${body.data.labelId}, ${report.id}, ${report.code}, ${linkedAt})`;
      await tx`UPDATE "smart_labels" SET "reportId" = ${report.id}, "reportType" = ${report.code}, "pairedAt" = ${linkedAt}
               WHERE "id" = ${body.data.labelId}`;
      return {linked: true, labelId: body.data.labelId, reportId: report.id, created: true};
    });
  });

  app.post('/api/smart-labels/unlink', {bodyLimit: 4096}, async (request) => {
    const ctx = await member(request);
    const body = unlinkBody.safeParse(request.body);
    if (!body.success) throw new ApiError(400, 'Name the label and the report.');
    const [link] = await sql<{reportType: string}[]>`
      SELECT "reportType" FROM "smart_label_links" WHERE "labelId" = ${body.data.labelId} AND "reportId" = ${body.data.reportId}`;
    const report = await pairOf(ctx, body.data.labelId, link?.reportType, body.data.reportId);
    await sql.begin(async (transaction) => {
      const tx = transaction as unknown as Sql;
      await tx`SELECT pg_advisory_xact_lock(hashtextextended(${reportLockKey(report.id)}, 0))`;
      await tx`DELETE FROM "smart_label_links" WHERE "labelId" = ${body.data.labelId} AND "reportId" = ${report.id}`;
      const [newest] = await tx<{reportId: string; reportType: string; linkedAt: string}[]>`
        SELECT "reportId", "reportType", "linkedAt" FROM "smart_label_links" WHERE "labelId" = ${body.data.labelId}
        ORDER BY "linkedAt" DESC, "id" DESC LIMIT 1`;
      await tx`UPDATE "smart_labels" SET "reportId" = ${newest?.reportId ?? null}, "reportType" = ${newest?.reportType ?? null},
                 "pairedAt" = ${newest?.linkedAt ?? null} WHERE "id" = ${body.data.labelId}`;
    });
    return {unlinked: true};
  });
}
