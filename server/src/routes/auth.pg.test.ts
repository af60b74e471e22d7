import {readFileSync} from 'node:fs';
import {join} from 'node:path';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../db/pool.ts';
import {createAccount, formBody, refreshCookieOf, testApp, authTestConfig, type TestAccount} from '../auth/authTestKit.ts';
import {REFRESH_COOKIE_NAME} from '../auth/refreshCookie.ts';
import {LIVE_SESSION_CACHE_MS} from '../auth/liveSessions.ts';
import {TokenService} from '../auth/tokens.ts';
import {totpCode} from '../auth/totp.ts';
import {seedDemo} from '../seed/demo.ts';
import {migrate} from '../db/migrate.ts';

let sql: Sql;
let app: FastifyInstance;
let config: ReturnType<typeof authTestConfig>;

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 4);
  config = authTestConfig();
  app = await testApp(sql, config, false);
});
afterAll(async () => {
  await app.close();
  await sql.end({timeout: 5});
});

function decode(token: string): Record<string, unknown> {
  return JSON.parse(Buffer.from(token.split('.')[1]!, 'base64url').toString('utf8')) as Record<string, unknown>;
}

async function login(account: Pick<TestAccount, 'email' | 'password'>, headers: Record<string, string> = {}) {
  return app.inject({
    method: 'POST',
    url: '/api/login',
    headers: {'content-type': 'application/x-www-form-urlencoded', ...headers},
    payload: formBody({username: `  ${account.email.toUpperCase()} `, password: account.password}),
  });
}

function post(url: string, payload: unknown, headers: Record<string, string> = {}) {
  return app.inject({method: 'POST', url, payload: payload as object, headers});
}

function refresh(cookie: string | null, headers: Record<string, string> = {}) {
  return app.inject({
    method: 'POST',
    url: '/api/refresh',
    headers: {...(cookie ? {cookie: `${REFRESH_COOKIE_NAME}=${cookie}`} : {}), ...headers},
  });
}

/** Enables MFA through the sign-in set-up and answers the secret and the codes. */
async function enrolMfa(account: TestAccount) {
  await sql`UPDATE "company_profile" SET "requireMfa" = true WHERE "id" = ${account.companyId}`;
  const first = await login(account);
  const {challengeToken} = first.json<{challengeToken: string}>();
  const begun = await post('/api/mfa/setup/begin', {challengeToken});
  const {manualKey} = begun.json<{manualKey: string}>();
  const confirmed = await post('/api/mfa/setup/confirm', {challengeToken, code: totpCode(manualKey)});
  const {recoveryCodes} = confirmed.json<{recoveryCodes: string[]}>();
  // Later codes must be of a later time step than the one just spent.
  await sql`UPDATE kelvanor_private.mfa_secrets SET last_step = last_step - 2 WHERE user_id = ${account.id}`;
  return {manualKey, recoveryCodes};
}

