import Fastify, {type FastifyError, type FastifyInstance} from 'fastify';
import type {ServerConfig} from './config/config.ts';
import type {Sql} from './db/pool.ts';
import {ApiError, INTERNAL_ERROR_DETAIL} from './http/errors.ts';
import {registerCors} from './http/cors.ts';
import {loggerOptions} from './http/logger.ts';
import {TokenService} from './auth/tokens.ts';
import {healthRoutes} from './routes/health.ts';
import {webRoutes} from './routes/web.ts';
import {authRoutes} from './routes/auth.ts';
import {reportRecoveryRoutes} from './routes/reportRecovery.ts';
import {syncEndpoints} from './sync/endpoints.ts';
import {reportRoutes} from './routes/reports.ts';

export interface AppDeps {
  config: ServerConfig;
  sql: Sql;
  /** Tests pass `false` to keep the output quiet; the server passes nothing. */
  logger?: boolean;
}

declare module 'fastify' {
  interface FastifyInstance {
    sql: Sql;
    tokens: TokenService;
    config: ServerConfig;
  }
}

/** Builds the API server without listening, so tests can drive it with `inject`. */
export async function buildApp({config, sql, logger}: AppDeps): Promise<FastifyInstance> {
  const app = Fastify({
    logger: logger === false ? false : loggerOptions(config.logLevel, config.logFile),
    bodyLimit: 64 * 1024 * 1024,
    trustProxy: false,
  });
  const tokens = new TokenService(config.jwtSecret);
  app.decorate('sql', sql);
  app.decorate('tokens', tokens);
  app.decorate('config', config);

  // HTML forms post urlencoded bodies (the sign-in form does).
  app.addContentTypeParser(
    'application/x-www-form-urlencoded',
    {parseAs: 'string'},
    (_request, body, done) => done(null, Object.fromEntries(new URLSearchParams(body as string))),
  );

  app.setErrorHandler((error: FastifyError | ApiError, request, reply) => {
    if (error instanceof ApiError) {
      return reply.code(error.status).send({detail: error.detail, ...error.extra});
    }
    const status = error.statusCode ?? 500;
    if (status >= 400 && status < 500) {
      // Framework-level refusals (bad JSON, body too large, schema failures).
      return reply.code(status).send({detail: error.message});
    }
    request.log.error({err: error}, '[Api] unhandled error');
    return reply.code(500).send({detail: INTERNAL_ERROR_DETAIL});
  });
  app.setNotFoundHandler((_request, reply) => reply.code(404).send({detail: 'Not Found'}));

  await registerCors(app, config.corsOrigins);
  await app.register(healthRoutes, {sql});
  await app.register(authRoutes, {sql, tokens, config});
  await app.register(syncEndpoints, {sql, tokens, apiKey: config.zeroQueryApiKey});
  await app.register(reportRecoveryRoutes, {sql, tokens, dataDir: config.dataDir});
  await app.register(reportRoutes, {sql, tokens});
  await app.register(webRoutes, {webDist: config.webDist});
  return app;
}
