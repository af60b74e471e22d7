import {databaseUrlSetting, resolveDataDir} from '../config/config.ts';
import {createPool} from '../db/pool.ts';

/**
 * Prints the most recent mails of the outbox with their links, so that a
 * local install without SMTP can still follow verification and reset links.
 * Usage: npm run outbox -w server [-- <count>]
 * It reads the database of the stack that `make run` keeps in the data folder (the
 * cluster's port and generated password are found there), or KELVANOR_DATABASE_URL.
 */
async function main(): Promise<void> {
  const count = Math.min(Math.max(Number(process.argv[2] ?? 10) || 10, 1), 200);
  const sql = createPool(databaseUrlSetting(), 1);
  try {
    const rows = await sql<
      {
        id: string;
        kind: string;
        recipient: string;
        subject: string;
        link: string | null;
        created_at: Date;
        sent_at: Date | null;
        attempts: number;
        last_error: string | null;
      }[]
    >`
      SELECT id, kind, recipient, subject, link, created_at, sent_at, attempts, last_error
      FROM kelvanor_private.email_outbox ORDER BY id DESC LIMIT ${count}`;
    if (!rows.length) console.log('The outbox is empty.');
    for (const row of rows) {
      const state = row.sent_at
        ? `sent ${row.sent_at.toISOString()}`
        : row.attempts
          ? `not sent after ${row.attempts} attempt(s): ${row.last_error ?? ''}`
          : 'not sent (no SMTP server configured)';
      console.log(
        `#${row.id} ${row.created_at.toISOString()} ${row.kind} to ${row.recipient}\n  ${row.subject}\n  ${state}${row.link ? `\n  ${row.link}` : ''}\n`,
      );
    }
  } finally {
    await sql.end({timeout: 2});
  }
}

main().catch((error: unknown) => {
  console.error('[Outbox] could not read the outbox:', error instanceof Error ? error.message : error);
  if (!process.env.KELVANOR_DATABASE_URL) {
    console.error(`[Outbox] it looked for the stack of the data folder ${resolveDataDir()}: start it with make run, or set KELVANOR_DATABASE_URL.`);
  }
  process.exit(1);
});
