import {randomUUID} from 'node:crypto';
import type {FastifyError, FastifyInstance, FastifyReply, FastifyRequest} from 'fastify';
import {z} from 'zod';
import type {TokenService} from '../auth/tokens.ts';
import type {Sql} from '../db/pool.ts';
import {ApiError, INTERNAL_ERROR_DETAIL} from '../http/errors.ts';
import {noteLinesOf, ProviderError, type BuilderLine, type ObservationProvider} from '../ai/builderLines.ts';
import {StreamSlots} from '../ai/streamSlots.ts';
import {syncContextFrom, type SyncAuthContext} from '../sync/context.ts';
import type {ServerConfig} from '../config/config.ts';
import type {JsonObject} from '../pdf/forms/common.ts';
import {PdfBusyError, type RenderPool} from '../pdf/pool.ts';
import {INVALID_PAYLOAD, inspectPayload, TOO_LARGE, UNKNOWN_TYPE} from '../pdf/printPayload.ts';
import {certificateLayout, PDF_BUSY} from '../pdf/routes.ts';
import {BUILDER_BUSY, BUILDER_UNAVAILABLE, STREAMS_PER_MEMBER} from './clauseFinder.ts';

// The guided first report. Everything the member writes during training lives
// in the private sandbox row, never in the synchronised report tables; only
// the company's details (asked of an admin on the way) and the member's
// "done" flag leave it.

export const ONBOARDING_NOT_FOUND = 'Onboarding not found.';
export const ONBOARDING_ENDED = 'This onboarding has ended.';
export const ONLY_ADMINS_UPDATE_PROFILE = 'Only admins can update the company profile.';

export const ONBOARDING_STEPS = ['welcome', 'company_details', 'referral', 'schedule', 'observations', 'finalise', 'complete', 'completed'] as const;
export type OnboardingStep = (typeof ONBOARDING_STEPS)[number];

export const REFERRAL_SOURCES = ['google', 'youtube', 'social_media', 'facebook_group', 'reddit', 'ai', 'other'] as const;
const REFERRAL_NEEDS_DETAIL = new Set<string>(['facebook_group', 'reddit', 'other']);
const REFERRAL_DETAIL_MAX = 500;

/** A saved training report is the whole EICR document; larger than this is not a training report. */
export const MAX_TRAINING_REPORT_BYTES = 2 * 1024 * 1024;
/** Room for the report plus the rest of the state, so an oversized report is refused by name, not by length. */
const STATE_BODY_LIMIT = MAX_TRAINING_REPORT_BYTES + 512 * 1024;
const NOTES_BODY_LIMIT = 512 * 1024;

/** The made-up job the training report is written for. */
const TRAINING_SITE_ADDRESS = '14 Training Row, Leeds, LS1 4AB';
const TRAINING_CLIENT_NAME = 'Training Client';

const COMPANY_DETAIL_LIMITS = {tradingTitle: 200, address: 1000, postcode: 20, contactInfo: 100} as const;
const PROFILE_FIELDS = Object.keys(COMPANY_DETAIL_LIMITS) as (keyof typeof COMPANY_DETAIL_LIMITS)[];

const requiredText = (max: number) =>
  z
    .string()
    .transform((value) => value.trim())
    .pipe(z.string().min(1, 'must not be blank').max(max, `must be at most ${max} characters`));

const stateBody = z
  .object({
    currentStep: z.enum(ONBOARDING_STEPS).exclude(['completed']).optional(),
    companyDetails: z
      .object({
        tradingTitle: requiredText(COMPANY_DETAIL_LIMITS.tradingTitle),
        address: requiredText(COMPANY_DETAIL_LIMITS.address),
        postcode: requiredText(COMPANY_DETAIL_LIMITS.postcode),
        contactInfo: requiredText(COMPANY_DETAIL_LIMITS.contactInfo),
      })
      .optional(),
    referral: z
      .object({
        source: z.enum(REFERRAL_SOURCES),
        detail: z.string().max(REFERRAL_DETAIL_MAX).optional().default(''),
      })
      .transform((referral, context) => {
        const detail = referral.detail.trim();
        if (!REFERRAL_NEEDS_DETAIL.has(referral.source)) return {source: referral.source, detail: ''};
        if (detail === '') {
          context.addIssue({code: 'custom', path: ['detail'], message: 'must not be blank for this source'});
          return z.NEVER;
        }
        return {source: referral.source, detail};
      })
      .optional(),
    trainingReport: z.record(z.string(), z.unknown()).optional(),
  })
  .strict();

