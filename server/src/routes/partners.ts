import {randomUUID} from 'node:crypto';
import type {FastifyInstance} from 'fastify';
import {z} from 'zod';
import {isPlausibleEmail, normaliseEmail} from '../auth/accounts.ts';
import type {TokenService} from '../auth/tokens.ts';
import type {Sql} from '../db/pool.ts';
import {ApiError} from '../http/errors.ts';
import {syncContextFrom} from '../sync/context.ts';

export const ALREADY_APPLIED = 'Partner application already submitted.';
export const NAMES_REQUIRED = 'Add your business and contact name.';
export const EMAIL_REQUIRED = 'Add an email address.';
export const EMAIL_INVALID = 'Enter a valid email address.';

/** Longest accepted value of each field, and the label that a refusal names. */
export const PARTNER_FIELDS = {
  businessName: {label: 'Business or channel name', max: 200},
  contactName: {label: 'Your name', max: 200},
  email: {label: 'Email', max: 320},
  audienceSize: {label: 'Audience size', max: 200},
  credentials: {label: 'NICEIC/NAPIT body and years', max: 200},
  registrationNumber: {label: 'Registration or company number', max: 100},
  promotionMedium: {label: 'Where will you promote Kelvanor?', max: 2000},
  strategy: {label: 'How will you promote it?', max: 2000},
} as const;
type PartnerField = keyof typeof PARTNER_FIELDS;

const text = z.string().nullish();
const application = z.object({
  businessName: text,
  contactName: text,
  email: text,
  audienceSize: text,
  credentials: text,
  registrationNumber: text,
  promotionMedium: text,
  strategy: text,
});

export interface PartnerStatus {
  showPrompt: boolean;
  dismissed: boolean;
  applicationId: string | null;
  applicationStatus: string | null;
}

/** Trims every field, turns blank optional ones into null and refuses what cannot be kept. */
export function cleanApplication(body: unknown): Record<PartnerField, string | null> {
  const parsed = application.safeParse(body ?? {});
  if (!parsed.success) throw new ApiError(400, 'Every field of the application must be text.');
  const clean = {} as Record<PartnerField, string | null>;
  for (const key of Object.keys(PARTNER_FIELDS) as PartnerField[]) {
    const value = parsed.data[key]?.trim() ?? '';
    if (value.length > PARTNER_FIELDS[key].max) throw new ApiError(400, `${PARTNER_FIELDS[key].label} must be at most ${PARTNER_FIELDS[key].max} characters.`);
    clean[key] = value || null;
  }
  if (!clean.businessName || !clean.contactName) throw new ApiError(400, NAMES_REQUIRED);
  if (!clean.email) throw new ApiError(400, EMAIL_REQUIRED);
  clean.email = normaliseEmail(clean.email);
  if (!isPlausibleEmail(clean.email)) throw new ApiError(400, EMAIL_INVALID);
  return clean;
}

/**
 * The referral-partner programme: one application per member, and a banner
 * that invites members who have neither applied nor dismissed it. A server
 * may turn the invitation off (`promptEnabled`) without closing applications.
 */
export async function partnerRoutes(
  app: FastifyInstance,
  {sql, tokens, promptEnabled}: {sql: Sql; tokens: TokenService; promptEnabled: boolean},
): Promise<void> {
  async function statusOf(memberId: string): Promise<PartnerStatus> {
    const [row] = await sql<{applicationId: string | null; applicationStatus: string | null; dismissed: boolean}[]>`
      SELECT (SELECT "id" FROM kelvanor_private.partner_applications WHERE "memberId" = ${memberId}) AS "applicationId",
             (SELECT "status" FROM kelvanor_private.partner_applications WHERE "memberId" = ${memberId}) AS "applicationStatus",
             EXISTS (SELECT 1 FROM kelvanor_private.partner_prompt_dismissals WHERE "memberId" = ${memberId}) AS "dismissed"`;
    const applicationId = row?.applicationId ?? null;
    const dismissed = row?.dismissed ?? false;
    return {showPrompt: promptEnabled && !applicationId && !dismissed, dismissed, applicationId, applicationStatus: row?.applicationStatus ?? null};
  }

  app.get('/api/partners/applications/me/status', async (request) => {
    const who = await syncContextFrom(request, tokens, null, sql);
    return statusOf(who.sub);
  });

  app.post('/api/partners/applications/me/dismiss', async (request) => {
    const who = await syncContextFrom(request, tokens, null, sql);
    await sql`INSERT INTO kelvanor_private.partner_prompt_dismissals ("memberId") VALUES (${who.sub}) ON CONFLICT ("memberId") DO NOTHING`;
    return statusOf(who.sub);
  });

  app.post('/api/partners/applications/from-account', async (request, reply) => {
    const who = await syncContextFrom(request, tokens, null, sql);
    const clean = cleanApplication(request.body);
    const id = randomUUID();
    const inserted = await sql`
      INSERT INTO kelvanor_private.partner_applications ("id", "memberId", "companyId", "businessName", "contactName", "email", "audienceSize",
        "credentials", "registrationNumber", "promotionMedium", "strategy")
      VALUES (${id}, ${who.sub}, ${who.companyId ?? null}, ${clean.businessName}, ${clean.contactName}, ${clean.email}, ${clean.audienceSize},
        ${clean.credentials}, ${clean.registrationNumber}, ${clean.promotionMedium}, ${clean.strategy})
      ON CONFLICT ("memberId") DO NOTHING`;
    if (inserted.count === 0) throw new ApiError(409, ALREADY_APPLIED);
    reply.code(201);
    return statusOf(who.sub);
  });
}
