import type {FastifyInstance, FastifyReply, FastifyRequest} from 'fastify';
import QRCode from 'qrcode';
import {z} from 'zod';
import type {ServerConfig} from '../config/config.ts';
import {readOrCreateSecret} from '../config/secrets.ts';
import type {Sql} from '../db/pool.ts';
import {ApiError, invalidEmail, validationError} from '../http/errors.ts';
import {claimsOf, findAccountByEmail, findAccountById, isPlausibleEmail, normaliseEmail, type Account} from '../auth/accounts.ts';
import {CHALLENGE_TOO_MANY, createChallenge, lockOpenChallenge, markChallengeUsed, recordChallengeFailure, type Challenge} from '../auth/challenges.ts';
import {acceptTotp, beginSecret, confirmSecret, markMfaVerified, readSecret, spendRecoveryCode} from '../auth/mfaStore.ts';
import {hashPassword, verifyPassword} from '../auth/passwords.ts';
import {clearRefreshCookie, isOwnOrigin, readRefreshCookie, setRefreshCookie, type CookieSecureSetting} from '../auth/refreshCookie.ts';
import {revokeSession, revokeSessionById, rotateSession} from '../auth/sessions.ts';
import {startSession} from '../auth/signIn.ts';
import {beginLoginAttempt, clearLoginFailures, lockLoginThrottle, recordLoginFailure} from '../auth/throttle.ts';
import {bearerToken, type TokenService} from '../auth/tokens.ts';
import {forgetSession, liveBearerClaims} from '../auth/liveSessions.ts';
import {SecretBox, totpUri} from '../auth/totp.ts';

export const LOGIN_REFUSED = 'Incorrect email or password.';
export const LOGIN_THROTTLED = 'Too many sign-in attempts. Please wait a few minutes and try again.';
export const EMAIL_NOT_VERIFIED = 'Email not verified. Check your inbox for the verification link.';
export const ACCOUNT_SUSPENDED = 'Your account has been suspended. Contact your company administrator.';
export const INVALID_CODE = 'Invalid authentication code.';
export const INVALID_RECOVERY_CODE = 'Invalid recovery code.';
export const SESSION_ENDED = 'Session expired. Please sign in again.';
export const MFA_SETUP_REQUIRED = 'Your company requires multi-factor authentication. Sign in again to set it up.';
export const ROTATION_RACE = 'The session was refreshed at the same moment by another window. Please retry.';

const loginBody = z.object({username: z.string(), password: z.string()});
const verifyBody = z.union([
  z.object({challengeToken: z.string().min(1), code: z.string()}),
  z.object({challengeToken: z.string().min(1), recoveryCode: z.string()}),
]);
const setupBeginBody = z.object({challengeToken: z.string().min(1).optional()}).optional();
const setupConfirmBody = z.object({challengeToken: z.string().min(1).optional(), code: z.string()});

// Checked when no account exists, so a wrong address costs as long as a wrong password.
const DUMMY_HASH = hashPassword('kelvanor-no-such-account');

function parse<T>(schema: z.ZodType<T>, body: unknown): T {
  const result = schema.safeParse(body);
  if (!result.success) {
    throw validationError(
      result.error.issues.map((issue) => ({
        loc: ['body', ...issue.path.map((p) => (typeof p === 'number' ? p : String(p)))],
        msg: issue.message,
        type: issue.code,
      })),
    );
  }
  return result.data;
}

interface AuthRouteOptions {
  sql: Sql;
  tokens: TokenService;
  config: ServerConfig;
}