describe('password sign-in', () => {
  it('signs a verified member in with a token and an httpOnly refresh cookie', async () => {
    const account = await createAccount(sql);
    const res = await login(account);
    expect(res.statusCode).toBe(200);
    const body = res.json<{access_token: string}>();
    expect(Object.keys(body)).toEqual(['access_token']);
    const claims = decode(body.access_token);
    expect(claims).toMatchObject({
      sub: account.id,
      name: 'Test Member',
      role: 'admin',
      companyId: account.companyId,
      position: 'Director',
      mfaEnabled: false,
      companyRequiresMfa: false,
    });
    expect((claims.exp as number) - Date.now() / 1000).toBeGreaterThan(30 * 60);
    const setCookie = String(res.headers['set-cookie']);
    expect(setCookie).toMatch(/HttpOnly/);
    expect(setCookie).toMatch(/SameSite=Lax/);
    expect(setCookie).not.toMatch(/Secure/);
    const [row] = await sql<{refresh_hash: string}[]>`
      SELECT refresh_hash FROM kelvanor_private.sessions WHERE user_id = ${account.id}`;
    expect(row!.refresh_hash).not.toBe(refreshCookieOf(res.headers['set-cookie']));
  });

  it.each([
    ['the desktop shell', {origin: 'kelvanor://localhost'}, 'auto', /SameSite=None/, /Secure/],
    ['a same-site page', {origin: 'http://localhost:5173', host: 'localhost:8000'}, 'auto', /SameSite=Lax/, /Secure/],
    ['an HTTPS deployment', {origin: 'kelvanor://localhost'}, 'always', /SameSite=None; Secure/, null],
  ] as const)('chooses the cookie attributes for %s', async (_label, headers, secure, present, absent) => {
    // A page must be a trusted origin to sign in; the same-site development page is listed.
    const corsOrigins = [...config.corsOrigins, 'http://localhost:5173'];
    const local = await testApp(sql, {...config, corsOrigins, refreshCookieSecure: secure}, false);
    try {
      const account = await createAccount(sql);
      const res = await local.inject({
        method: 'POST',
        url: '/api/login',
        headers: {'content-type': 'application/x-www-form-urlencoded', ...headers},
        payload: formBody({username: account.email, password: account.password}),
      });
      const setCookie = String(res.headers['set-cookie']);
      expect(setCookie).toMatch(present);
      if (absent) expect(setCookie).not.toMatch(absent);
    } finally {
      await local.close();
    }
  });

  it('refuses wrong passwords, unknown addresses, unverified and suspended members', async () => {
    const account = await createAccount(sql);
    const wrong = await login({...account, password: 'nope'});
    expect(wrong.statusCode).toBe(401);
    expect(wrong.json().detail).toBe('Incorrect email or password.');
    expect(wrong.headers['set-cookie']).toBeUndefined();
    const unknown = await login({email: 'nobody-here@example.test', password: 'x'});
    expect(unknown.statusCode).toBe(401);

    const unverified = await createAccount(sql, {emailVerified: false});
    const refused = await login(unverified);
    expect(refused.statusCode).toBe(403);
    expect(String(refused.json().detail).toLowerCase()).toContain('email not verified');

    const suspended = await createAccount(sql, {suspended: true});
    const blocked = await login(suspended);
    expect(blocked.statusCode).toBe(403);
    expect(blocked.headers['set-cookie']).toBeUndefined();
  });

  it('answers a malformed address with a 422 whose loc ends in "email"', async () => {
    const res = await login({email: 'not-an-address', password: 'x'});
    expect(res.statusCode).toBe(422);
    const detail = res.json<{detail: {loc: string[]}[]}>().detail;
    expect(detail[0]!.loc.at(-1)).toBe('email');
  });

  it('slows down repeated failures, even for the right password', async () => {
    const account = await createAccount(sql);
    for (let i = 0; i < 5; i++) expect((await login({...account, password: 'bad'})).statusCode).toBe(401);
    const locked = await login(account);
    expect(locked.statusCode).toBe(429);
    await sql`UPDATE kelvanor_private.login_throttle SET locked_until = now() - interval '1 second'
              WHERE key = ${`login:${account.email}`}`;
    expect((await login(account)).statusCode).toBe(200);
  });

  it('lets no more than five simultaneous wrong passwords through before the lock', async () => {
    const account = await createAccount(sql);
    const burst = await Promise.all(Array.from({length: 12}, () => login({...account, password: 'bad'})));
    const statuses = burst.map((res) => res.statusCode).sort();
    expect(statuses).toEqual([...Array(5).fill(401), ...Array(7).fill(429)]);
    expect((await login(account)).statusCode).toBe(429);
  });

  it('signs the demo admin in with the seeded password', async () => {
    // A database of its own: the seed's fixed address must not collide with a shared demo account.
    const name = `kelvanor_seed_${Date.now().toString(36)}`;
    await sql.unsafe(`CREATE DATABASE ${name}`);
    const url = new URL(inject('databaseUrl'));
    url.pathname = `/${name}`;
    const seedSql = createPool(url.toString(), 2);
    try {
      await migrate(seedSql);
      const seeded = await seedDemo(seedSql, config.dataDir);
      const password = readFileSync(join(config.dataDir, 'secrets', 'demo-admin-password'), 'utf8').trim();
      const seedApp = await testApp(seedSql, config, false);
      try {
        const res = await seedApp.inject({
          method: 'POST',
          url: '/api/login',
          headers: {'content-type': 'application/x-www-form-urlencoded'},
          payload: formBody({username: seeded.email, password}),
        });
        expect(res.statusCode).toBe(200);
        expect(decode(res.json<{access_token: string}>().access_token)).toMatchObject({role: 'admin'});
      } finally {
        await seedApp.close();
      }
    } finally {
      await seedSql.end({timeout: 5});
      await sql.unsafe(`DROP DATABASE IF EXISTS ${name} WITH (FORCE)`);
    }
  });
});

