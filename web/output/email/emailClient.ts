// The client side of the e-mail endpoints: the request id rule, the send
// request, receipts, the history reader and the helpers the history views
// share. No DOM beyond fetch and FormData.
import {CERTIFICATE_LABEL_TO_TYPE_CODE, type EmailDeliveryStatus} from './delivery.ts';

export const CERTIFICATE_EMAIL_UPDATED_EVENT = 'kelvanor:certificate-email-updated';
export const CERTIFICATE_DELIVERY_FAILURES_EVENT = 'kelvanor:certificate-delivery-failures';
export const HISTORY_UNAVAILABLE = 'Email history is not available yet. Please try again later.';
export const HISTORY_FAILED = 'Could not load email history. Please try again.';
export const REMINDERS_UNAVAILABLE = 'Re-inspection reminder emails are not available yet. Please try again later.';

export type FetchLike = (path: string, init?: RequestInit) => Promise<Response>;

export interface EmailableCertificate {
  id: string;
  type: string;
  isLocked: boolean;
  lockReferenceNumber?: string | null;
  siteAddress?: string | null;
  clientName?: string | null;
  clientEmail?: string | null;
  clientId?: string | null;
}

export interface DeliveryFailure {
  attemptId: string;
  email: string;
  certificateType: string;
  reference: string | null;
}

export const deliveryFailureKey = (failure: Pick<DeliveryFailure, 'attemptId' | 'email'>) => JSON.stringify([failure.attemptId, failure.email]);

export interface EmailAttempt {
  id: string;
  emailKind: string;
  certificateType: string;
  reference?: string | null;
  reportType: string;
  reportId: string;
  siteAddress?: string | null;
  subject: string;
  message: string;
  senderName: string;
  filename?: string | null;
  nextInspectionDate?: string | null;
  createdAt: string;
  resendOf?: string | null;
  canResend: boolean;
  recipients: {email: string; status: EmailDeliveryStatus; detail?: string; events: {id: string; status: string; occurredAt: string}[]}[];
}

export interface HistoryPage {
  items: EmailAttempt[];
  nextCursor: string | null;
}

export interface SendAnswer {
  status: string;
  failedRecipients: string[];
  attemptId: string;
}

/**
 * One id per content: the same tuple keeps its id, so a repeat after an unclear failure
 * is answered with the first attempt instead of a second e-mail; any edit makes a new one.
 */
export class RequestIdMemo {
  private key: string | null = null;
  private id: string | null = null;
  constructor(private readonly make: () => string = () => crypto.randomUUID()) {}

  idFor(reportId: string, recipients: readonly string[], subject: string, message: string): string {
    const key = JSON.stringify([reportId, recipients, subject.trim(), message.trim()]);
    if (key !== this.key || !this.id) {
      this.key = key;
      this.id = this.make();
    }
    return this.id;
  }

  forget(): void {
    this.key = null;
    this.id = null;
  }
}

export interface CertificateEmailFields {
  requestId: string;
  recipients: string[];
  subject: string;
  message: string;
  certificate: EmailableCertificate;
  contractorName: string;
  pdf: Blob;
  filename: string;
}

/** The multipart request, its fields in the documented order. */
export function certificateEmailForm(fields: CertificateEmailFields): FormData {
  const form = new FormData();
  const {certificate} = fields;
  form.append('request_id', fields.requestId);
  form.append('recipients', JSON.stringify(fields.recipients));
  form.append('subject', fields.subject.trim());
  form.append('message', fields.message.trim());
  form.append('certificate_type', certificate.type);
  form.append('report_id', certificate.id);
  form.append('report_type', CERTIFICATE_LABEL_TO_TYPE_CODE[certificate.type] ?? certificate.type);
  if (certificate.lockReferenceNumber) form.append('lock_reference_number', certificate.lockReferenceNumber);
  form.append('client_name', certificate.clientName ?? '');
  form.append('contractor_name', fields.contractorName);
  form.append('filename', fields.filename);
  form.append('pdf', fields.pdf, fields.filename);
  return form;
}

