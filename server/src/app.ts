import {STATUS_CODES} from 'node:http';
import {join} from 'node:path';
import type {Duplex} from 'node:stream';
import Fastify, {type FastifyError, type FastifyInstance, type FastifyReply, type FastifyRequest} from 'fastify';
import {DEFAULT_RECOVERY_QUOTA_COMPANY_BYTES, DEFAULT_RECOVERY_QUOTA_MEMBER_BYTES, limitSettings, type ServerConfig} from './config/config.ts';
import {createPool, isConnectionLoss, type Sql} from './db/pool.ts';
import {ApiError, DATABASE_UNAVAILABLE, INTERNAL_ERROR_DETAIL} from './http/errors.ts';
import {registerCors} from './http/cors.ts';
import {registerHostCheck} from './http/hostCheck.ts';
import {PgRateLimitCounters, registerRateLimits} from './http/rateLimitStore.ts';
import {loggerOptions} from './http/logger.ts';
import {TokenService} from './auth/tokens.ts';
import {healthRoutes} from './routes/health.ts';
import {analyticsForwardRoutes} from './routes/analyticsForward.ts';
import {webRoutes} from './routes/web.ts';
import {authRoutes} from './routes/auth.ts';
import {onboardingRoutes, trainingPdfRoutes} from './routes/onboarding.ts';
import {reportRecoveryRoutes} from './routes/reportRecovery.ts';
import {syncEndpoints} from './sync/endpoints.ts';
import {bodyRefusal, parameterRefusal} from './http/bodyChecks.ts';
import {bearerBeforeEveryBody, DEFAULT_BODY_LIMIT} from './http/bodyLimits.ts';
import {reportRoutes} from './routes/reports.ts';
import {pdfRoutes} from './pdf/routes.ts';
import {signupRoutes} from './routes/signup.ts';
import {accountRoutes} from './routes/account.ts';
import {memberRoutes} from './routes/members.ts';
import {assetRoutes} from './routes/assets.ts';
import {photoRoutes} from './routes/photos.ts';
import {patImportRoutes} from './routes/patImport.ts';
import {Mailer} from './mail/outbox.ts';
import {certificateEmailRoutes} from './routes/certificateEmail.ts';
import {smartLabelRoutes} from './routes/smartLabels.ts';
import {publicVerifyRoutes} from './routes/publicVerify.ts';
import {feedbackRoutes} from './routes/feedback.ts';
import {partnerRoutes} from './routes/partners.ts';
import {featureRequestRoutes} from './routes/featureRequests.ts';
import {poolSettings, RenderPool} from './pdf/pool.ts';
import {SecretBox} from './auth/totp.ts';
import {readOrCreateSecret} from './config/secrets.ts';
import {clauseFinderRoutes} from './routes/clauseFinder.ts';
import {placesRoutes} from './routes/places.ts';
import {observationProviderFor, transcriberFor, visionSettingsFrom} from './ai/observationProvider.ts';
import type {Transcriber} from './ai/transcriber.ts';
import type {ObservationProvider} from './ai/builderLines.ts';
import {ocrRoutes} from './routes/ocr.ts';
import type {VisionSettings} from './ocr/visionModel.ts';
import {eicrIntakeRoutes} from './routes/eicrIntake.ts';
import {IntakeRunner} from './intake/jobs.ts';
import type {IntakeProvider} from './intake/provider.ts';
import {intakeProviderFor} from './intake/providerFor.ts';

export interface AppDeps {
  config: ServerConfig;
  sql: Sql;
  /** Tests pass `false` to keep the output quiet; the server passes nothing. */
  logger?: boolean;
  /** Tests put their own provider behind the Observation Builder; the server picks one from its settings. */
  observationProvider?: ObservationProvider;
  /** Tests choose the recogniser (null: none); the server finds one from its settings. */
  transcriber?: Transcriber | null;
  /** Tests point the schedule readers at their own model (vision null: none) with short waits; the server takes its settings. */
  readers?: {vision?: VisionSettings | null; commitAfterMs?: number; keepaliveMs?: number};
  /** Tests put their own reader behind Pilotra's jobs; the server builds one from its settings. */
  intakeProvider?: IntakeProvider;
  /** Load the PDF layout code before the server is ready, so that the first print does not wait for it; the server passes true. */
  warmPdf?: boolean;
  /** Run the push path and a query transform once before the server is ready, so that the first push and the first report opened do not pay for the start-up; the server passes true. */
  warmSync?: boolean;
}

