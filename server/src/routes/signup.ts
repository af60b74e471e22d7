import {randomUUID} from 'node:crypto';
import type {FastifyInstance, FastifyRequest} from 'fastify';
import {z} from 'zod';
import {limitSettings, type ServerConfig} from '../config/config.ts';
import type {Sql} from '../db/pool.ts';
import {ApiError, invalidEmail} from '../http/errors.ts';
import {parseWith} from '../http/validate.ts';
import {limitCheck} from '../http/rateLimitStore.ts';
import {findAccountByEmail, findAccountById, isPlausibleEmail, normaliseEmail} from '../auth/accounts.ts';
import {consumeAccountToken, issueAccountToken, voidOpenTokens} from '../auth/accountTokens.ts';
import {hashPassword} from '../auth/passwords.ts';
import {isOwnOrigin} from '../auth/refreshCookie.ts';
import {revokeMemberSessions} from '../auth/sessions.ts';
import {forgetSession} from '../auth/liveSessions.ts';
import {clearLoginFailures} from '../auth/throttle.ts';
import {startSession} from '../auth/signIn.ts';
import type {TokenService} from '../auth/tokens.ts';
import {accountLink, passwordResetMail, verificationMail} from '../mail/accountMails.ts';
import {enqueueMail, type Mailer} from '../mail/outbox.ts';
import {assertPasswordLength, EMAIL_IN_USE, isEmailTaken, webOrigin} from '../accounts/member.ts';

export const TERMS_VERSION = '2.0';
export const VERIFICATION_SENT = 'Check your inbox for a verification link.';
export const VERIFICATION_THROTTLED = 'Too many verification requests. Please try again in an hour.';
export const RESET_REQUESTED = 'If an account exists for this address, password reset instructions have been sent.';
export const SIGNUPS_THROTTLED = 'Too many accounts have been created from this network. Please try again in an hour.';
const HOUR_MS = 60 * 60 * 1000;
/** Attribution records are small; anything larger is not one. */
export const ATTRIBUTION_MAX_BYTES = 8 * 1024;

const attribution = z.record(z.string(), z.json()).optional().nullable();
const signupBody = z.object({
  email: z.string().max(320),
  name: z.string().max(200),
  password: z.string().max(1024),
  company_name: z.string().max(200),
  acceptedTermsVersion: z.string().max(20),
  position: z.string().max(200).optional().nullable(),
  firstPromoterReferral: attribution,
  campaignAttribution: attribution,
});
const emailQuery = z.object({email: z.string().max(320)});
const tokenQuery = z.object({token: z.string().max(200)});
const forgotBody = z.object({email: z.string().max(320)});
const resetBody = z.object({token: z.string().max(200), new_password: z.string().max(1024)});

interface SignupRouteOptions {
  sql: Sql;
  tokens: TokenService;
  config: ServerConfig;
  mailer: Mailer;
}

function checkedAttribution<T>(value: T | null | undefined, field: string): T | null {
  if (value === undefined || value === null) return null;
  if (Buffer.byteLength(JSON.stringify(value)) > ATTRIBUTION_MAX_BYTES) throw new ApiError(400, `${field} is too large.`);
  return value;
}

