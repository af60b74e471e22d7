import type {FastifyInstance} from 'fastify';
import {PRODUCT_VERSION} from '../config/config.ts';
import type {Sql} from '../db/pool.ts';

export async function healthRoutes(app: FastifyInstance, opts: {sql: Sql}): Promise<void> {
  // The web app's reachability probe. It answers 503 while the database is down,
  // so that "reachable" means the API can actually do work.
  app.get('/health', async (_request, reply) => {
    reply.header('Cache-Control', 'no-store');
    try {
      await opts.sql`SELECT 1`;
      return {status: 'ok', version: PRODUCT_VERSION};
    } catch {
      return reply.code(503).send({detail: 'Database unavailable'});
    }
  });

  app.get('/version.json', async (_request, reply) => {
    reply.header('Cache-Control', 'no-store');
    return {version: PRODUCT_VERSION};
  });
}