interface SessionRow {
  id: string;
  userId: string;
  status: 'active' | 'completed' | 'skipped';
  currentStep: OnboardingStep;
  sandboxData: Record<string, unknown>;
  observationAttempts: number;
  referral: {source: string; detail: string} | null;
}

interface CompanyDetails {
  companyName: string | null;
  tradingTitle: string | null;
  address: string | null;
  postcode: string | null;
  contactInfo: string | null;
}

export interface OnboardingOptions {
  sql: Sql;
  tokens: TokenService;
  provider: ObservationProvider;
}

const sessionJson = (row: SessionRow) => ({
  id: row.id,
  status: row.status,
  currentStep: row.currentStep,
  sandboxData: row.sandboxData,
  observationAttempts: row.observationAttempts,
  referral: row.referral,
});

/** The first failing field of a zod refusal, named as the client sent it. */
function fieldRefusal(error: z.ZodError): ApiError {
  const issue = error.issues[0];
  const field = issue && issue.path.length > 0 ? issue.path.join('.') : 'body';
  return new ApiError(400, `${field}: ${issue?.message ?? 'invalid'}`);
}

export async function onboardingRoutes(app: FastifyInstance, {sql, tokens, provider}: OnboardingOptions): Promise<void> {
  const slots = new StreamSlots(STREAMS_PER_MEMBER);

  const member = (request: FastifyRequest) => syncContextFrom(request, tokens, null, sql);

  async function companyDetailsOf(companyId: string | null): Promise<CompanyDetails | null> {
    if (!companyId) return null;
    const [row] = await sql<CompanyDetails[]>`
      SELECT "companyName", "tradingTitle", "address", "postcode", "contactInfo"
      FROM "company_profile" WHERE "id" = ${companyId}`;
    return row ?? null;
  }

  /** The member's own session by id; anyone else's is as good as absent. */
  async function ownSession(tx: Sql, who: SyncAuthContext, id: string, forUpdate: boolean): Promise<SessionRow> {
    const rows = forUpdate
      ? await tx<SessionRow[]>`SELECT * FROM kelvanor_private.onboarding_sessions WHERE "id" = ${id} AND "userId" = ${who.sub} FOR UPDATE`
      : await tx<SessionRow[]>`SELECT * FROM kelvanor_private.onboarding_sessions WHERE "id" = ${id} AND "userId" = ${who.sub}`;
    const row = rows[0];
    if (!row) throw new ApiError(404, ONBOARDING_NOT_FOUND);
    return row;
  }

  async function activeSession(tx: Sql, who: SyncAuthContext, id: string): Promise<SessionRow> {
    const row = await ownSession(tx, who, id, true);
    if (row.status !== 'active') throw new ApiError(409, ONBOARDING_ENDED);
    return row;
  }

  app.get('/api/onboarding/session', async (request) => {
    const who = await member(request);
    const [user] = await sql<{hasCompletedOnboarding: boolean | null}[]>`
      SELECT "hasCompletedOnboarding" FROM "user" WHERE "id" = ${who.sub}`;
    // Only a member made by sign-up or User Management starts with false;
    // an unknown flag means an account made some other way, never offered.
    if (user?.hasCompletedOnboarding !== false) {
      return {eligible: false, session: null, companyDetails: null, needsWorkspaceSetup: false};
    }
    const sandboxData = {schedule: [], observations: [], siteAddress: TRAINING_SITE_ADDRESS, clientName: TRAINING_CLIENT_NAME};
    await sql`
      INSERT INTO kelvanor_private.onboarding_sessions ("id", "userId", "companyId", "status", "currentStep", "sandboxData")
      VALUES (${randomUUID()}, ${who.sub}, ${who.companyId ?? null}, 'active', 'welcome', ${sql.json(sandboxData)})
      ON CONFLICT ("userId") WHERE "status" = 'active' DO NOTHING`;
    const [row] = await sql<SessionRow[]>`
      SELECT * FROM kelvanor_private.onboarding_sessions WHERE "userId" = ${who.sub} AND "status" = 'active'`;
    const companyDetails = await companyDetailsOf(who.companyId ?? null);
    const needsWorkspaceSetup = who.role === 'admin' && PROFILE_FIELDS.some((field) => !companyDetails?.[field]?.trim());
    return {eligible: true, session: row ? sessionJson(row) : null, companyDetails, needsWorkspaceSetup};
  });

  app.patch<{Params: {id: string}}>('/api/onboarding/:id/state', {bodyLimit: STATE_BODY_LIMIT}, async (request) => {
    const who = await member(request);
    const parsed = stateBody.safeParse(request.body ?? {});
    const body = parsed.success ? parsed.data : null;
    const id = request.params.id;
    return sql.begin(async (transaction) => {
      const tx = transaction as unknown as Sql;
      const row = await activeSession(tx, who, id);
      if (!body) throw fieldRefusal(parsed.error!);
      if (body.trainingReport !== undefined) {
        if (body.trainingReport.id !== `training-${row.id}`) throw new ApiError(400, 'trainingReport.id: must be the training report of this onboarding');
        if (Buffer.byteLength(JSON.stringify(body.trainingReport)) > MAX_TRAINING_REPORT_BYTES) {
          throw new ApiError(400, 'trainingReport: must be at most 2 MiB');
        }
      }
      if (body.companyDetails) {
        if (who.role !== 'admin' || !who.companyId) throw new ApiError(403, ONLY_ADMINS_UPDATE_PROFILE);
        const details = body.companyDetails;
        await tx`
          UPDATE "company_profile"
          SET "tradingTitle" = ${details.tradingTitle}, "address" = ${details.address},
              "postcode" = ${details.postcode}, "contactInfo" = ${details.contactInfo}
          WHERE "id" = ${who.companyId}`;
      }
      const sandbox = body.trainingReport === undefined ? row.sandboxData : {...row.sandboxData, trainingReport: body.trainingReport};
      const [updated] = await tx<SessionRow[]>`
        UPDATE kelvanor_private.onboarding_sessions
        SET "currentStep" = ${body.currentStep ?? row.currentStep},
            "referral" = ${body.referral ? tx.json(body.referral) : row.referral ? tx.json(row.referral) : null},
            "sandboxData" = ${tx.json(sandbox as never)},
            "updatedAt" = now()
        WHERE "id" = ${row.id}
        RETURNING *`;
      return {session: sessionJson(updated!)};
    });
  });

  app.post<{Params: {id: string}}>('/api/onboarding/:id/observations', {bodyLimit: NOTES_BODY_LIMIT}, async (request) => {
    const who = await member(request);
    const id = request.params.id;
    await activeSession(sql, who, id);
    const lines = noteLinesOf(request.body);
    const release = slots.take(who.sub);
    if (!release) throw new ApiError(429, BUILDER_BUSY);
    const controller = new AbortController();
    request.raw.once('close', () => controller.abort());
    const coded: BuilderLine[] = [];
    try {
      for await (const line of provider.observe(lines, controller.signal)) coded.push(line);
    } catch (error) {
      if (!(error instanceof ProviderError)) request.log.error({err: error}, '[Onboarding] observation provider failed');
      throw new ApiError(503, error instanceof ProviderError ? error.message : BUILDER_UNAVAILABLE);
    } finally {
      release();
    }
    const observations = coded.map((line) => ({code: line.code, comment: line.comment, location: line.location ?? '', linkedItemRef: line.linkedItemRef}));
    await sql.begin(async (transaction) => {
      const tx = transaction as unknown as Sql;
      const row = await activeSession(tx, who, id);
      await tx`
        UPDATE kelvanor_private.onboarding_sessions
        SET "sandboxData" = ${tx.json({...row.sandboxData, observations} as never)},
            "observationAttempts" = "observationAttempts" + 1,
            "currentStep" = 'observations',
            "updatedAt" = now()
        WHERE "id" = ${row.id}`;
    });
    return {observations};
  });

  // Ending is idempotent: a repeated complete or skip (a retry after a lost
  // answer) finds the session ended and answers as the first call did.
  const end = (status: 'completed' | 'skipped') => async (request: FastifyRequest<{Params: {id: string}}>) => {
    const who = await member(request);
    return sql.begin(async (transaction) => {
      const tx = transaction as unknown as Sql;
      const row = await ownSession(tx, who, request.params.id, true);
      if (row.status === 'active') {
        await tx`
          UPDATE kelvanor_private.onboarding_sessions
          SET "status" = ${status}, "currentStep" = ${status === 'completed' ? 'completed' : row.currentStep},
              "updatedAt" = now(), "endedAt" = now()
          WHERE "id" = ${row.id}`;
      }
      await tx`UPDATE "user" SET "hasCompletedOnboarding" = true WHERE "id" = ${who.sub}`;
      const [ended] = await tx<SessionRow[]>`SELECT * FROM kelvanor_private.onboarding_sessions WHERE "id" = ${row.id}`;
      return {session: sessionJson(ended!)};
    });
  };
  app.post('/api/onboarding/:id/complete', end('completed'));
  app.post('/api/onboarding/:id/skip', end('skipped'));
}

