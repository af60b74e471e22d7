import {createHash, createHmac, timingSafeEqual} from 'node:crypto';
import type {FastifyInstance} from 'fastify';
import {z} from 'zod';
import type {ServerConfig} from '../config/config.ts';
import {readOrCreateSecret} from '../config/secrets.ts';
import type {Sql} from '../db/pool.ts';
import {ApiError} from '../http/errors.ts';
import {limitCheck} from '../http/rateLimitStore.ts';

export const FEEDBACK_LINK_TTL_S = 30 * 24 * 60 * 60;
export const FEEDBACK_CALLS_PER_MINUTE = 10;
/** Rows kept per link: a second thought is welcome, a flood is not. */
export const FEEDBACK_KEPT_PER_LINK = 3;
export const FEEDBACK_MAX_CHARS = 5000;
export const INVALID_FEEDBACK_LINK = 'Invalid feedback link.';
export const BLANK_FEEDBACK = 'Please provide some details about your experience.';
export const FEEDBACK_TOO_LONG = 'Please keep your feedback to 5,000 characters or fewer.';
export const FEEDBACK_KEY_NAME = 'feedback-link-key';

export interface FeedbackLinkFields {
  reportId: string;
  userId: string | null;
  companyId: string | null;
  rating: number;
}

/**
 * Signs what a feedback link carries, so that the public page cannot be used
 * to post under another report, member or rating, nor after 30 days.
 */
export class FeedbackLinks {
  constructor(private readonly key: string) {}

  issue(fields: FeedbackLinkFields, nowS = Math.floor(Date.now() / 1000)): string {
    const expiry = String(nowS + FEEDBACK_LINK_TTL_S);
    return `${expiry}.${this.sign(fields, expiry)}`;
  }

  /** Whether the token was issued for exactly these fields and has not expired. */
  verify(token: string, fields: FeedbackLinkFields, nowS = Math.floor(Date.now() / 1000)): boolean {
    const [expiry, signature, extra] = token.split('.');
    if (!expiry || !signature || extra !== undefined || !/^\d{1,12}$/.test(expiry) || Number(expiry) < nowS) return false;
    const expected = Buffer.from(this.sign(fields, expiry));
    const given = Buffer.from(signature);
    return expected.length === given.length && timingSafeEqual(expected, given);
  }

  private sign(fields: FeedbackLinkFields, expiry: string): string {
    const body = JSON.stringify([fields.reportId, fields.userId, fields.companyId, fields.rating, expiry]);
    return createHmac('sha256', this.key).update(`feedback-link:${body}`).digest('base64url');
  }
}

export function feedbackLinksFor(config: Pick<ServerConfig, 'dataDir'>): FeedbackLinks {
  return new FeedbackLinks(readOrCreateSecret(config.dataDir, FEEDBACK_KEY_NAME).value);
}

/** The "/feedback" address a low rating is sent to. */
export function feedbackLinkUrl(origin: string, links: FeedbackLinks, fields: FeedbackLinkFields, nowS?: number): string {
  const url = new URL('/feedback', origin);
  url.searchParams.set('reportId', fields.reportId);
  if (fields.userId) url.searchParams.set('userId', fields.userId);
  if (fields.companyId) url.searchParams.set('companyId', fields.companyId);
  url.searchParams.set('rating', String(fields.rating));
  url.searchParams.set('token', links.issue(fields, nowS));
  return url.toString();
}

const id = z.string().min(1).max(200);
const submission = z.object({
  reportId: id,
  userId: id.nullable().optional(),
  companyId: id.nullable().optional(),
  rating: z.number().int().min(1).max(5),
  comment: z.string(),
  token: z.string().min(1).max(200),
});

/** The public feedback page's one call; no sign-in, so the link's signature is the only authority. */
export async function feedbackRoutes(app: FastifyInstance, {sql, config}: {sql: Sql; config: ServerConfig}): Promise<void> {
  const links = feedbackLinksFor(config);
  const calls = limitCheck(app, {name: 'feedback:source', max: FEEDBACK_CALLS_PER_MINUTE, windowMs: 60_000});

  app.post('/api/public/submit-feedback', {bodyLimit: 64 * 1024, config: {publicBody: true}}, async (request) => {
    if (await calls(request, request.ip)) throw new ApiError(429, 'Too many requests. Please wait a minute and try again.');
    const parsed = submission.safeParse(request.body);
    if (!parsed.success) {
      // A comment of the wrong type is the page's fault; anything else means the link was altered.
      const onlyComment = parsed.error.issues.every((issue) => issue.path[0] === 'comment');
      throw new ApiError(400, onlyComment ? BLANK_FEEDBACK : INVALID_FEEDBACK_LINK);
    }
    const body = parsed.data;
    const fields: FeedbackLinkFields = {reportId: body.reportId, userId: body.userId ?? null, companyId: body.companyId ?? null, rating: body.rating};
    if (!links.verify(body.token, fields)) throw new ApiError(400, INVALID_FEEDBACK_LINK);
    const comment = body.comment.trim();
    if (!comment) throw new ApiError(400, BLANK_FEEDBACK);
    if (comment.length > FEEDBACK_MAX_CHARS) throw new ApiError(400, FEEDBACK_TOO_LONG);
    const tokenHash = createHash('sha256').update(body.token).digest('hex');
    // The report may have been deleted since the link was sent: the comment is still worth keeping.
    await sql.begin(async (tx) => {
      await tx`SELECT pg_advisory_xact_lock(hashtext(${'feedback:' + tokenHash}))`;
      await tx`INSERT INTO kelvanor_private.feedback ("tokenHash", "reportId", "userId", "companyId", "rating", "comment")
               VALUES (${tokenHash}, ${fields.reportId}, ${fields.userId}, ${fields.companyId}, ${fields.rating}, ${comment})`;
      await tx`DELETE FROM kelvanor_private.feedback WHERE "tokenHash" = ${tokenHash} AND "id" NOT IN (
                 SELECT "id" FROM kelvanor_private.feedback WHERE "tokenHash" = ${tokenHash} ORDER BY "id" DESC LIMIT ${FEEDBACK_KEPT_PER_LINK})`;
    });
    return {received: true};
  });
}
