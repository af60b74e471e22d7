import {existsSync, readFileSync} from 'node:fs';
import {join} from 'node:path';
import {afterAll, beforeAll, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../db/pool.ts';
import {createAccount, formBody, refreshCookieOf, testApp, authTestConfig} from '../auth/authTestKit.ts';
import {REFRESH_COOKIE_NAME} from '../auth/refreshCookie.ts';
import {totpCode} from '../auth/totp.ts';

let sql: Sql;
beforeAll(() => {
  sql = createPool(inject('databaseUrl'), 4);
});
afterAll(async () => {
  await sql.end({timeout: 5});
});

it('keeps every password, token, code and cookie value out of the server log', async () => {
  const base = authTestConfig();
  const logFile = join(base.dataDir, 'api.log');
  const app = await testApp(sql, {...base, logFile, logLevel: 'trace'});
  const secrets: string[] = [];
  const keep = (...values: (string | null | undefined)[]) => {
    for (const v of values) if (v) secrets.push(v);
  };
  const account = await createAccount(sql, {companyRequiresMfa: true});
  keep(account.password);
  const form = {'content-type': 'application/x-www-form-urlencoded'};
  const login = () => app.inject({method: 'POST', url: '/api/login', headers: form, payload: formBody({username: account.email, password: account.password})});

  await app.inject({method: 'POST', url: '/api/login', headers: form, payload: formBody({username: account.email, password: 'wrong-password-xyz'})});
  keep('wrong-password-xyz');

  // First sign-in sets MFA up.
  const setupChallenge = (await login()).json<{challengeToken: string}>().challengeToken;
  const {manualKey, qrDataUrl} = (await app.inject({method: 'POST', url: '/api/mfa/setup/begin', payload: {challengeToken: setupChallenge}})).json<{
    manualKey: string;
    qrDataUrl: string;
  }>();
  const setupCode = totpCode(manualKey);
  const confirmed = await app.inject({
    method: 'POST',
    url: '/api/mfa/setup/confirm',
    payload: {challengeToken: setupChallenge, code: setupCode},
  });
  const {recoveryCodes, access_token: firstToken} = confirmed.json<{recoveryCodes: string[]; access_token: string}>();
  const cookie = refreshCookieOf(confirmed.headers['set-cookie']);
  keep(setupChallenge, manualKey, qrDataUrl.slice(30, 90), setupCode, firstToken, cookie, ...recoveryCodes);

  const refreshed = await app.inject({
    method: 'POST',
    url: '/api/refresh',
    headers: {cookie: `${REFRESH_COOKIE_NAME}=${cookie}`, origin: 'kelvanor://localhost'},
  });
  const rotated = refreshCookieOf(refreshed.headers['set-cookie']);
  const refreshedToken = refreshed.json<{access_token: string}>().access_token;
  keep(rotated, refreshedToken);
  await app.inject({
    method: 'POST',
    url: '/api/logout',
    headers: {cookie: `${REFRESH_COOKIE_NAME}=${rotated}`, authorization: `Bearer ${refreshedToken}`},
  });

  // Second sign-in with a recovery code.
  const verifyChallenge = (await login()).json<{challengeToken: string}>().challengeToken;
  const signedIn = await app.inject({
    method: 'POST',
    url: '/api/mfa/login/verify',
    payload: {challengeToken: verifyChallenge, recoveryCode: recoveryCodes[0]},
  });
  keep(verifyChallenge, signedIn.json<{access_token: string}>().access_token, refreshCookieOf(signedIn.headers['set-cookie']));
  expect(signedIn.statusCode).toBe(200);
  await app.close();

  // The file destination writes asynchronously; wait for the last request's line.
  let log = '';
  for (let i = 0; i < 50; i++) {
    log = existsSync(logFile) ? readFileSync(logFile, 'utf8') : '';
    if (log.includes('/api/mfa/login/verify') && log.includes('request completed')) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  expect(log.split('\n').length).toBeGreaterThan(10);
  expect(log).toContain('[Auth] signed in');
  for (const secret of secrets) {
    const pattern = new RegExp(`(?<![A-Za-z0-9_-])${secret.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}(?![A-Za-z0-9_-])`);
    expect(pattern.test(log), `a secret of ${secret.length} characters appears in the log`).toBe(false);
  }
});