export const TRAINING_PDF_FILE_NAME = 'Kelvanor-Training-EICR.pdf';
export const TRAINING_FOOTER = 'Training certificate: not valid';
export const TRAINING_WATERMARK = {text: 'TRAINING', color: '#b91c1c', opacity: 0.14} as const;
const TRAINING_PDF_BODY_LIMIT = 10 * 1024 * 1024;

export interface TrainingPdfOptions {
  sql: Sql;
  tokens: TokenService;
  config: ServerConfig;
  pool: RenderPool;
}

/**
 * The training certificate: the trainee's EICR print payload in the real EICR
 * layout, marked as training on every page. Its report id is the sandbox's,
 * which no stored report has, so no stored signature image can be printed:
 * signatures show as the typed names.
 */
export async function trainingPdfRoutes(app: FastifyInstance, {sql, tokens, config, pool}: TrainingPdfOptions): Promise<void> {
  // Refusals in the words of the ordinary PDF conversion.
  const refuse = (error: FastifyError | ApiError, request: FastifyRequest, reply: FastifyReply) => {
    if (error instanceof ApiError) return reply.code(error.status).send({detail: error.detail});
    if (error.code === 'FST_ERR_CTP_BODY_TOO_LARGE') return reply.code(413).send({detail: TOO_LARGE});
    const status = error.statusCode ?? 500;
    if (status >= 400 && status < 500) return reply.code(400).send({detail: INVALID_PAYLOAD});
    request.log.error({err: error}, '[Onboarding] the training PDF could not be made');
    return reply.code(500).send({detail: INTERNAL_ERROR_DETAIL});
  };

  app.post<{Params: {id: string}}>(
    '/api/onboarding/:id/training-pdf',
    // eslint-disable-next-line @typescript-eslint/no-misused-promises -- Fastify waits on the reply a route error handler returns; only the option's type says void
    {bodyLimit: TRAINING_PDF_BODY_LIMIT, errorHandler: refuse},
    async (request, reply) => {
      const who = await syncContextFrom(request, tokens, null, sql);
      const [row] = await sql<SessionRow[]>`
        SELECT * FROM kelvanor_private.onboarding_sessions WHERE "id" = ${request.params.id} AND "userId" = ${who.sub}`;
      if (!row) throw new ApiError(404, ONBOARDING_NOT_FOUND);
      if (row.status !== 'active') throw new ApiError(409, ONBOARDING_ENDED);
      const body = request.body;
      const inspection = inspectPayload(body, Buffer.byteLength(JSON.stringify(body ?? null)));
      if ('status' in inspection) throw new ApiError(inspection.status, inspection.detail);
      const source = body as JsonObject;
      if (source.type !== 'EICR') throw new ApiError(400, UNKNOWN_TYPE);
      const details = (source.eicrDetails && typeof source.eicrDetails === 'object' ? source.eicrDetails : {}) as JsonObject;
      const payload: JsonObject = {
        ...source,
        whiteLabel: false,
        eicrDetails: {...details, reportId: `training-${row.id}`, serialNumber: 'TRAINING-EICR', lockReferenceNumber: 'TRAINING'},
      };
      const layout = (await certificateLayout(sql, config, who.companyId ?? '', payload, false, request.log)) as {
        sequences?: {footer?: Record<string, unknown>}[];
      };
      const marked = {
        ...layout,
        watermark: TRAINING_WATERMARK,
        sequences: (layout.sequences ?? []).map((sequence) => ({...sequence, footer: {...sequence.footer, center: TRAINING_FOOTER}})),
      };
      let pdf: Buffer;
      try {
        pdf = await pool.render(marked, {companyId: who.companyId ?? `member:${who.sub}`, memberId: who.sub});
      } catch (error) {
        if (error instanceof PdfBusyError) throw new ApiError(503, PDF_BUSY);
        throw error;
      }
      // Printed: a reload finishes the training rather than asking for the PDF again.
      await sql`
        UPDATE kelvanor_private.onboarding_sessions SET "currentStep" = 'complete', "updatedAt" = now()
        WHERE "id" = ${row.id} AND "status" = 'active'`;
      return reply
        .code(200)
        .header('Content-Type', 'application/pdf')
        .header('Cache-Control', 'no-store')
        .header('Content-Disposition', `attachment; filename="${TRAINING_PDF_FILE_NAME}"`)
        .send(pdf);
    },
  );
}
