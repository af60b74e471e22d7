import {createHash, randomUUID} from 'node:crypto';
import multipart from '@fastify/multipart';
import type {FastifyInstance, FastifyRequest} from 'fastify';
import {z} from 'zod';
import type {Sql} from '../db/pool.ts';
import {limitSettings} from '../config/config.ts';
import {ApiError} from '../http/errors.ts';
import {parseWith} from '../http/validate.ts';
import type {TokenService} from '../auth/tokens.ts';
import {findAccountById} from '../auth/accounts.ts';
import {syncContextFrom, type SyncAuthContext} from '../sync/context.ts';
import type {Mailer} from '../mail/outbox.ts';
import {readableReport, type ReadableReport} from '../mail/readableReport.ts';
import {
  aggregateDeliveryStatus,
  attemptNeedsAttention,
  hasControlCharacters,
  isValidRecipientList,
  MAX_MESSAGE_LENGTH,
  MAX_SUBJECT_LENGTH,
  parseRecipients,
} from '../../../web/output/email/delivery.ts';
import {safePdfFileName} from '../../../web/output/pdfFileName.ts';

export const MAX_PDF_BYTES = 20 * 1024 * 1024;
/** Sends a member may start inside the window before the relay limit answers 429. */
export const SEND_LIMIT = 30;
const SEND_WINDOW_MS = 10 * 60 * 1000;
const DAY_MS = 24 * 60 * 60 * 1000;
const PAGE_SIZE = 20;

export const NOT_A_PDF = 'The attachment is not a PDF.';
export const REPORT_NOT_FOUND = 'Report not found.';
export const ATTEMPT_NOT_FOUND = 'Email not found.';
export const BAD_RECIPIENTS = 'Check the recipient email address.';
export const CONTROL_IN_ADDRESS = 'Email addresses cannot contain line breaks or control characters.';
export const CONTROL_IN_SUBJECT = 'The subject cannot contain line breaks or control characters.';
export const BLANK_SUBJECT = 'Add an email subject.';
export const SUBJECT_TOO_LONG = `The subject can be at most ${MAX_SUBJECT_LENGTH} characters.`;
export const MESSAGE_TOO_LONG = `The message can be at most ${MAX_MESSAGE_LENGTH.toLocaleString('en-GB')} characters.`;
export const PDF_TOO_LARGE = 'The attachment is larger than 20 MiB.';
export const PDF_MISSING = 'Attach the certificate PDF.';
export const REQUEST_ID_REUSED = 'This request id was already used for a different email.';
export const SEND_LIMITED = 'Too many emails sent in the last 10 minutes. Please wait and try again.';
export const DAILY_LIMITED = 'Too many emails sent today. Please wait and try again tomorrow.';
export const NOT_RESENDABLE = 'This email cannot be sent again.';
const NOT_STORED = 'The certificate email could not be sent.';

interface Options {
  sql: Sql;
  tokens: TokenService;
  mailer: Mailer;
}

/** What a new attempt needs, already checked. */
interface NewAttempt {
  kind: 'certificate' | 'reinspection_reminder';
  report: ReadableReport;
  recipients: string[];
  subject: string;
  message: string;
  requestId: string;
  filename: string | null;
  pdf: Buffer | null;
  nextInspectionDate: string | null;
  resendOf: string | null;
}

interface AttemptRow {
  id: string;
  seq: string;
  kind: string;
  certificate_type: string;
  reference: string | null;
  report_type: string;
  report_id: string;
  site_address: string | null;
  subject: string;
  message: string;
  sender_name: string;
  filename: string | null;
  next_inspection_date: string | null;
  created_at: Date;
  resend_of: string | null;
  has_pdf: boolean;
}

interface RecipientRow {
  id: string;
  attempt_id: string;
  email: string;
  status: string;
  detail: string | null;
}

const ATTEMPT_COLUMNS = (sql: Sql) => sql`
  a.id, a.seq, a.kind, a.certificate_type, a.reference, a.report_type, a.report_id, a.site_address, a.subject,
  a.message, a.sender_name, a.filename, a.next_inspection_date, a.created_at, a.resend_of, (a.pdf IS NOT NULL) AS has_pdf`;

