import type {SendMailOptions} from 'nodemailer';
import type {Sql} from '../db/pool.ts';
import type {OutboxLog} from './outboxLog.ts';

/** A send that is still "sending" after this long was cut off by a dead process. */
export const STALE_SENDING_MS = 60_000;
/** Temporary failures are retried for this long, then the recipient counts as failed. */
export const GIVE_UP_AFTER_S = 24 * 60 * 60;
const FIRST_RETRY_S = 30;
const LONGEST_RETRY_S = 2 * 60 * 60;

export const INTERRUPTED_DETAIL = 'The send was interrupted before the mail server answered. It may have been delivered.';

export type SendMessage = (message: SendMailOptions) => Promise<{response?: string}>;

interface ClaimedRow {
  id: string;
  recipient_id: string;
  recipient: string;
  subject: string;
  text: string;
  from_name: string | null;
  reply_to: string | null;
  created_at: Date;
  attempts: number;
  filename: string | null;
  pdf: Buffer | null;
}

/** The reply text of an SMTP refusal, without the transport's own prefix. */
function replyText(error: unknown): string {
  const reply = (error as {response?: unknown}).response;
  const text = typeof reply === 'string' && reply ? reply : error instanceof Error ? error.message : String(error);
  return text.slice(0, 500);
}

function replyCode(error: unknown): number | null {
  const code = (error as {responseCode?: unknown}).responseCode;
  return typeof code === 'number' ? code : null;
}

/** Records a recipient's new status and its timeline event. */
export async function setRecipientStatus(tx: Sql, recipientId: string | number, status: string, detail: string | null): Promise<void> {
  await tx`UPDATE kelvanor_private.email_recipients SET status = ${status}, detail = ${detail}, updated_at = clock_timestamp()
           WHERE id = ${recipientId}`;
  await tx`INSERT INTO kelvanor_private.email_events (recipient_id, status) VALUES (${recipientId}, ${status})`;
}

/**
 * Delivery of tracked mails (certificates and reminders): one outbox row per
 * recipient, so each address gets its own SMTP transaction, status and retry,
 * and a retry never reaches an address that already has the mail.
 *
 * A row is claimed and its recipient marked "sending" in a committed
 * transaction before SMTP starts. When the process dies mid-send the claim
 * stays behind; the next run marks such a recipient "unknown" and never sends
 * it again on its own, because the mail may well have gone out.
 */
export class TrackedDelivery {
  private readonly running = new Set<Promise<unknown>>();

  constructor(
    private readonly sql: Sql,
    private readonly send: SendMessage | null,
    private readonly log: OutboxLog,
    private readonly fromAddress: string,
    private readonly staleAfterMs = STALE_SENDING_MS,
  ) {}

  /** Starts sending an attempt's mails after its transaction committed; does not wait. */
  start(attemptId: string): void {
    if (!this.send) return;
    const run = this.deliverAttempt(attemptId).catch((error: unknown) =>
      this.log.warn({attemptId, reason: replyText(error)}, '[Mail] tracked delivery run failed'),
    );
    this.running.add(run);
    void run.finally(() => this.running.delete(run));
  }

  /** Resolves once every started send has settled (tests and shutdown wait on it). */
  async idle(): Promise<void> {
    while (this.running.size > 0) await Promise.allSettled([...this.running]);
  }

  async deliverAttempt(attemptId: string): Promise<number> {
    let sent = 0;
    for (;;) {
      const row = await this.claim(attemptId);
      if (!row) return sent;
      if (await this.attempt(row)) sent++;
    }
  }

  /** Marks cut-off sends unknown, then retries due rows; answers how many went out. */
  async deliverDue(limit = 20): Promise<number> {
    await this.markInterrupted();
    if (!this.send) return 0;
    let sent = 0;
    for (let i = 0; i < limit; i++) {
      const row = await this.claim(null);
      if (!row) break;
      if (await this.attempt(row)) sent++;
    }
    return sent;
  }

  async markInterrupted(): Promise<number> {
    return this.sql.begin(async (transaction) => {
      const tx = transaction as unknown as Sql;
      const rows = await tx<{recipient_id: string}[]>`
        UPDATE kelvanor_private.email_outbox
        SET gave_up_at = now(), claimed_at = NULL, last_error = ${INTERRUPTED_DETAIL}
        WHERE recipient_id IS NOT NULL AND sent_at IS NULL AND gave_up_at IS NULL
          AND claimed_at < now() - make_interval(secs => ${this.staleAfterMs / 1000})
        RETURNING recipient_id`;
      for (const row of rows) await setRecipientStatus(tx, row.recipient_id, 'unknown', INTERRUPTED_DETAIL);
      if (rows.length) this.log.warn({recipients: rows.length}, '[Mail] sends cut off by a restart marked unknown');
      return rows.length;
    });
  }

