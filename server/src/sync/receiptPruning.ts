import type {Sql} from '../db/pool.ts';
import type {WorkerLogger} from './qsReconciliation.ts';

/**
 * How long a write receipt is kept. A device replays a batch until the
 * server acknowledges it, and keeps a refused one for review without
 * replaying it; the receipt matters only when an applied batch's
 * acknowledgement was lost and the device sends it again, which it does at
 * its next connection. Half a year covers a device left offline for months.
 */
export const RECEIPT_RETENTION_DAYS = 180;
export const RECEIPT_PRUNE_INTERVAL_MS = 6 * 60 * 60 * 1000;
const PRUNE_CHUNK = 5_000;

/** Deletes receipts older than the retention, a chunk at a time so no statement runs long. */
export async function pruneWriteReceipts(sql: Sql, retentionDays = RECEIPT_RETENTION_DAYS): Promise<number> {
  let total = 0;
  for (;;) {
    const deleted = await sql`
      DELETE FROM kelvanor_private.kelvanor_write_receipts
      WHERE ctid IN (
        SELECT ctid FROM kelvanor_private.kelvanor_write_receipts
        WHERE "createdAt" < now() - make_interval(days => ${retentionDays})
        LIMIT ${PRUNE_CHUNK})`;
    total += deleted.count;
    if (deleted.count < PRUNE_CHUNK) return total;
  }
}

/** Prunes at start and then on a schedule until stopped; a failed pass is logged and tried again later. */
export function startReceiptPruning(sql: Sql, log: WorkerLogger, intervalMs = RECEIPT_PRUNE_INTERVAL_MS): () => Promise<void> {
  let running: Promise<unknown> = Promise.resolve();
  const pass = () => {
    running = running
      .then(() => pruneWriteReceipts(sql))
      .catch((err: unknown) => {
        log.warn({err}, '[Receipts] pruning failed');
      });
  };
  pass();
  const timer = setInterval(pass, intervalMs);
  timer.unref();
  return async () => {
    clearInterval(timer);
    await running;
  };
}