function checkedSubject(raw: unknown): string {
  const subject = typeof raw === 'string' ? raw.trim() : '';
  if (hasControlCharacters(subject)) throw new ApiError(400, CONTROL_IN_SUBJECT);
  if (!subject) throw new ApiError(400, BLANK_SUBJECT);
  if (subject.length > MAX_SUBJECT_LENGTH) throw new ApiError(400, SUBJECT_TOO_LONG);
  return subject;
}

function checkedMessage(raw: unknown): string {
  const message = typeof raw === 'string' ? raw.trim() : '';
  if (message.length > MAX_MESSAGE_LENGTH) throw new ApiError(400, MESSAGE_TOO_LONG);
  return message;
}

function checkedRecipients(raw: unknown): string[] {
  if (!Array.isArray(raw) || raw.some((entry) => typeof entry !== 'string')) throw new ApiError(400, BAD_RECIPIENTS);
  const entries = raw as string[];
  if (entries.some(hasControlCharacters)) throw new ApiError(400, CONTROL_IN_ADDRESS);
  const list = parseRecipients(entries.join(','));
  if (!isValidRecipientList(list)) throw new ApiError(400, BAD_RECIPIENTS);
  return list;
}

/** Attempts are named by the server with random UUIDs; request ids are the client's, in the same shape as it sends them. */
const attemptParams = z.object({attemptId: z.uuid()});
const requestIdParams = z.object({requestId: z.string().regex(/^[A-Za-z0-9-]{8,100}$/)});
const historyQuery = z.object({client_id: z.string().max(200).optional(), cursor: z.string().max(100).optional()});
const reinspectionQuery = z.object({report_id: z.string().max(200).optional(), report_type: z.string().max(40).optional()});

function checkedRequestId(raw: unknown): string {
  if (typeof raw !== 'string' || !/^[A-Za-z0-9-]{8,100}$/.test(raw)) throw new ApiError(400, 'A request id is required.');
  return raw;
}

/** The content a request id stands for; the PDF is left out since a re-render differs in bytes. */
function requestHash(kind: string, reportId: string, recipients: string[], subject: string, message: string, extra = ''): string {
  return createHash('sha256')
    .update(JSON.stringify([kind, reportId, recipients, subject, message, extra]))
    .digest('hex');
}

const encodeCursor = (seq: string) => Buffer.from(`h:${seq}`).toString('base64url');
function decodeCursor(cursor: unknown): string | null {
  if (typeof cursor !== 'string' || !cursor) return null;
  const text = Buffer.from(cursor, 'base64url').toString('utf8');
  const match = /^h:(\d{1,18})$/.exec(text);
  if (!match) throw new ApiError(400, 'The history cursor is not valid.');
  return match[1]!;
}