  private async claim(attemptId: string | null): Promise<ClaimedRow | null> {
    return this.sql.begin(async (transaction) => {
      const tx = transaction as unknown as Sql;
      const [picked] = await tx<{id: string}[]>`
        SELECT o.id FROM kelvanor_private.email_outbox o
        JOIN kelvanor_private.email_recipients r ON r.id = o.recipient_id
        WHERE o.recipient_id IS NOT NULL AND o.sent_at IS NULL AND o.gave_up_at IS NULL AND o.claimed_at IS NULL
          AND o.next_attempt_at <= now() ${attemptId === null ? tx`` : tx`AND r.attempt_id = ${attemptId}`}
        ORDER BY o.next_attempt_at, o.id LIMIT 1 FOR UPDATE OF o SKIP LOCKED`;
      if (!picked) return null;
      const [row] = await tx<ClaimedRow[]>`
        UPDATE kelvanor_private.email_outbox o SET claimed_at = clock_timestamp(), attempts = o.attempts + 1
        FROM kelvanor_private.email_recipients r JOIN kelvanor_private.email_attempts a ON a.id = r.attempt_id
        WHERE o.id = ${picked.id} AND r.id = o.recipient_id
        RETURNING o.id, o.recipient_id, o.recipient, o.subject, o.text, o.from_name, o.reply_to, o.created_at,
                  o.attempts, a.filename, a.pdf`;
      await setRecipientStatus(tx, row!.recipient_id, 'sending', null);
      return row!;
    });
  }

  private message(row: ClaimedRow): SendMailOptions {
    return {
      from: {name: row.from_name ?? 'Kelvanor', address: this.fromAddress},
      replyTo: row.reply_to ?? undefined,
      to: row.recipient,
      subject: row.subject,
      text: row.text,
      attachments: row.pdf ? [{filename: row.filename ?? 'Certificate.pdf', content: row.pdf, contentType: 'application/pdf'}] : [],
      disableFileAccess: true,
      disableUrlAccess: true,
    };
  }

  private async attempt(row: ClaimedRow): Promise<boolean> {
    let outcome: {status: 'delivered' | 'failed' | 'delayed'; detail: string};
    try {
      const info = await this.send!(this.message(row));
      outcome = {status: 'delivered', detail: (info.response ?? '').slice(0, 500)};
    } catch (error) {
      const code = replyCode(error);
      const detail = replyText(error);
      outcome = code !== null && code >= 500 ? {status: 'failed', detail} : {status: 'delayed', detail};
    }
    const ageS = (Date.now() - row.created_at.getTime()) / 1000;
    if (outcome.status === 'delayed' && ageS >= GIVE_UP_AFTER_S) {
      outcome = {status: 'failed', detail: `Not delivered within 24 hours: ${outcome.detail}`};
    }
    await this.sql.begin(async (transaction) => {
      const tx = transaction as unknown as Sql;
      // The claim must still be ours: a run that took it for a dead send has already said "unknown".
      const settled = await tx`
        UPDATE kelvanor_private.email_outbox SET
          claimed_at = NULL,
          sent_at = ${outcome.status === 'delivered' ? tx`now()` : tx`NULL`},
          gave_up_at = ${outcome.status === 'failed' ? tx`now()` : tx`NULL`},
          last_error = ${outcome.status === 'delivered' ? null : outcome.detail},
          next_attempt_at = now() + make_interval(secs => least(${LONGEST_RETRY_S}, ${FIRST_RETRY_S} * power(2, attempts - 1)))
        WHERE id = ${row.id} AND claimed_at IS NOT NULL AND gave_up_at IS NULL AND attempts = ${row.attempts}
        RETURNING id`;
      if (settled.length) await setRecipientStatus(tx, row.recipient_id, outcome.status, outcome.detail || null);
    });
    this.log.info({mailId: Number(row.id), status: outcome.status}, '[Mail] tracked mail attempted');
    return outcome.status === 'delivered';
  }
}
