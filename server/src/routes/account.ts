import type {FastifyInstance} from 'fastify';
import {z} from 'zod';
import type {ServerConfig} from '../config/config.ts';
import {DEFAULT_MAX_ACTIVE_SESSIONS} from '../config/config.ts';
import type {Sql} from '../db/pool.ts';
import {ApiError, invalidEmail} from '../http/errors.ts';
import {parseWith} from '../http/validate.ts';
import {findAccountByEmail, isPlausibleEmail, normaliseEmail} from '../auth/accounts.ts';
import {issueAccountToken, voidOpenTokens} from '../auth/accountTokens.ts';
import {forgetSession} from '../auth/liveSessions.ts';
import {acceptTotp, clearMfa, readSecret, replaceRecoveryCodes} from '../auth/mfaStore.ts';
import {hashPassword, verifyPassword} from '../auth/passwords.ts';
import {revokeMemberSessions} from '../auth/sessions.ts';
import {beginLoginAttempt, clearLoginFailures, lockLoginThrottle, recordLoginFailure} from '../auth/throttle.ts';
import type {TokenService} from '../auth/tokens.ts';
import {SecretBox} from '../auth/totp.ts';
import {accountLink, emailChangeMail} from '../mail/accountMails.ts';
import {enqueueMail, type Mailer} from '../mail/outbox.ts';
import {assertPasswordLength, EMAIL_IN_USE, requireMember, webOrigin} from '../accounts/member.ts';
import {INVALID_CODE, LOGIN_THROTTLED} from './auth.ts';

export const WRONG_PASSWORD = 'Current password is incorrect.';
export const COMPANY_REQUIRES_MFA = 'Your company requires MFA.';
export const MFA_NOT_ENABLED = 'MFA is not enabled for this account.';

const changePasswordBody = z.object({current_password: z.string().max(1024), new_password: z.string().max(1024)});
const emailChangeBody = z.object({new_email: z.string().max(320), current_password: z.string().max(1024)});
const codeBody = z.object({code: z.string().max(20)});
// Sessions are named by the server with random UUIDs.
const sessionParams = z.object({id: z.uuid()});

interface AccountRouteOptions {
  sql: Sql;
  tokens: TokenService;
  config: ServerConfig;
  mailer: Mailer;
  box: SecretBox;
}