async function bodyOf(response: Response): Promise<Record<string, unknown> | null> {
  try {
    const body: unknown = await response.json();
    return body && typeof body === 'object' ? (body as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export async function readEmailHistoryResponse<T>(response: Response, unavailable = HISTORY_UNAVAILABLE): Promise<T> {
  if (response.ok) return (await response.json()) as T;
  if (response.status === 404 || response.status === 503) throw new Error(unavailable);
  const body = await bodyOf(response);
  throw new Error(typeof body?.detail === 'string' && body.detail ? body.detail : HISTORY_FAILED);
}

export function createCertificateEmailApi(fetch: FetchLike, base = '') {
  const root = `${base}/api/certificates/email`;
  return {
    summaries: (signal?: AbortSignal) => fetch(`${root}/client-summaries`, {signal}).then((r) => readEmailHistoryResponse<{items: ClientEmailSummary[]}>(r)),
    history: (clientId: string, cursor: string | null, signal?: AbortSignal) => {
      const query = new URLSearchParams({client_id: clientId});
      if (cursor) query.set('cursor', cursor);
      return fetch(`${root}/history?${query}`, {signal}).then((r) => readEmailHistoryResponse<HistoryPage>(r));
    },
    resend: (attemptId: string, body: {recipients: string[]; subject: string; message: string; requestId: string}) =>
      fetch(`${root}/${encodeURIComponent(attemptId)}/resend`, {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        body: JSON.stringify(body),
      }).then((r) => readEmailHistoryResponse<EmailAttempt>(r)),
  };
}

export type CertificateEmailApi = ReturnType<typeof createCertificateEmailApi>;

export interface ClientEmailSummary {
  clientId: string;
  attention: number;
  latestStatus: EmailDeliveryStatus;
  latestAt: string;
}

/**
 * A fresh first page merged into what is shown: the page first, then the shown entries it
 * does not hold. The older cursor stays when more was shown than the page holds.
 */
export function mergeFirstPage(shown: HistoryPage, page: HistoryPage): HistoryPage {
  const ids = new Set(page.items.map((item) => item.id));
  const items = [...page.items, ...shown.items.filter((item) => !ids.has(item.id))];
  return {items, nextCursor: shown.items.length > page.items.length ? shown.nextCursor : page.nextCursor};
}

/** An older page appended: only entries not shown yet; its cursor replaces the old one. */
export function appendOlderPage(shown: HistoryPage, page: HistoryPage): HistoryPage {
  const ids = new Set(shown.items.map((item) => item.id));
  return {items: [...shown.items, ...page.items.filter((item) => !ids.has(item.id))], nextCursor: page.nextCursor};
}

export const DAY_MS = 86_400_000;
/** A local calendar date as a UTC day stamp, so differences count calendar days whatever the clock change. */
export const utcDay = (date: Date) => Date.UTC(date.getFullYear(), date.getMonth(), date.getDate());

export function formatLongDate(date: Date): string {
  return date.toLocaleDateString('en-GB', {day: 'numeric', month: 'long', year: 'numeric'});
}

export interface ReinspectionDraft {
  days: number;
  dueLabel: string;
  subject: string;
  message: string;
}

/** The reminder's subject and message, worded by how far away the due date is. */
export function buildReinspectionEmailDraft(
  context: {nextInspectionDate: string; siteAddress?: string | null; clientName?: string | null; reportType: string; senderName?: string | null},
  today: Date = new Date(),
): ReinspectionDraft {
  const [y, m, d] = context.nextInspectionDate.slice(0, 10).split('-').map(Number);
  const due = new Date(y!, (m ?? 1) - 1, d ?? 1);
  const days = Math.round((utcDay(due) - utcDay(today)) / DAY_MS);
  const dueLabel = formatLongDate(due);
  const when = days === 0 ? 'today' : days === 1 ? 'tomorrow' : days > 1 ? `in ${days} days` : `on ${dueLabel}`;
  const site = context.siteAddress?.trim() || 'your property';
  const subject = `${context.reportType} re-inspection due ${dueLabel} — ${site}`;
  const message = [
    `Hi ${context.clientName?.trim() || 'there'},`,
    '',
    `This is a reminder that the next ${context.reportType} inspection for ${site} is due ${when}${days >= 0 ? ` (${dueLabel})` : ''}.`,
    '',
    'Please get in touch to arrange a suitable date for the inspection.',
    '',
    'Kind regards,',
    context.senderName?.trim() || '',
  ].join('\n');
  return {days, dueLabel, subject, message};
}

export interface ReinspectionEmailContext {
  reportId: string;
  reportType: string;
  nextInspectionDate: string | null;
  siteAddress?: string | null;
  clientName?: string | null;
  clientEmail?: string | null;
  senderName?: string | null;
  reference?: string | null;
  latestReminder?: {createdAt: string; status: EmailDeliveryStatus};
}

export function createReinspectionEmailApi(fetch: FetchLike, base = '') {
  const root = `${base}/api/certificates/email/reinspection`;
  return {
    context: (reportId: string, reportType: string, signal?: AbortSignal) =>
      fetch(`${root}?${new URLSearchParams({report_id: reportId, report_type: reportType})}`, {signal}).then((r) =>
        readEmailHistoryResponse<ReinspectionEmailContext>(r, REMINDERS_UNAVAILABLE),
      ),
    send: (body: {
      reportId: string;
      reportType: string;
      nextInspectionDate: string;
      recipients: string[];
      subject: string;
      message: string;
      requestId: string;
    }) =>
      fetch(root, {method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body)}).then((r) =>
        readEmailHistoryResponse<EmailAttempt>(r, REMINDERS_UNAVAILABLE),
      ),
  };
}