describe('MFA at sign-in', () => {
  it('runs the first set-up for a company that requires MFA', async () => {
    const account = await createAccount(sql, {companyRequiresMfa: true});
    const first = await login(account);
    const body = first.json<{requiresMfaSetup: boolean; challengeToken: string}>();
    expect(body).toEqual({requiresMfaSetup: true, challengeToken: expect.any(String)});
    expect(first.headers['set-cookie']).toBeUndefined();

    const begun = await post('/api/mfa/setup/begin', {challengeToken: body.challengeToken});
    expect(begun.statusCode).toBe(200);
    const {qrDataUrl, manualKey} = begun.json<{qrDataUrl: string; manualKey: string}>();
    expect(qrDataUrl).toMatch(/^data:image\/png;base64,/);
    expect(manualKey).toMatch(/^[A-Z2-7]{32}$/);

    const wrong = await post('/api/mfa/setup/confirm', {challengeToken: body.challengeToken, code: '000000'});
    expect(wrong.statusCode).toBe(400);
    const confirmed = await post('/api/mfa/setup/confirm', {challengeToken: body.challengeToken, code: totpCode(manualKey)});
    expect(confirmed.statusCode).toBe(200);
    const result = confirmed.json<{recoveryCodes: string[]; access_token: string}>();
    expect(result.recoveryCodes).toHaveLength(10);
    expect(new Set(result.recoveryCodes).size).toBe(10);
    expect(decode(result.access_token)).toMatchObject({mfaEnabled: true, companyRequiresMfa: true});
    expect(refreshCookieOf(confirmed.headers['set-cookie'])).toBeTruthy();

    const [stored] = await sql<{secret_encrypted: string}[]>`
      SELECT secret_encrypted FROM kelvanor_private.mfa_secrets WHERE user_id = ${account.id}`;
    expect(stored!.secret_encrypted).not.toContain(manualKey);
    const again = await post('/api/mfa/setup/confirm', {challengeToken: body.challengeToken, code: totpCode(manualKey)});
    expect(again.statusCode).toBe(409);
  });

  it('asks an enrolled member for a code, and refuses a used or expired challenge', async () => {
    const account = await createAccount(sql);
    const {manualKey} = await enrolMfa(account);
    const first = await login(account);
    const {challengeToken} = first.json<{requiresMfa: boolean; challengeToken: string}>();
    expect(first.json()).toEqual({requiresMfa: true, challengeToken: expect.any(String)});

    const code = totpCode(manualKey);
    const wrong = await post('/api/mfa/login/verify', {challengeToken, code: code === '123456' ? '654321' : '123456'});
    expect(wrong.statusCode).toBe(400);
    const ok = await post('/api/mfa/login/verify', {challengeToken, code});
    expect(ok.statusCode).toBe(200);
    expect(decode(ok.json<{access_token: string}>().access_token).sub).toBe(account.id);

    const reused = await post('/api/mfa/login/verify', {challengeToken, code});
    expect(reused.statusCode).toBe(409);

    // The same code on a fresh challenge is a replay.
    const second = (await login(account)).json<{challengeToken: string}>().challengeToken;
    expect((await post('/api/mfa/login/verify', {challengeToken: second, code})).statusCode).toBe(400);

    const third = (await login(account)).json<{challengeToken: string}>().challengeToken;
    await sql`UPDATE kelvanor_private.mfa_challenges SET expires_at = now() - interval '1 second'
              WHERE user_id = ${account.id} AND used_at IS NULL`;
    expect((await post('/api/mfa/login/verify', {challengeToken: third, code: totpCode(manualKey)})).statusCode).toBe(401);
    expect((await post('/api/mfa/login/verify', {challengeToken: 'made-up', code: '123456'})).statusCode).toBe(401);
  });

  it('accepts each recovery code once, in any case', async () => {
    const account = await createAccount(sql);
    const {recoveryCodes} = await enrolMfa(account);
    const code = recoveryCodes[0]!;
    const first = (await login(account)).json<{challengeToken: string}>().challengeToken;
    const ok = await post('/api/mfa/login/verify', {challengeToken: first, recoveryCode: ` ${code.toLowerCase()} `});
    expect(ok.statusCode).toBe(200);
    const second = (await login(account)).json<{challengeToken: string}>().challengeToken;
    const reused = await post('/api/mfa/login/verify', {challengeToken: second, recoveryCode: code});
    expect(reused.statusCode).toBe(400);
    expect(reused.json().detail).toBe('Invalid recovery code.');
  });

  it('burns a challenge after five wrong codes', async () => {
    const account = await createAccount(sql);
    const {manualKey} = await enrolMfa(account);
    const challengeToken = (await login(account)).json<{challengeToken: string}>().challengeToken;
    const statuses: number[] = [];
    for (let i = 0; i < 5; i++) {
      statuses.push((await post('/api/mfa/login/verify', {challengeToken, recoveryCode: `WRONG-${i}`})).statusCode);
    }
    expect(statuses).toEqual([400, 400, 400, 400, 401]);
    expect((await post('/api/mfa/login/verify', {challengeToken, code: totpCode(manualKey)})).statusCode).toBe(409);
  });

  it('slows down wrong codes across fresh challenges, even for the right code', async () => {
    const account = await createAccount(sql);
    const {manualKey} = await enrolMfa(account);
    // Whoever knows the password gets a fresh challenge at every sign-in.
    for (let i = 0; i < 5; i++) {
      const challengeToken = (await login(account)).json<{challengeToken: string}>().challengeToken;
      expect((await post('/api/mfa/login/verify', {challengeToken, recoveryCode: `WRONG-${i}`})).statusCode).toBe(400);
    }
    const challengeToken = (await login(account)).json<{challengeToken: string}>().challengeToken;
    const locked = await post('/api/mfa/login/verify', {challengeToken, code: totpCode(manualKey)});
    expect(locked.statusCode).toBe(429);
    await sql`UPDATE kelvanor_private.login_throttle SET locked_until = now() - interval '1 second'
              WHERE key = ${`mfa:${account.id}`}`;
    expect((await post('/api/mfa/login/verify', {challengeToken, code: totpCode(manualKey)})).statusCode).toBe(200);
  });

  it('lets no more than five simultaneous wrong codes through before the lock', async () => {
    const account = await createAccount(sql);
    await enrolMfa(account);
    const tokens = [];
    for (let i = 0; i < 8; i++) tokens.push((await login(account)).json<{challengeToken: string}>().challengeToken);
    const burst = await Promise.all(tokens.map((challengeToken) => post('/api/mfa/login/verify', {challengeToken, code: '000000'})));
    expect(burst.map((res) => res.statusCode).sort()).toEqual([...Array(5).fill(400), ...Array(3).fill(429)]);
  });
});