export async function accountRoutes(app: FastifyInstance, opts: AccountRouteOptions): Promise<void> {
  const {sql, tokens, config, mailer, box} = opts;
  const member = (request: Parameters<typeof requireMember>[0]) => requireMember(request, tokens, sql);

  /** Checks the member's password, counted like sign-in so it cannot be guessed here instead. */
  async function checkPassword(userId: string, password: string): Promise<void> {
    const key = `password:${userId}`;
    if ((await beginLoginAttempt(sql, key)) > 0) throw new ApiError(429, LOGIN_THROTTLED);
    const [row] = await sql<{password_hash: string}[]>`
      SELECT password_hash FROM kelvanor_private.credentials WHERE user_id = ${userId}`;
    if (!row || !(await verifyPassword(password, row.password_hash))) throw new ApiError(400, WRONG_PASSWORD);
    await clearLoginFailures(sql, key);
  }

  /** Checks an authenticator code for a security change; wrong codes are counted per member. */
  async function checkCode(tx: Sql, userId: string, code: string): Promise<ApiError | null> {
    const key = `mfa:${userId}`;
    if ((await lockLoginThrottle(tx, key)) > 0) return new ApiError(429, LOGIN_THROTTLED);
    const secret = await readSecret(tx, box, userId);
    if (!secret?.confirmed) return new ApiError(409, MFA_NOT_ENABLED);
    if (!(await acceptTotp(tx, userId, secret, code.trim()))) {
      await recordLoginFailure(tx, key);
      return new ApiError(400, INVALID_CODE);
    }
    await clearLoginFailures(tx, key);
    return null;
  }

  app.post('/api/change-password', async (request) => {
    const {account, sessionId} = await member(request);
    const body = parseWith(changePasswordBody, request.body);
    assertPasswordLength(body.new_password);
    await checkPassword(account.id, body.current_password);
    const hash = await hashPassword(body.new_password);
    const ended = await sql.begin(async (transaction) => {
      const tx = transaction as unknown as Sql;
      await tx`UPDATE kelvanor_private.credentials SET password_hash = ${hash}, updated_at = now() WHERE user_id = ${account.id}`;
      // A reset link asked for earlier would otherwise undo the new password.
      await voidOpenTokens(tx, account.id, ['reset_password']);
      // Other devices signed in with the old password; this one stays.
      return revokeMemberSessions(tx, account.id, sessionId);
    });
    ended.forEach(forgetSession);
    request.log.info({userId: account.id, endedSessions: ended.length}, '[Account] password changed');
    return {message: 'Your password has been updated successfully!'};
  });

  app.post('/api/request-email-change', async (request) => {
    const {account} = await member(request);
    const body = parseWith(emailChangeBody, request.body);
    const newEmail = normaliseEmail(body.new_email);
    if (!isPlausibleEmail(newEmail)) throw invalidEmail('email');
    await checkPassword(account.id, body.current_password);
    if (newEmail === normaliseEmail(account.email)) throw new ApiError(400, 'The new email address is the same as your current one.');
    const mailId = await sql.begin(async (transaction) => {
      const tx = transaction as unknown as Sql;
      if (await findAccountByEmail(tx, newEmail)) throw new ApiError(409, EMAIL_IN_USE);
      const token = await issueAccountToken(tx, account.id, 'email_change', newEmail);
      return enqueueMail(tx, emailChangeMail(newEmail, account.name, accountLink(webOrigin(config), 'email_change', token)));
    });
    const sent = await mailer.deliver(mailId);
    return {message: 'A verification link has been sent to your new email address.', email_sent: sent};
  });

  app.get('/api/mfa/status', async (request) => {
    const {account} = await member(request);
    return {mfaEnabled: account.mfaEnabled, companyRequiresMfa: account.companyRequiresMfa};
  });

  app.post('/api/mfa/recovery-codes/regenerate', async (request) => {
    const {account} = await member(request);
    const {code} = parseWith(codeBody, request.body);
    const result = await sql.begin(async (transaction) => {
      const tx = transaction as unknown as Sql;
      const refusal = await checkCode(tx, account.id, code);
      if (refusal) return refusal;
      return replaceRecoveryCodes(tx, account.id);
    });
    if (result instanceof ApiError) throw result;
    return {recoveryCodes: result};
  });

  app.post('/api/mfa/disable', async (request) => {
    const {account} = await member(request);
    const {code} = parseWith(codeBody, request.body);
    if (account.companyRequiresMfa) throw new ApiError(409, COMPANY_REQUIRES_MFA);
    const refusal = await sql.begin(async (transaction) => {
      const tx = transaction as unknown as Sql;
      const refused = await checkCode(tx, account.id, code);
      if (refused) return refused;
      await clearMfa(tx, account.id);
      return null;
    });
    if (refusal) throw refusal;
    request.log.info({userId: account.id}, '[Account] MFA disabled');
    return {message: 'MFA disabled.'};
  });

  app.get('/api/sessions', async (request) => {
    const {account, sessionId} = await member(request);
    const rows = await sql<{id: string; user_agent: string | null; created_at: Date; ip_address: string | null}[]>`
      SELECT id, user_agent, created_at, ip_address FROM kelvanor_private.sessions
      WHERE user_id = ${account.id} AND revoked_at IS NULL AND expires_at > now()
      ORDER BY created_at DESC, id`;
    return {
      sessions: rows.map((row) => ({
        id: row.id,
        userAgent: row.user_agent,
        isCurrent: row.id === sessionId,
        createdAt: row.created_at.toISOString(),
        ipAddress: row.ip_address,
      })),
      maxActiveSessions: config.maxActiveSessions ?? DEFAULT_MAX_ACTIVE_SESSIONS,
    };
  });

  app.delete('/api/sessions/:id', async (request) => {
    const {account, sessionId} = await member(request);
    const {id} = parseWith(sessionParams, request.params, 'path');
    if (id === sessionId) throw new ApiError(400, 'You cannot revoke the session you are using. Sign out instead.');
    const rows = await sql`
      UPDATE kelvanor_private.sessions SET revoked_at = now()
      WHERE id = ${id} AND user_id = ${account.id} AND revoked_at IS NULL
      RETURNING id`;
    if (!rows.length) throw new ApiError(404, 'Session not found.');
    forgetSession(id);
    return {message: 'Session revoked.'};
  });
}