declare module 'fastify' {
  interface FastifyInstance {
    sql: Sql;
    tokens: TokenService;
    config: ServerConfig;
    mailer: Mailer;
    /** Request counters every API server shares. */
    rateCounters: PgRateLimitCounters;
  }
  interface FastifyContextConfig {
    /** The route checks each call in its body itself (the sync endpoints), with the call's own answer. */
    bodyCheckedPerCall?: boolean;
    /** Body keys as the client names its fields, for validation answers. */
    bodyFieldNames?: Readonly<Record<string, string>>;
    /** The route takes a body from a caller without a bearer token (see http/bodyLimits.ts). */
    publicBody?: boolean;
  }
}

/** A request that never parsed (oversized headers, a timeout, broken HTTP): answered on the socket. */
function answerClientError(error: NodeJS.ErrnoException, socket: Duplex): void {
  if (error.code === 'ECONNRESET' || socket.destroyed) return;
  const [status, detail] =
    error.code === 'HPE_HEADER_OVERFLOW'
      ? [431, 'The request headers are too large.']
      : error.code === 'ERR_HTTP_REQUEST_TIMEOUT'
        ? [408, 'The request took too long to arrive.']
        : [400, 'The request could not be read.'];
  const body = JSON.stringify({detail});
  if (socket.writable) {
    socket.write(
      `HTTP/1.1 ${status} ${STATUS_CODES[status]}\r\nContent-Length: ${Buffer.byteLength(body)}\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n${body}`,
    );
  }
  socket.destroy(error);
}