describe('refresh and logout', () => {
  async function signedIn() {
    const account = await createAccount(sql);
    const res = await login(account);
    return {account, cookie: refreshCookieOf(res.headers['set-cookie'])!, token: res.json<{access_token: string}>().access_token};
  }

  it('rotates the cookie and tells a racing tab to retry', async () => {
    const {account, cookie} = await signedIn();
    const first = await refresh(cookie);
    expect(first.statusCode).toBe(200);
    expect(decode(first.json<{access_token: string}>().access_token).sub).toBe(account.id);
    const rotated = refreshCookieOf(first.headers['set-cookie'])!;
    expect(rotated).not.toBe(cookie);

    const race = await refresh(cookie);
    expect(race.statusCode).toBe(409);
    expect(race.json()).toMatchObject({code: 'refresh_rotation_race', retryable: true});
    expect((await refresh(rotated)).statusCode).toBe(200);
  });

  it('lets exactly one of two simultaneous refreshes rotate', async () => {
    const {cookie} = await signedIn();
    const answers = await Promise.all([refresh(cookie), refresh(cookie)]);
    expect(answers.map((a) => a.statusCode).sort()).toEqual([200, 409]);
  });

  it('revokes the session when a long-rotated cookie comes back', async () => {
    const {account, cookie} = await signedIn();
    const rotated = refreshCookieOf((await refresh(cookie)).headers['set-cookie'])!;
    await sql`UPDATE kelvanor_private.sessions SET rotated_at = now() - interval '5 minutes' WHERE user_id = ${account.id}`;
    const replay = await refresh(cookie);
    expect(replay.statusCode).toBe(401);
    expect(String(replay.headers['set-cookie'])).toMatch(/Max-Age=0/);
    expect((await refresh(rotated)).statusCode).toBe(401);
  });

  it('refuses a missing or unknown cookie, a suspended member and an untrusted origin', async () => {
    expect((await refresh(null)).statusCode).toBe(401);
    expect((await refresh('not-a-session')).statusCode).toBe(401);
    const {account, cookie} = await signedIn();
    expect((await refresh(cookie, {origin: 'https://evil.example'})).statusCode).toBe(403);
    await sql`UPDATE kelvanor_private.credentials SET suspended = true WHERE user_id = ${account.id}`;
    expect((await refresh(cookie)).statusCode).toBe(403);
  });

  it("refuses a page on another port of the API's host, and admits the API's own page", async () => {
    const {cookie} = await signedIn();
    expect((await refresh(cookie, {origin: 'http://127.0.0.1:9999', host: '127.0.0.1:8000'})).statusCode).toBe(403);
    expect((await refresh(cookie, {origin: 'http://127.0.0.1:8000', host: '127.0.0.1:8000'})).statusCode).toBe(200);
  });

  it('admits the desktop shell origin to a credentialed refresh', async () => {
    const preflight = await app.inject({
      method: 'OPTIONS',
      url: '/api/refresh',
      headers: {origin: 'kelvanor://localhost', 'access-control-request-method': 'POST'},
    });
    expect(preflight.headers['access-control-allow-origin']).toBe('kelvanor://localhost');
    expect(preflight.headers['access-control-allow-credentials']).toBe('true');
    const {cookie} = await signedIn();
    const res = await refresh(cookie, {origin: 'kelvanor://localhost'});
    expect(res.statusCode).toBe(200);
    expect(String(res.headers['set-cookie'])).toMatch(/SameSite=None/);
    expect(String(res.headers['set-cookie'])).not.toMatch(/Secure/);
  });

  it('logout revokes the session and clears the cookie', async () => {
    const {cookie, token} = await signedIn();
    const out = await app.inject({
      method: 'POST',
      url: '/api/logout',
      headers: {cookie: `${REFRESH_COOKIE_NAME}=${cookie}`, authorization: `Bearer ${token}`},
    });
    expect(out.statusCode).toBe(200);
    expect(String(out.headers['set-cookie'])).toMatch(/Max-Age=0/);
    expect((await refresh(cookie)).statusCode).toBe(401);
  });

  it('logout with only the access token still ends its session', async () => {
    const {cookie, token} = await signedIn();
    await app.inject({method: 'POST', url: '/api/logout', headers: {authorization: `Bearer ${token}`}});
    expect((await refresh(cookie)).statusCode).toBe(401);
  });
});