export async function signupRoutes(app: FastifyInstance, opts: SignupRouteOptions): Promise<void> {
  const {sql, tokens, config, mailer} = opts;
  const origin = () => webOrigin(config);
  const trustedOrigins = new Set(config.corsOrigins);
  const limits = limitSettings(config);
  const perAddress = {max: limits.accountMailsPerAddressHour, windowMs: HOUR_MS};
  const perSource = {max: limits.accountMailsPerSourceHour, windowMs: HOUR_MS};
  const signupsFromSource = limitCheck(app, {name: 'signup:source', max: limits.signupsPerSourceHour, windowMs: HOUR_MS});
  const verificationFromSource = limitCheck(app, {name: 'verification:source', ...perSource});
  const verificationForAddress = limitCheck(app, {name: 'verification:address', ...perAddress});
  const resetFromSource = limitCheck(app, {name: 'reset:source', ...perSource});
  const resetForAddress = limitCheck(app, {name: 'reset:address', ...perAddress});

  /** Verification signs in with a cookie; only the app's own pages may ask for that. */
  function assertTrustedOrigin(request: FastifyRequest): void {
    const from = request.headers.origin;
    if (from && !isOwnOrigin(from, request.headers.host) && !trustedOrigins.has(from)) {
      throw new ApiError(403, 'Origin not allowed');
    }
  }

  app.post('/api/signup', {config: {publicBody: true}}, async (request) => {
    const body = parseWith(signupBody, request.body);
    const email = normaliseEmail(body.email);
    if (!isPlausibleEmail(email)) throw invalidEmail('email');
    const name = body.name.trim();
    const companyName = body.company_name.trim();
    if (!name) throw new ApiError(400, 'Your name is required.');
    if (!companyName) throw new ApiError(400, 'Company name is required.');
    if (body.acceptedTermsVersion !== TERMS_VERSION) {
      throw new ApiError(400, 'Please accept the current Business Terms and Privacy Policy to continue.');
    }
    assertPasswordLength(body.password);
    // Counted before the address is looked up: a source cannot create
    // companies, or probe which addresses have accounts, in bulk.
    if (await signupsFromSource(request, request.ip)) throw new ApiError(429, SIGNUPS_THROTTLED);
    const referral = checkedAttribution(body.firstPromoterReferral, 'firstPromoterReferral');
    const campaign = checkedAttribution(body.campaignAttribution, 'campaignAttribution');
    const position = body.position?.trim() || null;
    const passwordHash = await hashPassword(body.password);
    const userId = randomUUID();
    const companyId = randomUUID();
    let mailId: number;
    try {
      mailId = await sql.begin(async (transaction) => {
        const tx = transaction as unknown as Sql;
        if (await findAccountByEmail(tx, email)) throw new ApiError(409, EMAIL_IN_USE);
        await tx`INSERT INTO "company_profile" ("id", "companyName") VALUES (${companyId}, ${companyName})`;
        await tx`
          INSERT INTO "user" ("id", "name", "email", "companyId", "role", "position", "emailVerified", "mfaEnabled", "hasCompletedOnboarding")
          VALUES (${userId}, ${name}, ${email}, ${companyId}, 'admin', ${position}, false, false, false)`;
        await tx`INSERT INTO kelvanor_private.credentials (user_id, password_hash) VALUES (${userId}, ${passwordHash})`;
        await tx`
          INSERT INTO kelvanor_private.signup_records (user_id, company_id, terms_version, referral, campaign)
          VALUES (${userId}, ${companyId}, ${TERMS_VERSION},
                  ${referral === null ? null : tx.json(referral as never)}, ${campaign === null ? null : tx.json(campaign as never)})`;
        const token = await issueAccountToken(tx, userId, 'verify_email');
        return enqueueMail(tx, verificationMail(email, name, accountLink(origin(), 'verify_email', token)));
      });
    } catch (error) {
      if (isEmailTaken(error)) throw new ApiError(409, EMAIL_IN_USE);
      throw error;
    }
    request.log.info({userId, companyId}, '[Signup] company account created');
    const verificationEmailSent = await mailer.deliver(mailId);
    return {userId, companyId, verificationEmailSent};
  });

  app.post('/api/resend-verification', {config: {publicBody: true}}, async (request) => {
    const {email: raw} = parseWith(emailQuery, request.query, 'query');
    const email = normaliseEmail(raw);
    if (!isPlausibleEmail(email)) throw invalidEmail('email', 'query');
    // Known and unknown addresses count alike, so the limit tells nothing of which exist.
    if ((await verificationFromSource(request, request.ip)) || (await verificationForAddress(request, email))) {
      throw new ApiError(429, VERIFICATION_THROTTLED);
    }
    const mailId = await sql.begin(async (transaction) => {
      const tx = transaction as unknown as Sql;
      const account = await findAccountByEmail(tx, email);
      // Unknown, verified and suspended addresses get the same answer: the page must not tell which.
      if (!account || account.emailVerified || account.suspended) return null;
      const token = await issueAccountToken(tx, account.id, 'verify_email');
      return enqueueMail(tx, verificationMail(account.email, account.name, accountLink(origin(), 'verify_email', token)));
    });
    if (mailId !== null) await mailer.deliver(mailId);
    return {message: VERIFICATION_SENT};
  });

  app.post('/api/verify-email', {config: {publicBody: true}}, async (request, reply) => {
    assertTrustedOrigin(request);
    const {token} = parseWith(tokenQuery, request.query, 'query');
    const userId = await sql.begin(async (transaction) => {
      const tx = transaction as unknown as Sql;
      const {userId} = await consumeAccountToken(tx, token, 'verify_email');
      await tx`UPDATE "user" SET "emailVerified" = true WHERE "id" = ${userId}`;
      return userId;
    });
    const account = await findAccountById(sql, userId);
    if (!account || account.suspended) return {requiresLogin: true};
    request.log.info({userId}, '[Signup] e-mail verified');
    // A second factor is asked at sign-in; a link in a mail is not one.
    if (account.mfaEnabled || account.companyRequiresMfa) return {requiresLogin: true};
    return startSession({sql, tokens, config}, request, reply, account);
  });

  app.post('/api/forgot-password', {config: {publicBody: true}}, async (request) => {
    const body = parseWith(forgotBody, request.body);
    const email = normaliseEmail(body.email);
    if (!isPlausibleEmail(email)) throw invalidEmail('email');
    // Over a limit the answer stays the same and nothing is sent, so neither
    // the limit nor the answer tells whether the address has an account.
    if ((await resetFromSource(request, request.ip)) || (await resetForAddress(request, email))) return {message: RESET_REQUESTED};
    const mailId = await sql.begin(async (transaction) => {
      const tx = transaction as unknown as Sql;
      const account = await findAccountByEmail(tx, email);
      if (!account || !account.emailVerified || account.suspended) return null;
      const token = await issueAccountToken(tx, account.id, 'reset_password');
      return enqueueMail(tx, passwordResetMail(account.email, account.name, accountLink(origin(), 'reset_password', token)));
    });
    if (mailId !== null) await mailer.deliver(mailId);
    return {message: RESET_REQUESTED};
  });

  app.post('/api/reset-password', {config: {publicBody: true}}, async (request) => {
    const body = parseWith(resetBody, request.body);
    assertPasswordLength(body.new_password);
    const passwordHash = await hashPassword(body.new_password);
    const {userId, ended} = await sql.begin(async (transaction) => {
      const tx = transaction as unknown as Sql;
      const {userId} = await consumeAccountToken(tx, body.token, 'reset_password');
      await tx`UPDATE kelvanor_private.credentials SET password_hash = ${passwordHash}, updated_at = now() WHERE user_id = ${userId}`;
      // Links sent before this one were asked for under the old password.
      await voidOpenTokens(tx, userId, ['reset_password']);
      const ended = await revokeMemberSessions(tx, userId);
      const [account] = await tx<{email: string}[]>`SELECT "email" FROM "user" WHERE "id" = ${userId}`;
      if (account) await clearLoginFailures(tx, `login:${normaliseEmail(account.email)}`);
      return {userId, ended};
    });
    ended.forEach(forgetSession);
    request.log.info({userId}, '[Auth] password reset');
    return {message: 'Password has been reset successfully!'};
  });

  app.post('/api/confirm-email-change', {config: {publicBody: true}}, async (request) => {
    const {token} = parseWith(tokenQuery, request.query, 'query');
    try {
      await sql.begin(async (transaction) => {
        const tx = transaction as unknown as Sql;
        const {userId, newEmail} = await consumeAccountToken(tx, token, 'email_change');
        if (!newEmail) throw new ApiError(400, 'This link has expired or has already been used.');
        const taken = await findAccountByEmail(tx, newEmail);
        if (taken && taken.id !== userId) throw new ApiError(409, EMAIL_IN_USE);
        // The new address was proven by opening the link.
        await tx`UPDATE "user" SET "email" = ${newEmail}, "emailVerified" = true WHERE "id" = ${userId}`;
      });
    } catch (error) {
      if (isEmailTaken(error)) throw new ApiError(409, EMAIL_IN_USE);
      throw error;
    }
    return {message: 'Your email address has been updated.'};
  });
}