export async function authRoutes(app: FastifyInstance, opts: AuthRouteOptions): Promise<void> {
  const {sql, tokens, config} = opts;
  const cookieSecure: CookieSecureSetting = config.refreshCookieSecure ?? 'auto';
  const box = new SecretBox(config.mfaKey ?? readOrCreateSecret(config.dataDir, 'mfa-encryption-key').value);
  const trustedOrigins = new Set(config.corsOrigins);

  /** Starts a refresh session: the cookie goes on the reply, the access token in the body. */
  const signIn = (request: FastifyRequest, reply: FastifyReply, account: Account) => startSession({sql, tokens, config}, request, reply, account);

  /**
   * Calls that read or set the refresh cookie refuse pages of untrusted
   * origins: with a SameSite=None cookie any site could otherwise make the
   * browser rotate or end the session, or sign it in to an account of the
   * site's choosing; a page on another port of the API's host gets even the
   * Lax cookie.
   */
  function assertTrustedOrigin(request: FastifyRequest): void {
    const origin = request.headers.origin;
    if (origin && !isOwnOrigin(origin, request.headers.host) && !trustedOrigins.has(origin)) {
      throw new ApiError(403, 'Origin not allowed');
    }
  }

  /**
   * Checks an answer inside the challenge's transaction. A wrong answer is
   * counted in the same transaction, which then commits, and the refusal is
   * thrown only after it.
   */
  type Checked<T> = {ok: true; value: T} | {ok: false; error: ApiError};

  async function answerChallenge(tx: Sql, challenge: Challenge, check: () => Promise<boolean>, wrongText: string): Promise<ApiError | null> {
    if (await check()) return null;
    const burnt = await recordChallengeFailure(tx, challenge);
    return burnt ? new ApiError(401, CHALLENGE_TOO_MANY) : new ApiError(400, wrongText);
  }

  function unwrap<T>(checked: Checked<T>): T {
    if (!checked.ok) throw checked.error;
    return checked.value;
  }

  app.post('/api/login', {config: {bodyFieldNames: {username: 'email'}, publicBody: true}}, async (request, reply) => {
    assertTrustedOrigin(request);
    const body = parse(loginBody, request.body);
    const email = normaliseEmail(body.username);
    if (!isPlausibleEmail(email)) throw invalidEmail('email');
    const throttleKey = `login:${email}`;
    // Counted before the password is checked: simultaneous attempts cannot
    // all pass the lock while the slow hash runs.
    if ((await beginLoginAttempt(sql, throttleKey)) > 0) throw new ApiError(429, LOGIN_THROTTLED);
    const account = await findAccountByEmail(sql, email);
    const passwordOk = account?.passwordHash
      ? await verifyPassword(body.password, account.passwordHash)
      : (await verifyPassword(body.password, await DUMMY_HASH), false);
    if (!account || !passwordOk) {
      request.log.info('[Auth] sign-in refused');
      throw new ApiError(401, LOGIN_REFUSED);
    }
    await clearLoginFailures(sql, throttleKey);
    if (account.suspended) throw new ApiError(403, ACCOUNT_SUSPENDED);
    if (!account.emailVerified) throw new ApiError(403, EMAIL_NOT_VERIFIED);
    const secret = account.mfaEnabled ? await readSecret(sql, box, account.id) : null;
    if (secret?.confirmed) {
      return {requiresMfa: true, challengeToken: await createChallenge(sql, account.id, 'verify')};
    }
    if (account.companyRequiresMfa) {
      return {requiresMfaSetup: true, challengeToken: await createChallenge(sql, account.id, 'setup')};
    }
    return signIn(request, reply, account);
  });

  app.post('/api/mfa/login/verify', {config: {publicBody: true}}, async (request, reply) => {
    assertTrustedOrigin(request);
    const body = parse(verifyBody, request.body);
    const account = unwrap(
      await sql.begin(async (transaction): Promise<Checked<Account>> => {
        const tx = transaction as unknown as Sql;
        const challenge = await lockOpenChallenge(tx, body.challengeToken, 'verify');
        const found = await findAccountById(tx, challenge.userId);
        if (!found || found.suspended) throw new ApiError(403, ACCOUNT_SUSPENDED);
        // Wrong codes are also counted per member: a known password hands out
        // fresh challenges without end, each with its own five tries.
        const throttleKey = `mfa:${found.id}`;
        if ((await lockLoginThrottle(tx, throttleKey)) > 0) throw new ApiError(429, LOGIN_THROTTLED);
        let error: ApiError | null;
        if ('recoveryCode' in body) {
          error = await answerChallenge(tx, challenge, () => spendRecoveryCode(tx, found.id, body.recoveryCode), INVALID_RECOVERY_CODE);
        } else {
          const secret = await readSecret(tx, box, found.id);
          const code = body.code.trim();
          error = await answerChallenge(tx, challenge, async () => (secret?.confirmed ? acceptTotp(tx, found.id, secret, code) : false), INVALID_CODE);
        }
        if (error) {
          await recordLoginFailure(tx, throttleKey);
          return {ok: false, error};
        }
        await clearLoginFailures(tx, throttleKey);
        await markChallengeUsed(tx, challenge);
        await markMfaVerified(tx, found.id);
        return {ok: true, value: found};
      }),
    );
    return signIn(request, reply, account);
  });

  /** The member a set-up is for: from a set-up challenge at sign-in, or from the bearer token. */
  async function setupSubject(request: FastifyRequest, challengeToken: string | undefined): Promise<string> {
    if (challengeToken) {
      return sql.begin(async (tx) => (await lockOpenChallenge(tx as unknown as Sql, challengeToken, 'setup')).userId);
    }
    const claims = await liveBearerClaims(request, tokens, sql);
    if (!claims) throw new ApiError(401, 'Not authenticated');
    return claims.sub;
  }

  app.post('/api/mfa/setup/begin', {config: {publicBody: true}}, async (request) => {
    const body = parse(setupBeginBody, request.body);
    const userId = await setupSubject(request, body?.challengeToken);
    const account = await findAccountById(sql, userId);
    if (!account || account.suspended) throw new ApiError(403, ACCOUNT_SUSPENDED);
    const secret = await beginSecret(sql, box, userId);
    if (!secret) throw new ApiError(409, 'MFA is already enabled for this account.');
    const uri = totpUri(secret, account.email);
    return {qrDataUrl: await QRCode.toDataURL(uri, {margin: 1, width: 240}), manualKey: secret};
  });

  app.post('/api/mfa/setup/confirm', {config: {publicBody: true}}, async (request, reply) => {
    assertTrustedOrigin(request);
    const body = parse(setupConfirmBody, request.body);
    const bearerClaims = body.challengeToken ? null : await liveBearerClaims(request, tokens, sql);
    if (!body.challengeToken && !bearerClaims) throw new ApiError(401, 'Not authenticated');
    const {account, recoveryCodes} = unwrap(
      await sql.begin(async (transaction): Promise<Checked<{account: Account; recoveryCodes: string[]}>> => {
        const tx = transaction as unknown as Sql;
        const challenge = body.challengeToken ? await lockOpenChallenge(tx, body.challengeToken, 'setup') : null;
        const userId = challenge ? challenge.userId : bearerClaims!.sub;
        const found = await findAccountById(tx, userId);
        if (!found || found.suspended) throw new ApiError(403, ACCOUNT_SUSPENDED);
        const secret = await readSecret(tx, box, userId);
        if (!secret) throw new ApiError(400, 'Start MFA setup first.');
        if (secret.confirmed) throw new ApiError(409, 'MFA is already enabled for this account.');
        const check = () => acceptTotp(tx, userId, secret, body.code.trim());
        if (challenge) {
          const error = await answerChallenge(tx, challenge, check, INVALID_CODE);
          if (error) return {ok: false, error};
        } else if (!(await check())) {
          throw new ApiError(400, INVALID_CODE);
        }
        const codes = await confirmSecret(tx, userId);
        if (challenge) await markChallengeUsed(tx, challenge);
        return {ok: true, value: {account: {...found, mfaEnabled: true}, recoveryCodes: codes}};
      }),
    );
    request.log.info({userId: account.id}, '[Auth] MFA enabled');
    if (bearerClaims) {
      // Already signed in: keep the session, hand back a token that says MFA is on.
      return {recoveryCodes, access_token: await tokens.sign(claimsOf(account, bearerClaims.sid ?? null))};
    }
    const {access_token} = await signIn(request, reply, account);
    return {recoveryCodes, access_token};
  });

  app.post('/api/refresh', {config: {publicBody: true}}, async (request, reply) => {
    assertTrustedOrigin(request);
    const presented = readRefreshCookie(request);
    if (!presented) throw new ApiError(401, SESSION_ENDED);
    const result = await rotateSession(sql, presented);
    if (result.kind === 'race') {
      throw new ApiError(409, ROTATION_RACE, {code: 'refresh_rotation_race', retryable: true});
    }
    if (result.kind === 'invalid') {
      clearRefreshCookie(request, reply, cookieSecure);
      throw new ApiError(401, SESSION_ENDED);
    }
    const account = await findAccountById(sql, result.userId);
    if (!account || account.suspended) {
      await revokeSessionById(sql, result.sessionId);
      clearRefreshCookie(request, reply, cookieSecure);
      throw new ApiError(403, ACCOUNT_SUSPENDED);
    }
    if (account.companyRequiresMfa && !account.mfaEnabled) {
      // Signing in again leads through the MFA set-up; this session cannot go on without it.
      await revokeSessionById(sql, result.sessionId);
      forgetSession(result.sessionId);
      clearRefreshCookie(request, reply, cookieSecure);
      throw new ApiError(403, MFA_SETUP_REQUIRED);
    }
    setRefreshCookie(request, reply, result.refreshToken, cookieSecure);
    return {access_token: await tokens.sign(claimsOf(account, result.sessionId))};
  });

  app.post('/api/logout', {config: {publicBody: true}}, async (request, reply) => {
    assertTrustedOrigin(request);
    const claims = await tokens.verify(bearerToken(request.headers.authorization));
    await revokeSession(sql, {
      refreshToken: readRefreshCookie(request),
      sessionId: claims?.sid ?? null,
      userId: claims?.sub ?? null,
    });
    forgetSession(claims?.sid);
    clearRefreshCookie(request, reply, cookieSecure);
    return {detail: 'Signed out'};
  });
}