describe('sync endpoints and the access token', () => {
  it('refuse an expired or tampered token and accept a fresh one', async () => {
    const tokens = new TokenService(config.jwtSecret);
    const account = await createAccount(sql);
    const valid = (await login(account)).json<{access_token: string}>().access_token;
    const {sub, name, role, companyId} = decode(valid) as unknown as {sub: string; name: string; role: string; companyId: string};
    const claims = {sub, name, role, companyId};
    const expired = await tokens.sign(claims, -60);
    const [h, p, s] = valid.split('.');
    const payload = JSON.parse(Buffer.from(p!, 'base64url').toString()) as Record<string, unknown>;
    const tampered = [h, Buffer.from(JSON.stringify({...payload, role: 'owner'})).toString('base64url'), s].join('.');
    const foreign = await new TokenService('another-key').sign(claims);
    const ask = (token: string) =>
      app.inject({
        method: 'POST',
        url: '/api/zero/query?schema=kelvanor&appID=kelvanor',
        headers: {authorization: `Bearer ${token}`, 'content-type': 'application/json'},
        payload: ['transform', []],
      });
    for (const bad of [expired, tampered, foreign]) expect((await ask(bad)).statusCode).toBe(401);
    expect((await ask(valid)).statusCode).not.toBe(401);
  });
});