/** Certificate e-mails and re-inspection reminders: stored first, sent after commit, tracked per recipient. */
export async function certificateEmailRoutes(app: FastifyInstance, {sql, tokens, mailer}: Options): Promise<void> {
  const limits = limitSettings(app.config);
  const counters = app.rateCounters;
  await app.register(multipart, {
    limits: {fileSize: MAX_PDF_BYTES, files: 1, fields: 20, fieldSize: 256 * 1024, parts: 21},
  });

  const member = async (request: FastifyRequest): Promise<SyncAuthContext> => {
    const ctx = await syncContextFrom(request, tokens, null, sql);
    if (!ctx.companyId || !ctx.role) throw new ApiError(403, 'You are not a member of a company.');
    return ctx;
  };

  /** The history a member may see: the company's, or for a contractor only their own sends. */
  const visible = (ctx: SyncAuthContext) =>
    ctx.role === 'contractor' ? sql`a.company_id = ${ctx.companyId!} AND a.sender_id = ${ctx.sub}` : sql`a.company_id = ${ctx.companyId!}`;

  async function recipientsOf(attemptIds: string[]): Promise<Map<string, RecipientRow[]>> {
    const byAttempt = new Map<string, RecipientRow[]>();
    if (!attemptIds.length) return byAttempt;
    const rows = await sql<RecipientRow[]>`
      SELECT id, attempt_id, email, status, detail FROM kelvanor_private.email_recipients
      WHERE attempt_id IN ${sql(attemptIds)} ORDER BY attempt_id, position`;
    for (const row of rows) byAttempt.set(row.attempt_id, [...(byAttempt.get(row.attempt_id) ?? []), row]);
    return byAttempt;
  }

  async function historyItems(rows: AttemptRow[]) {
    const recipients = await recipientsOf(rows.map((r) => r.id));
    const recipientIds = [...recipients.values()].flat().map((r) => r.id);
    const events = recipientIds.length
      ? await sql<{id: string; recipient_id: string; status: string; occurred_at: Date}[]>`
          SELECT id, recipient_id, status, occurred_at FROM kelvanor_private.email_events
          WHERE recipient_id IN ${sql(recipientIds)} ORDER BY id`
      : [];
    return rows.map((row) => ({
      id: row.id,
      emailKind: row.kind,
      certificateType: row.certificate_type,
      reference: row.reference,
      reportType: row.report_type,
      reportId: row.report_id,
      siteAddress: row.site_address,
      subject: row.subject,
      message: row.message,
      senderName: row.sender_name,
      filename: row.filename,
      nextInspectionDate: row.next_inspection_date,
      createdAt: row.created_at.toISOString(),
      resendOf: row.resend_of,
      canResend: row.kind === 'certificate' && row.has_pdf,
      recipients: (recipients.get(row.id) ?? []).map((r) => ({
        email: r.email,
        status: r.status,
        ...(r.detail ? {detail: r.detail} : {}),
        events: events.filter((e) => e.recipient_id === r.id).map((e) => ({id: e.id, status: e.status, occurredAt: e.occurred_at.toISOString()})),
      })),
    }));
  }

  async function receiptOf(attemptId: string) {
    const rows = await sql<{email: string; status: string}[]>`
      SELECT email, status FROM kelvanor_private.email_recipients WHERE attempt_id = ${attemptId} ORDER BY position`;
    return {
      attemptId,
      status: aggregateDeliveryStatus({recipients: rows}),
      failedRecipients: rows.filter((r) => r.status === 'failed').map((r) => r.email),
    };
  }

  /** Sends a freshly stored attempt once its answer is read, so the answer says what was stored. */
  function startSending(outcome: {attemptId: string; created: boolean}): void {
    if (outcome.created) mailer.tracked.start(outcome.attemptId);
  }

  /**
   * Stores an attempt in one transaction; the caller starts sending after it commits.
   * Under the member's lock: a repeated request id answers the attempt it
   * made (or 409 for other content), then the relay limit, then the insert.
   */
  async function storeAttempt(ctx: SyncAuthContext, attempt: NewAttempt, hash: string): Promise<{attemptId: string; created: boolean}> {
    let outcome: {attemptId: string; created: boolean};
    try {
      outcome = await sql.begin(async (transaction) => {
        const tx = transaction as unknown as Sql;
        await tx`SELECT pg_advisory_xact_lock(hashtextextended(${`email-sender:${ctx.sub}`}, 0))`;
        const [existing] = await tx<{id: string; request_hash: string}[]>`
          SELECT id, request_hash FROM kelvanor_private.email_attempts
          WHERE sender_id = ${ctx.sub} AND request_id = ${attempt.requestId}`;
        if (existing) {
          if (existing.request_hash !== hash) throw new ApiError(409, REQUEST_ID_REUSED);
          return {attemptId: existing.id, created: false};
        }
        // Taken inside the transaction: a send that is refused or fails to store counts nothing.
        if (!(await counters.take(`email-sends:${ctx.sub}`, 1, SEND_LIMIT, SEND_WINDOW_MS, tx))) throw new ApiError(429, SEND_LIMITED);
        const addressed = attempt.recipients.length;
        const dailyMember = await counters.take(`email-recipients:member:${ctx.sub}`, addressed, limits.emailRecipientsPerMemberDay, DAY_MS, tx);
        if (!dailyMember) throw new ApiError(429, DAILY_LIMITED);
        const dailyCompany = await counters.take(`email-recipients:company:${ctx.companyId!}`, addressed, limits.emailRecipientsPerCompanyDay, DAY_MS, tx);
        if (!dailyCompany) throw new ApiError(429, DAILY_LIMITED);

        const account = await findAccountById(tx, ctx.sub);
        const [company] = await tx<{companyName: string | null; tradingTitle: string | null}[]>`
          SELECT "companyName", "tradingTitle" FROM "company_profile" WHERE "id" = ${ctx.companyId!}`;
        // The From name is the company's, never a name the client sent.
        // eslint-disable-next-line no-control-regex -- control characters are exactly what must not reach the From header
        const fromName = (company?.tradingTitle?.trim() || company?.companyName?.trim() || 'Kelvanor').replace(/[\u0000-\u001f\u007f]/g, ' ');
        const id = randomUUID();
        const {report} = attempt;
        await tx`
          INSERT INTO kelvanor_private.email_attempts
            (id, company_id, sender_id, client_id, report_id, report_type, kind, certificate_type, reference, site_address,
             subject, message, sender_name, filename, pdf, next_inspection_date, request_id, request_hash, resend_of)
          VALUES (${id}, ${ctx.companyId!}, ${ctx.sub}, ${report.clientId}, ${report.id}, ${report.code}, ${attempt.kind},
                  ${report.label}, ${report.lockReferenceNumber}, ${report.siteAddress}, ${attempt.subject}, ${attempt.message},
                  ${ctx.name || account?.name || 'Your contractor'}, ${attempt.filename}, ${attempt.pdf}, ${attempt.nextInspectionDate},
                  ${attempt.requestId}, ${hash}, ${attempt.resendOf})`;
        for (const [position, email] of attempt.recipients.entries()) {
          const [recipient] = await tx<{id: string}[]>`
            INSERT INTO kelvanor_private.email_recipients (attempt_id, position, email, status)
            VALUES (${id}, ${position}, ${email}, 'queued') RETURNING id`;
          await tx`INSERT INTO kelvanor_private.email_events (recipient_id, status) VALUES (${recipient!.id}, 'queued')`;
          await tx`
            INSERT INTO kelvanor_private.email_outbox (kind, recipient, subject, text, html, recipient_id, from_name, reply_to)
            VALUES (${attempt.kind}, ${email}, ${attempt.subject}, ${attempt.message}, '', ${recipient!.id}, ${fromName},
                    ${account?.email ?? null})`;
        }
        return {attemptId: id, created: true};
      });
    } catch (error) {
      if (error instanceof ApiError) throw error;
      app.log.error({err: error}, '[Mail] the email could not be stored');
      // Nothing was stored, so the client may say "failed" rather than "unknown".
      throw new ApiError(503, NOT_STORED, {status: 'failed'});
    }
    return outcome;
  }

  async function ownAttempt(ctx: SyncAuthContext, attemptId: string): Promise<AttemptRow> {
    const [row] = await sql<AttemptRow[]>`
      SELECT ${ATTEMPT_COLUMNS(sql)} FROM kelvanor_private.email_attempts a WHERE a.id = ${attemptId} AND ${visible(ctx)}`;
    if (!row) throw new ApiError(404, ATTEMPT_NOT_FOUND);
    return row;
  }

  app.post('/api/certificates/email', {bodyLimit: MAX_PDF_BYTES + 1024 * 1024}, async (request, reply) => {
    const ctx = await member(request);
    if (!request.isMultipart()) throw new ApiError(400, 'Send the certificate email as a multipart form.');
    const fields: Record<string, string> = {};
    let pdf: Buffer | null = null;
    try {
      for await (const part of request.parts()) {
        if (part.type === 'file') {
          if (part.fieldname !== 'pdf' || pdf) {
            await part.toBuffer();
            continue;
          }
          pdf = await part.toBuffer();
        } else if (typeof part.value === 'string') {
          fields[part.fieldname] = part.value;
        }
      }
    } catch (error) {
      const code = (error as {code?: string}).code;
      if (code === 'FST_REQ_FILE_TOO_LARGE' || code === 'FST_FILES_LIMIT' || (error as {statusCode?: number}).statusCode === 413) {
        throw new ApiError(413, PDF_TOO_LARGE);
      }
      throw new ApiError(400, 'The email request could not be read.');
    }
    const requestId = checkedRequestId(fields.request_id);
    let recipientList: unknown;
    try {
      recipientList = JSON.parse(fields.recipients ?? '');
    } catch {
      throw new ApiError(400, BAD_RECIPIENTS);
    }
    const recipients = checkedRecipients(recipientList);
    const subject = checkedSubject(fields.subject);
    const message = checkedMessage(fields.message);
    if (!pdf || pdf.length === 0) throw new ApiError(400, PDF_MISSING);
    if (pdf.subarray(0, 5).toString('latin1') !== '%PDF-') throw new ApiError(400, NOT_A_PDF);
    const report = await readableReport(sql, ctx, fields.report_type, fields.report_id);
    if (!report) throw new ApiError(404, REPORT_NOT_FOUND);
    const filename = safePdfFileName(fields.filename ?? '');
    const hash = requestHash('certificate', report.id, recipients, subject, message);
    const stored = await storeAttempt(
      ctx,
      {
        kind: 'certificate',
        report,
        recipients,
        subject,
        message,
        requestId,
        filename,
        pdf,
        nextInspectionDate: null,
        resendOf: null,
      },
      hash,
    );
    const receipt = await receiptOf(stored.attemptId);
    startSending(stored);
    return reply.code(200).send(receipt);
  });

  app.get<{Params: {requestId: string}}>('/api/certificates/email/requests/:requestId/receipt', async (request, reply) => {
    const ctx = await member(request);
    const {requestId} = parseWith(requestIdParams, request.params, 'path');
    const [row] = await sql<{id: string}[]>`
      SELECT id FROM kelvanor_private.email_attempts WHERE sender_id = ${ctx.sub} AND request_id = ${requestId}`;
    reply.header('Cache-Control', 'no-store');
    if (!row) throw new ApiError(404, ATTEMPT_NOT_FOUND);
    return receiptOf(row.id);
  });

  app.get('/api/certificates/email/delivery-failures', async (request, reply) => {
    const ctx = await member(request);
    const rows = await sql<{attempt_id: string; email: string; certificate_type: string; reference: string | null}[]>`
      SELECT r.attempt_id, r.email, a.certificate_type, a.reference
      FROM kelvanor_private.email_recipients r JOIN kelvanor_private.email_attempts a ON a.id = r.attempt_id
      WHERE a.sender_id = ${ctx.sub} AND a.company_id = ${ctx.companyId!}
        AND r.status IN ('failed', 'complained') AND r.acknowledged_at IS NULL
      ORDER BY a.seq DESC, r.position LIMIT 100`;
    reply.header('Cache-Control', 'no-store');
    return {items: rows.map((r) => ({attemptId: r.attempt_id, email: r.email, certificateType: r.certificate_type, reference: r.reference}))};
  });

  app.post<{Params: {attemptId: string}}>('/api/certificates/email/:attemptId/acknowledge-failure', {bodyLimit: 4096}, async (request) => {
    const ctx = await member(request);
    const {attemptId} = parseWith(attemptParams, request.params, 'path');
    const body = z.object({email: z.string().max(400)}).safeParse(request.body);
    if (!body.success) throw new ApiError(400, 'Name the address to dismiss.');
    const [attempt] = await sql<{id: string}[]>`
      SELECT id FROM kelvanor_private.email_attempts
      WHERE id = ${attemptId} AND sender_id = ${ctx.sub} AND company_id = ${ctx.companyId!}`;
    if (!attempt) throw new ApiError(404, ATTEMPT_NOT_FOUND);
    await sql`
      UPDATE kelvanor_private.email_recipients SET acknowledged_at = now()
      WHERE attempt_id = ${attempt.id} AND email = ${body.data.email.trim().toLowerCase()} AND acknowledged_at IS NULL`;
    return {acknowledged: true};
  });

  app.get('/api/certificates/email/client-summaries', async (request, reply) => {
    const ctx = await member(request);
    const rows = await sql<{client_id: string; created_at: Date; statuses: string[]}[]>`
      SELECT a.client_id, a.created_at, array_agg(r.status ORDER BY r.position) AS statuses
      FROM kelvanor_private.email_attempts a JOIN kelvanor_private.email_recipients r ON r.attempt_id = a.id
      WHERE ${visible(ctx)} AND a.client_id IS NOT NULL
      GROUP BY a.id ORDER BY a.seq DESC`;
    const summaries = new Map<string, {clientId: string; attention: number; latestStatus: string; latestAt: string}>();
    for (const row of rows) {
      const attempt = {recipients: row.statuses.map((status) => ({status}))};
      const summary = summaries.get(row.client_id) ?? {
        clientId: row.client_id,
        attention: 0,
        latestStatus: aggregateDeliveryStatus(attempt),
        latestAt: row.created_at.toISOString(),
      };
      if (attemptNeedsAttention(attempt)) summary.attention++;
      summaries.set(row.client_id, summary);
    }
    reply.header('Cache-Control', 'no-store');
    return {items: [...summaries.values()]};
  });

  app.get<{Querystring: {client_id?: string; cursor?: string}}>('/api/certificates/email/history', async (request, reply) => {
    const ctx = await member(request);
    const query = parseWith(historyQuery, request.query, 'query');
    const clientId = query.client_id;
    if (!clientId) throw new ApiError(400, 'Name the client.');
    const before = decodeCursor(query.cursor);
    const rows = await sql<AttemptRow[]>`
      SELECT ${ATTEMPT_COLUMNS(sql)} FROM kelvanor_private.email_attempts a
      WHERE ${visible(ctx)} AND a.client_id = ${clientId} ${before ? sql`AND a.seq < ${before}` : sql``}
      ORDER BY a.seq DESC LIMIT ${PAGE_SIZE + 1}`;
    const page = rows.slice(0, PAGE_SIZE);
    reply.header('Cache-Control', 'no-store');
    return {items: await historyItems(page), nextCursor: rows.length > PAGE_SIZE ? encodeCursor(page.at(-1)!.seq) : null};
  });

  const resendBody = z.object({
    recipients: z.array(z.string().max(1000)).max(200),
    subject: z.string().max(10_000),
    message: z.string().max(100_000),
    requestId: z.string(),
  });

  app.post<{Params: {attemptId: string}}>('/api/certificates/email/:attemptId/resend', {bodyLimit: 256 * 1024}, async (request) => {
    const ctx = await member(request);
    const {attemptId} = parseWith(attemptParams, request.params, 'path');
    const body = resendBody.safeParse(request.body);
    if (!body.success) throw new ApiError(400, 'The resend request is not valid.');
    const original = await ownAttempt(ctx, attemptId);
    if (original.kind !== 'certificate' || !original.has_pdf) throw new ApiError(409, NOT_RESENDABLE);
    const recipients = checkedRecipients(body.data.recipients);
    const subject = checkedSubject(body.data.subject);
    const message = checkedMessage(body.data.message);
    const requestId = checkedRequestId(body.data.requestId);
    const [stored] = await sql<{pdf: Buffer; client_id: string | null; site_address: string | null}[]>`
      SELECT pdf, client_id, site_address FROM kelvanor_private.email_attempts WHERE id = ${original.id}`;
    // The original's record stands in for the report: it sends what was sent before, as it was.
    const report: ReadableReport = {
      id: original.report_id,
      code: original.report_type,
      table: '',
      label: original.certificate_type,
      clientId: stored!.client_id,
      siteAddress: stored!.site_address,
      lockReferenceNumber: original.reference,
      serialNumber: null,
    };
    const hash = requestHash('resend', report.id, recipients, subject, message, original.id);
    const outcome = await storeAttempt(
      ctx,
      {
        kind: 'certificate',
        report,
        recipients,
        subject,
        message,
        requestId,
        filename: original.filename,
        pdf: stored!.pdf,
        nextInspectionDate: null,
        resendOf: original.id,
      },
      hash,
    );
    const [item] = await historyItems([await ownAttempt(ctx, outcome.attemptId)]);
    startSending(outcome);
    return item;
  });

  async function reinspectionTarget(ctx: SyncAuthContext, reportType: unknown, reportId: unknown) {
    const report = await readableReport(sql, ctx, reportType, reportId);
    if (!report) throw new ApiError(404, REPORT_NOT_FOUND);
    const [row] = await sql<{nextInspectionDate: string | null}[]>`
      SELECT * FROM ${sql(report.table)} WHERE "id" = ${report.id}`;
    const [client] = report.clientId
      ? await sql<{name: string; email: string | null}[]>`SELECT "name", "email" FROM "client" WHERE "id" = ${report.clientId}`
      : [];
    return {report, nextInspectionDate: row?.nextInspectionDate ?? null, client: client ?? null};
  }

  app.get<{Querystring: {report_id?: string; report_type?: string}}>('/api/certificates/email/reinspection', async (request, reply) => {
    const ctx = await member(request);
    const query = parseWith(reinspectionQuery, request.query, 'query');
    const {report, nextInspectionDate, client} = await reinspectionTarget(ctx, query.report_type, query.report_id);
    const [latest] = nextInspectionDate
      ? await sql<{id: string; created_at: Date}[]>`
          SELECT a.id, a.created_at FROM kelvanor_private.email_attempts a
          WHERE a.company_id = ${ctx.companyId!} AND a.report_id = ${report.id} AND a.kind = 'reinspection_reminder'
            AND a.next_inspection_date = ${nextInspectionDate}
          ORDER BY a.seq DESC LIMIT 1`
      : [];
    reply.header('Cache-Control', 'no-store');
    return {
      reportId: report.id,
      reportType: report.code,
      nextInspectionDate,
      siteAddress: report.siteAddress,
      clientName: client?.name ?? null,
      clientEmail: client?.email ?? null,
      senderName: ctx.name,
      reference: report.lockReferenceNumber ?? report.serialNumber,
      ...(latest ? {latestReminder: {createdAt: latest.created_at.toISOString(), status: (await receiptOf(latest.id)).status}} : {}),
    };
  });

  const reminderBody = z.object({
    reportId: z.string().max(200),
    reportType: z.string().max(40),
    nextInspectionDate: z.string().max(40),
    recipients: z.array(z.string().max(1000)).max(200),
    subject: z.string().max(10_000),
    message: z.string().max(100_000),
    requestId: z.string(),
  });

  app.post('/api/certificates/email/reinspection', {bodyLimit: 256 * 1024}, async (request) => {
    const ctx = await member(request);
    const body = reminderBody.safeParse(request.body);
    if (!body.success) throw new ApiError(400, 'The reminder request is not valid.');
    const recipients = checkedRecipients(body.data.recipients);
    const subject = checkedSubject(body.data.subject);
    const message = checkedMessage(body.data.message);
    if (!message) throw new ApiError(400, 'Add a message.');
    const requestId = checkedRequestId(body.data.requestId);
    const {report, nextInspectionDate} = await reinspectionTarget(ctx, body.data.reportType, body.data.reportId);
    // The due date is the stored one; the client's copy only has to agree with it.
    if (!nextInspectionDate || nextInspectionDate.slice(0, 10) !== body.data.nextInspectionDate.slice(0, 10)) {
      throw new ApiError(409, 'The inspection due date has changed. Reload and try again.');
    }
    const hash = requestHash('reinspection_reminder', report.id, recipients, subject, message, nextInspectionDate);
    const outcome = await storeAttempt(
      ctx,
      {
        kind: 'reinspection_reminder',
        report,
        recipients,
        subject,
        message,
        requestId,
        filename: null,
        pdf: null,
        nextInspectionDate,
        resendOf: null,
      },
      hash,
    );
    const [item] = await historyItems([await ownAttempt(ctx, outcome.attemptId)]);
    startSending(outcome);
    return item;
  });
}
