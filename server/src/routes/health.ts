import type {FastifyInstance} from 'fastify';
import {PRODUCT_VERSION} from '../config/config.ts';
import type {Sql} from '../db/pool.ts';
import {DATABASE_UNAVAILABLE} from '../http/errors.ts';

export async function healthRoutes(app: FastifyInstance, opts: {sql: Sql}): Promise<void> {
  // Every open client probes every few seconds, so the probe's request lines would
  // soon outweigh the rest of the log: they appear only when debugging.
  const level = app.log.level;
  const probeLogLevel = level === 'debug' ? 'debug' : level === 'trace' ? 'trace' : 'warn';

  // The web app's reachability probe. It answers 503 while the database is down,
  // so that "reachable" means the API can actually do work.
  app.get('/health', {logLevel: probeLogLevel}, async (_request, reply) => {
    reply.header('Cache-Control', 'no-store');
    try {
      await opts.sql`SELECT 1`;
      return {status: 'ok', version: PRODUCT_VERSION};
    } catch {
      return reply.code(503).send({detail: DATABASE_UNAVAILABLE});
    }
  });

  app.get('/version.json', async (_request, reply) => {
    reply.header('Cache-Control', 'no-store');
    return {version: PRODUCT_VERSION};
  });
}