describe('sign-in from a foreign site', () => {
  it.each([
    ['/api/login', 'form'],
    ['/api/mfa/login/verify', {challengeToken: 'c', code: '000000'}],
    ['/api/mfa/setup/confirm', {challengeToken: 'c', code: '000000'}],
  ])('%s refuses an origin outside the trusted list and sets no cookie', async (url, payload) => {
    const account = await createAccount(sql);
    const res = payload === 'form' ? await login(account, {origin: 'http://evil.example'}) : await post(url, payload, {origin: 'http://evil.example'});
    expect(res.statusCode).toBe(403);
    expect(res.json()).toEqual({detail: 'Origin not allowed'});
    expect(res.headers['set-cookie']).toBeUndefined();
  });

  it('still signs in from the desktop shell and from no origin at all', async () => {
    const account = await createAccount(sql);
    expect((await login(account, {origin: 'kelvanor://localhost'})).statusCode).toBe(200);
    expect((await login(account)).statusCode).toBe(200);
  });
});

describe('a token whose session has ended', () => {
  it('is refused by push, query and the REST routes that act for the member', async () => {
    const account = await createAccount(sql);
    const signed = await login(account);
    const token = signed.json<{access_token: string}>().access_token;
    const bearer = {authorization: `Bearer ${token}`, 'content-type': 'application/json'};
    const pushBody = {clientGroupID: 'g', mutations: [], pushVersion: 1, timestamp: 1, requestID: 'r'};
    const calls = {
      push: () => app.inject({method: 'POST', url: '/api/zero/push?schema=kelvanor_0&appID=kelvanor', headers: bearer, payload: pushBody}),
      query: () => app.inject({method: 'POST', url: '/api/zero/query?schema=kelvanor_0&appID=kelvanor', headers: bearer, payload: ['transform', []]}),
      mfaSetup: () => app.inject({method: 'POST', url: '/api/mfa/setup/begin', headers: bearer, payload: {}}),
    };
    for (const call of Object.values(calls)) expect((await call()).statusCode).not.toBe(401);

    const out = await app.inject({
      method: 'POST',
      url: '/api/logout',
      headers: {authorization: `Bearer ${token}`, cookie: `${REFRESH_COOKIE_NAME}=${refreshCookieOf(signed.headers['set-cookie'])}`},
    });
    expect(out.statusCode).toBe(200);
    for (const [name, call] of Object.entries(calls)) {
      const res = await call();
      expect([name, res.statusCode]).toEqual([name, 401]);
    }
  });

  it('is refused once its session is revoked by other means, after the short cache', async () => {
    const account = await createAccount(sql);
    const token = (await login(account)).json<{access_token: string}>().access_token;
    const ask = () =>
      app.inject({
        method: 'POST',
        url: '/api/zero/query?schema=kelvanor_0&appID=kelvanor',
        headers: {authorization: `Bearer ${token}`, 'content-type': 'application/json'},
        payload: ['transform', []],
      });
    expect((await ask()).statusCode).toBe(200);
    await sql`UPDATE kelvanor_private.sessions SET revoked_at = now() WHERE user_id = ${account.id}`;
    await new Promise((resolve) => setTimeout(resolve, LIVE_SESSION_CACHE_MS + 100));
    expect((await ask()).statusCode).toBe(401);
  });
});
