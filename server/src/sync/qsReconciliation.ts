import type {Sql} from '../db/pool.ts';

/**
 * Consumes the QS reconciliation jobs that the shared mutators queue and keeps
 * each report's QS notices true to the report: a notice of a deleted report is
 * removed, and a live notice carries the report's current type, address and
 * serial number. A job is cleared only when its generation is unchanged, so a
 * write that lands while the job runs queues the report again.
 */

/** Writes arrive in bursts; waiting this long lets one pass cover a whole save. */
const SETTLE_MS = 2000;
const MAX_ATTEMPTS = 10;

interface Job {
  companyId: string;
  reportId: string;
  generation: string;
  attempts: number;
}

export async function reconcileQsJobs(sql: Sql, limit = 50, settleMs = SETTLE_MS): Promise<number> {
  const jobs = await sql<Job[]>`
    SELECT "companyId", "reportId", generation::text AS generation, attempts
    FROM kelvanor_private.kelvanor_qs_reconciliation_jobs
    WHERE "availableAt" <= now() - make_interval(secs => ${settleMs / 1000}) AND attempts < ${MAX_ATTEMPTS}
    ORDER BY "availableAt" LIMIT ${limit}`;
  for (const job of jobs) {
    try {
      await sql.begin(async (tx) => {
        const [eicr] = await tx`SELECT "siteAddress", "serial_number", 'EICR' AS "reportType" FROM "eicr_reports"
          WHERE "id" = ${job.reportId} AND "companyId" = ${job.companyId}`;
        const [eic] = eicr
          ? []
          : await tx`SELECT "siteAddress", "serial_number",
            CASE WHEN "certificateType" = 'COC' THEN 'COC' ELSE 'EIC' END AS "reportType"
          FROM "eic_reports" WHERE "id" = ${job.reportId} AND "companyId" = ${job.companyId}`;
        const report = eicr ?? eic;
        if (!report) {
          await tx`DELETE FROM "qs_notifications" WHERE "reportId" = ${job.reportId} AND "companyId" = ${job.companyId}`;
        } else {
          await tx`UPDATE "qs_notifications" SET
              "reportType" = ${report.reportType}, "siteAddress" = ${report.siteAddress}, "serialNumber" = ${report.serial_number}
            WHERE "reportId" = ${job.reportId} AND "companyId" = ${job.companyId}
              AND ("reportType", "siteAddress", "serialNumber") IS DISTINCT FROM
                  (${report.reportType}::text, ${report.siteAddress}::text, ${report.serial_number}::text)`;
        }
        await tx`DELETE FROM kelvanor_private.kelvanor_qs_reconciliation_jobs
          WHERE "companyId" = ${job.companyId} AND "reportId" = ${job.reportId} AND generation = ${job.generation}::uuid`;
      });
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      await sql`UPDATE kelvanor_private.kelvanor_qs_reconciliation_jobs
        SET attempts = attempts + 1, "lastError" = ${message},
            "availableAt" = now() + make_interval(secs => ${Math.min(300, 2 ** (job.attempts + 1))})
        WHERE "companyId" = ${job.companyId} AND "reportId" = ${job.reportId} AND generation = ${job.generation}::uuid`;
    }
  }
  return jobs.length;
}

export interface WorkerLogger {
  warn(obj: object, msg: string): void;
}

/** Polls for jobs until stopped; failures are logged and retried on the next tick. */
export function startQsReconciliationWorker(sql: Sql, log: WorkerLogger, intervalMs = 1000): () => Promise<void> {
  let stopped = false;
  let running: Promise<unknown> = Promise.resolve();
  const timer = setInterval(() => {
    if (stopped) return;
    running = running
      .then(() => reconcileQsJobs(sql))
      .catch((err: unknown) => {
        log.warn({err}, '[QsReconciliation] pass failed');
      });
  }, intervalMs);
  timer.unref();
  return async () => {
    stopped = true;
    clearInterval(timer);
    await running;
  };
}