/** Builds the API server without listening, so tests can drive it with `inject`. */
export async function buildApp({
  config,
  sql,
  logger,
  observationProvider,
  transcriber,
  readers,
  intakeProvider,
  warmPdf,
  warmSync,
}: AppDeps): Promise<FastifyInstance> {
  const app = Fastify({
    logger: logger === false ? false : loggerOptions(config.logLevel, config.logFile),
    // Routes that need more say so with their own bodyLimit (see http/bodyLimits.ts).
    bodyLimit: DEFAULT_BODY_LIMIT,
    trustProxy: false,
    // Refusals before routing answer in the same {detail} form as every other.
    frameworkErrors: (error, _request, reply) => {
      const status = error.statusCode ?? 400;
      const detail = error.code === 'FST_ERR_BAD_URL' ? 'The request address is not a valid URL.' : error.message;
      void (reply as unknown as FastifyReply).code(status).send({detail});
    },
    clientErrorHandler: answerClientError,
  });
  const tokens = new TokenService(config.jwtSecret);
  app.decorate('sql', sql);
  app.decorate('tokens', tokens);
  app.decorate('config', config);
  const mailer = new Mailer(
    sql,
    config.smtpUrl,
    {
      info: (object, message) => app.log.info(object, message),
      warn: (object, message) => app.log.warn(object, message),
    },
    {fromAddress: config.mailFrom},
  );
  app.decorate('mailer', mailer);
  app.addHook('onClose', async () => mailer.close());

  // Bodies are checked as they are parsed, before any handler's validation
  // walks them recursively or the database sees their text. JSON keeps the
  // framework's parser, which refuses prototype keys.
  const checked = (request: FastifyRequest, value: unknown, done: (error: Error | null, value?: unknown) => void) => {
    const config = request.routeOptions.config;
    const refusal = config.bodyCheckedPerCall ? null : bodyRefusal(value, config.bodyFieldNames);
    if (refusal) done(refusal, undefined);
    else done(null, value);
  };
  // The default JSON parser is the callback form: it answers through done and returns nothing to wait for.
  const parseJson = app.getDefaultJsonParser('error', 'ignore') as (
    request: FastifyRequest,
    body: string,
    done: (error: Error | null, value?: unknown) => void,
  ) => void;
  app.removeContentTypeParser('application/json');
  app.addContentTypeParser('application/json', {parseAs: 'string'}, (request, body, done) => {
    parseJson(request, body as string, (error: Error | null, value?: unknown) => {
      if (error) done(error, undefined);
      else checked(request, value, done);
    });
  });
  // HTML forms post urlencoded bodies (the sign-in form does).
  app.addContentTypeParser('application/x-www-form-urlencoded', {parseAs: 'string'}, (request, body, done) =>
    checked(request, Object.fromEntries(new URLSearchParams(body as string)), done),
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
    if (isConnectionLoss(error)) {
      // The database is away (restarting, failing over): a passing state the
      // client retries, not a fault of this server.
      request.log.warn({err: error}, '[Api] database unavailable');
      return reply.code(503).send({detail: DATABASE_UNAVAILABLE});
    }
    request.log.error({err: error}, '[Api] unhandled error');
    return reply.code(500).send({detail: INTERNAL_ERROR_DETAIL});
  });
  app.setNotFoundHandler((_request, reply) => reply.code(404).send({detail: 'Not Found'}));

  registerHostCheck(app, config);

  // Path and query values are checked as they arrive, before any route's
  // handler or the database sees them; bodies get the bearer check first.
  app.addHook('onRequest', async (request) => {
    const refusal = parameterRefusal(request.params, request.query);
    if (refusal) throw refusal;
  });
  bearerBeforeEveryBody(app, tokens);

  await registerCors(app, config.corsOrigins);
  const rateCounters = new PgRateLimitCounters(sql);
  app.decorate('rateCounters', rateCounters);
  await registerRateLimits(app, rateCounters);
  await app.register(healthRoutes, {sql});
  await app.register(authRoutes, {sql, tokens, config});
  await app.register(onboardingRoutes, {sql, tokens, provider: observationProvider ?? observationProviderFor(config)});
  await app.register(syncEndpoints, {
    sql,
    tokens,
    apiKey: config.zeroQueryApiKey,
    counters: rateCounters,
    mutationsPerDeviceMinute: limitSettings(config).syncMutationsPerDeviceMinute,
    warm: warmSync,
  });
  await app.register(reportRecoveryRoutes, {
    sql,
    tokens,
    dataDir: config.dataDir,
    quota: {
      memberBytes: config.recoveryQuotaMemberBytes ?? DEFAULT_RECOVERY_QUOTA_MEMBER_BYTES,
      companyBytes: config.recoveryQuotaCompanyBytes ?? DEFAULT_RECOVERY_QUOTA_COMPANY_BYTES,
    },
  });
  await app.register(reportRoutes, {sql, tokens});
  // One set of render workers for every route that makes PDFs; warm before the server listens.
  const renderPool = new RenderPool(poolSettings());
  renderPool.start();
  app.addHook('onClose', () => renderPool.close());
  await app.register(pdfRoutes, {sql, tokens, config, pool: renderPool, warm: warmPdf});
  await app.register(trainingPdfRoutes, {sql, tokens, config, pool: renderPool});
  const box = new SecretBox(config.mfaKey ?? readOrCreateSecret(config.dataDir, 'mfa-encryption-key').value);
  await app.register(signupRoutes, {sql, tokens, config, mailer});
  await app.register(accountRoutes, {sql, tokens, config, mailer, box});
  await app.register(memberRoutes, {sql, tokens, config, mailer});
  await app.register(assetRoutes, {sql, tokens, config});
  await app.register(photoRoutes, {sql, tokens, config});
  await app.register(patImportRoutes, {sql, tokens, config, vision: readers?.vision === undefined ? visionSettingsFrom(config) : readers.vision});
  const builderProvider = observationProvider ?? observationProviderFor(config);
  const voice = transcriber === undefined ? transcriberFor(config) : transcriber;
  await app.register(clauseFinderRoutes, {sql, tokens, provider: builderProvider, transcriber: voice});
  // Pilotra's jobs run in this process; a job a dead process left is failed before the first request.
  // The runner's lock lives as long as its connection: when the database drops
  // it, the runner takes the lock again once the database is back.
  const lockSql = createPool(config.databaseUrl, 1, {onclose: () => intakeRunner.lockLost()});
  const intakeRunner = new IntakeRunner({
    sql,
    provider: intakeProvider ?? intakeProviderFor(config, voice, builderProvider),
    dataDir: config.dataDir,
    log: app.log,
    lockSql,
  });
  void intakeRunner.start();
  app.addHook('onClose', () => intakeRunner.close());
  await app.register(eicrIntakeRoutes, {sql, tokens, runner: intakeRunner, canTranscribe: voice !== null, canReadPhotos: visionSettingsFrom(config) !== null});
  await app.register(ocrRoutes, {
    sql,
    tokens,
    ...readers,
    vision: readers?.vision === undefined ? visionSettingsFrom(config) : readers.vision,
    scratchDir: join(config.dataDir, 'tmp', 'readers'),
  });
  await app.register(certificateEmailRoutes, {sql, tokens, mailer});
  await app.register(smartLabelRoutes, {sql, tokens, config, pool: renderPool});
  await app.register(publicVerifyRoutes, {sql, config, pool: renderPool});
  await app.register(feedbackRoutes, {sql, config});
  await app.register(partnerRoutes, {sql, tokens, promptEnabled: config.partnerPromptEnabled !== false});
  await app.register(featureRequestRoutes, {sql, tokens, ssoKey: config.featureRequestSsoKey ?? null});
  await app.register(analyticsForwardRoutes, {target: config.analyticsForwardUrl ?? null});
  await app.register(placesRoutes, {sql, tokens, settings: config.places ?? null});
  await app.register(webRoutes, {webDist: config.webDist, syncUrl: config.syncUrl});
  return app;
}
