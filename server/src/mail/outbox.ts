import nodemailer, {type SendMailOptions, type Transporter} from 'nodemailer';
import type {Sql} from '../db/pool.ts';
import type {OutboxLog} from './outboxLog.ts';
import {TrackedDelivery} from './tracked.ts';

/** How long one delivery attempt may take before it counts as failed. */
export const SEND_TIMEOUT_MS = 10_000;
/** After this many failed attempts a mail stays in the outbox for someone to look at. */
export const MAX_ATTEMPTS = 8;
const FIRST_RETRY_S = 30;
const LONGEST_RETRY_S = 6 * 60 * 60;
/** The From address when KELVANOR_MAIL_FROM is not set. */
export const DEFAULT_MAIL_FROM = 'no-reply@kelvanor.local';

export interface OutboxMail {
  kind: string;
  recipient: string;
  subject: string;
  text: string;
  html: string;
  link?: string | null;
}

/** Adds a mail to the outbox inside the caller's transaction; answers its id. */
export async function enqueueMail(tx: Sql, mail: OutboxMail): Promise<number> {
  const [row] = await tx<{id: string}[]>`
    INSERT INTO kelvanor_private.email_outbox (kind, recipient, subject, text, html, link)
    VALUES (${mail.kind}, ${mail.recipient}, ${mail.subject}, ${mail.text}, ${mail.html}, ${mail.link ?? null})
    RETURNING id`;
  return Number(row!.id);
}

/** The error text kept on a failed row: the transport's message, never the mail or its link. */
function failureText(error: unknown): string {
  const message = error instanceof Error ? error.message : String(error);
  return message.slice(0, 500);
}

function withTimeout<T>(promise: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`No answer from the mail server within ${ms / 1000} s`)), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error instanceof Error ? error : new Error(String(error)));
      },
    );
  });
}

/**
 * Sends outbox rows through SMTP when a server is configured. Without one,
 * nothing is sent and the rows stay readable in the outbox. Delivery is
 * claimed row by row (SKIP LOCKED), so two API servers never send one mail
 * twice at the same moment.
 */
export class Mailer {
  private readonly transport: Transporter | null;
  private readonly fromAddress: string;
  /** Certificate e-mails and reminders: per-recipient status in the same outbox. */
  readonly tracked: TrackedDelivery;

  constructor(
    private readonly sql: Sql,
    smtpUrl: string | null,
    private readonly log: OutboxLog,
    options: {fromAddress?: string | null; staleSendingMs?: number} = {},
  ) {
    this.transport = smtpUrl
      ? nodemailer.createTransport({url: smtpUrl, connectionTimeout: SEND_TIMEOUT_MS, greetingTimeout: SEND_TIMEOUT_MS, socketTimeout: SEND_TIMEOUT_MS})
      : null;
    this.fromAddress = options.fromAddress || DEFAULT_MAIL_FROM;
    this.tracked = new TrackedDelivery(sql, this.transport ? (message) => this.sendMessage(message) : null, log, this.fromAddress, options.staleSendingMs);
  }

  /** One SMTP transaction under the send deadline; throws the transport's error. */
  async sendMessage(message: SendMailOptions): Promise<{response?: string}> {
    if (!this.transport) throw new Error('No mail server is configured.');
    return withTimeout(this.transport.sendMail(message) as Promise<{response?: string}>, SEND_TIMEOUT_MS);
  }

  get configured(): boolean {
    return this.transport !== null;
  }

  /**
   * One attempt at one mail, after the transaction that wrote it committed.
   * Answers whether it went out; without SMTP it answers true, since nothing
   * failed (the mail waits in the outbox by design).
   */
  async deliver(id: number): Promise<boolean> {
    if (!this.transport) return true;
    return this.sql.begin(async (transaction) => {
      const tx = transaction as unknown as Sql;
      const [row] = await tx<(OutboxMail & {id: string})[]>`
        SELECT id, kind, recipient, subject, text, html FROM kelvanor_private.email_outbox
        WHERE id = ${id} AND sent_at IS NULL AND recipient_id IS NULL FOR UPDATE SKIP LOCKED`;
      if (!row) return true;
      return this.attempt(tx, row);
    });
  }

  /** Retries every unsent mail whose back-off has passed; answers how many went out. */
  async deliverDue(limit = 20): Promise<number> {
    let sent = await this.tracked.deliverDue(limit);
    if (!this.transport) return sent;
    for (let i = 0; i < limit; i++) {
      const outcome = await this.sql.begin(async (transaction) => {
        const tx = transaction as unknown as Sql;
        const [row] = await tx<(OutboxMail & {id: string})[]>`
          SELECT id, kind, recipient, subject, text, html FROM kelvanor_private.email_outbox
          WHERE sent_at IS NULL AND recipient_id IS NULL AND attempts < ${MAX_ATTEMPTS} AND next_attempt_at <= now()
          ORDER BY next_attempt_at LIMIT 1 FOR UPDATE SKIP LOCKED`;
        if (!row) return null;
        return this.attempt(tx, row);
      });
      if (outcome === null) break;
      if (outcome) sent++;
    }
    return sent;
  }

  private async attempt(tx: Sql, row: OutboxMail & {id: string}): Promise<boolean> {
    try {
      await withTimeout(
        this.transport!.sendMail({
          from: {name: 'Kelvanor', address: this.fromAddress},
          to: row.recipient,
          subject: row.subject,
          text: row.text,
          html: row.html,
        }),
        SEND_TIMEOUT_MS,
      );
      await tx`UPDATE kelvanor_private.email_outbox SET sent_at = now(), attempts = attempts + 1, last_error = NULL WHERE id = ${row.id}`;
      this.log.info({mailId: Number(row.id), kind: row.kind}, '[Mail] sent');
      return true;
    } catch (error) {
      const reason = failureText(error);
      await tx`
        UPDATE kelvanor_private.email_outbox
        SET attempts = attempts + 1, last_error = ${reason},
            next_attempt_at = now() + make_interval(secs => least(${LONGEST_RETRY_S}, ${FIRST_RETRY_S} * power(2, attempts)))
        WHERE id = ${row.id}`;
      this.log.warn({mailId: Number(row.id), kind: row.kind, reason}, '[Mail] delivery failed; will retry');
      return false;
    }
  }

  async close(): Promise<void> {
    await this.tracked.idle();
    this.transport?.close();
  }
}

/** Retries unsent mail every half minute until stopped. */
export function startOutboxWorker(mailer: Mailer, log: OutboxLog, intervalMs = 30_000): () => Promise<void> {
  // A send cut off by the last shutdown is settled at once, SMTP or not.
  void mailer.tracked.markInterrupted().catch((error: unknown) => log.warn({reason: failureText(error)}, '[Mail] interrupted sends not checked'));
  if (!mailer.configured) return async () => {};
  let running: Promise<unknown> = Promise.resolve();
  const timer = setInterval(() => {
    running = mailer.deliverDue().catch((error: unknown) => log.warn({reason: failureText(error)}, '[Mail] retry run failed'));
  }, intervalMs);
  timer.unref();
  return async () => {
    clearInterval(timer);
    await running;
  };
}
