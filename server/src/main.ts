import {loadConfig} from './config/config.ts';
import {createPool} from './db/pool.ts';
import {migrate} from './db/migrate.ts';
import {buildApp} from './app.ts';
import {startQsReconciliationWorker} from './sync/qsReconciliation.ts';
import {startReceiptPruning} from './sync/receiptPruning.ts';
import {startOutboxWorker} from './mail/outbox.ts';

/**
 * A fault that escaped every handler leaves the process in an unknown state:
 * it is logged and the server exits with a failure status, so that the
 * launcher restarts it, rather than running on half-broken or dying silently.
 */
function exitOnEscapedFaults(log: (error: unknown, kind: string) => void, stop: () => Promise<void>): void {
  let exiting = false;
  const fatal = (kind: string) => (error: unknown) => {
    log(error, kind);
    if (exiting) return;
    exiting = true;
    const force = setTimeout(() => process.exit(1), 3_000);
    force.unref();
    // A stop that fails is logged too; the process exits either way.
    stop()
      .catch((stopError: unknown) => log(stopError, `${kind}: stopping failed`))
      .finally(() => process.exit(1));
  };
  process.on('unhandledRejection', fatal('unhandled rejection'));
  process.on('uncaughtException', fatal('uncaught exception'));
}

async function main(): Promise<void> {
  const config = loadConfig();
  const sql = createPool(config.databaseUrl);
  const applied = await migrate(sql);
  const app = await buildApp({config, sql, warmPdf: true, warmSync: true});
  if (applied.length) app.log.info({applied}, '[Migrations] applied');
  const stopQsWorker = startQsReconciliationWorker(sql, app.log);
  const stopPruning = startReceiptPruning(sql, app.log);
  const stopOutbox = startOutboxWorker(app.mailer, app.log);
  exitOnEscapedFaults(
    (error, kind) => app.log.fatal({err: error}, `[Api] ${kind}; stopping`),
    async () => {
      await stopQsWorker();
      await stopPruning();
      await stopOutbox();
      await app.close();
      await sql.end({timeout: 2});
    },
  );
  const shutdown = async (signal: string) => {
    app.log.info({signal}, '[Api] stopping');
    await stopQsWorker();
    await stopPruning();
    await stopOutbox();
    await app.close();
    await sql.end({timeout: 5});
    process.exit(0);
  };
  process.once('SIGTERM', () => void shutdown('SIGTERM'));
  process.once('SIGINT', () => void shutdown('SIGINT'));
  await app.listen({host: config.host, port: config.port});
}

main().catch((error: unknown) => {
  const code = (error as NodeJS.ErrnoException).code;
  if (code === 'EADDRINUSE') {
    console.error(`[Api] port ${process.env.KELVANOR_API_PORT ?? 8000} is already in use.`);
  } else {
    console.error('[Api] failed to start:', error instanceof Error ? error.message : error);
  }
  process.exit(1);
});
