import {randomUUID} from 'node:crypto';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../db/pool.ts';
import {authTestConfig, createAccount, refreshCookieOf, testApp, type TestAccount} from '../auth/authTestKit.ts';
import {hashPassword} from '../auth/passwords.ts';
import {LINK_INVALID} from '../auth/accountTokens.ts';
import {LIVE_SESSION_CACHE_MS} from '../auth/liveSessions.ts';
import {REFRESH_COOKIE_NAME} from '../auth/refreshCookie.ts';
import {ADMIN_ONLY, EMAIL_IN_USE, USER_NOT_FOUND} from '../accounts/member.ts';
import {CREATED_QUEUED, LAST_ADMIN, LAST_ADMIN_SUSPEND, OWN_ROLE} from './members.ts';
import {VERIFICATION_THROTTLED} from './signup.ts';
import {WRONG_PASSWORD} from './account.ts';
import {MFA_SETUP_REQUIRED} from './auth.ts';
import {zeroFor} from '../../test/zeroClient.ts';
import {namedQueries} from '../../../web/data/queries.ts';

let sql: Sql;
let app: FastifyInstance;

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 4);
  app = await testApp(sql, authTestConfig({maxActiveSessions: 2, webOrigin: 'http://app.example.test'}), false);
});
afterAll(async () => {
  await app.close();
  await sql.end({timeout: 5});
});

const uniqueEmail = (label: string) => `${label}-${randomUUID().slice(0, 8)}@example.test`;

async function signIn(email: string, password: string, userAgent = 'vitest') {
  const response = await app.inject({method: 'POST', url: '/api/login', headers: {'user-agent': userAgent}, payload: {username: email, password}});
  expect(response.statusCode, response.body).toBe(200);
  return {token: response.json<{access_token: string}>().access_token, cookie: refreshCookieOf(response.headers['set-cookie'])};
}

function call(method: 'GET' | 'POST' | 'PATCH' | 'DELETE', url: string, token: string | null, payload?: unknown) {
  return app.inject({
    method,
    url,
    headers: token ? {authorization: `Bearer ${token}`} : {},
    ...(payload === undefined ? {} : {payload: payload as object}),
  });
}

/** Adds a member to a company with a known password; verified unless said otherwise. */
async function addMember(companyId: string, role: string, options: {verified?: boolean; suspended?: boolean; name?: string} = {}) {
  const id = randomUUID();
  const email = uniqueEmail(role);
  const password = `pw-${randomUUID()}`;
  await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role", "emailVerified", "mfaEnabled")
            VALUES (${id}, ${options.name ?? `Member ${role}`}, ${email}, ${companyId}, ${role}, ${options.verified ?? true}, false)`;
  await sql`INSERT INTO kelvanor_private.credentials (user_id, password_hash, suspended)
            VALUES (${id}, ${await hashPassword(password)}, ${options.suspended ?? false})`;
  return {id, companyId, email, password};
}

async function latestMail(recipient: string, kind?: string) {
  const rows = await sql<{kind: string; subject: string; text: string; html: string; link: string}[]>`
    SELECT kind, subject, text, html, link FROM kelvanor_private.email_outbox
    WHERE lower(recipient) = ${recipient.toLowerCase()} AND (${kind ?? null}::text IS NULL OR kind = ${kind ?? null})
    ORDER BY id DESC LIMIT 1`;
  return rows[0];
}

const tokenOf = (link: string) => new URL(link).searchParams.get('token')!;

describe('who may call the member endpoints', () => {
  let admin: TestAccount;
  let adminToken: string;
  let employeeToken: string;
  let suspendedToken: string;
  let memberId: string;
  let foreignId: string;

  beforeAll(async () => {
    admin = await createAccount(sql);
    adminToken = (await signIn(admin.email, admin.password)).token;
    const employee = await addMember(admin.companyId, 'employee');
    employeeToken = (await signIn(employee.email, employee.password)).token;
    const suspended = await addMember(admin.companyId, 'admin');
    suspendedToken = (await signIn(suspended.email, suspended.password)).token;
    await sql`UPDATE kelvanor_private.credentials SET suspended = true WHERE user_id = ${suspended.id}`;
    memberId = (await addMember(admin.companyId, 'contractor')).id;
    const other = await createAccount(sql);
    foreignId = other.id;
  });

  const endpoints: [string, 'GET' | 'POST' | 'PATCH' | 'DELETE', (id: string) => string, unknown?][] = [
    ['create', 'POST', () => '/api/users/create', {name: 'N', email: 'n@example.test', password: 'password1', role: 'employee', position: ''}],
    ['edit', 'PATCH', (id) => `/api/users/${id}`, {name: 'Renamed', position: null, role: 'contractor'}],
    ['account', 'GET', (id) => `/api/users/${id}/account`],
    ['email change', 'POST', (id) => `/api/users/${id}/email-change`, {newEmail: 'moved@example.test'}],
    ['resend change', 'POST', (id) => `/api/users/${id}/email-change/resend`],
    ['cancel change', 'DELETE', (id) => `/api/users/${id}/email-change`],
    ['resend verification', 'POST', (id) => `/api/users/${id}/resend-verification`],
    ['password reset', 'POST', (id) => `/api/users/${id}/password-reset`],
    ['access', 'PATCH', (id) => `/api/users/${id}/access`, {isSuspended: true}],
    ['mfa reset', 'POST', (id) => `/api/users/${id}/mfa-reset`],
    ['delete preview', 'GET', (id) => `/api/users/${id}/delete-preview`],
    ['delete', 'DELETE', (id) => `/api/users/${id}`],
  ];

  it.each(endpoints)('%s: 401 without a token or for a suspended admin, 403 for a non-admin, 404 for another company', async (_name, method, path, body) => {
    expect((await call(method, path(memberId), null, body)).json()).toEqual({detail: 'Not authenticated'});
    expect((await call(method, path(memberId), suspendedToken, body)).statusCode).toBe(401);
    const employee = await call(method, path(memberId), employeeToken, body);
    expect([employee.statusCode, employee.json()]).toEqual([403, {detail: ADMIN_ONLY}]);
    if (!path('x').includes('x')) return; // create names no member
    const foreign = await call(method, path(foreignId), adminToken, body);
    expect([foreign.statusCode, foreign.json()]).toEqual([404, {detail: USER_NOT_FOUND}]);
    const unknown = await call(method, path('no-such-member'), adminToken, body);
    expect(unknown.statusCode).toBe(404);
  });

  it('own-account endpoints refuse a missing token, a suspended member and a signed-out session', async () => {
    const own: [string, 'GET' | 'POST' | 'DELETE', unknown?][] = [
      ['/api/change-password', 'POST', {current_password: 'x', new_password: 'longenough'}],
      ['/api/request-email-change', 'POST', {new_email: 'a@example.test', current_password: 'x'}],
      ['/api/mfa/status', 'GET'],
      ['/api/mfa/disable', 'POST', {code: '123456'}],
      ['/api/mfa/recovery-codes/regenerate', 'POST', {code: '123456'}],
      ['/api/sessions', 'GET'],
      ['/api/sessions/some-id', 'DELETE'],
      ['/api/assets/delete-signature', 'DELETE'],
      ['/api/assets/refresh-logo-url', 'GET'],
    ];
    const member = await addMember(admin.companyId, 'employee');
    const {token} = await signIn(member.email, member.password);
    await call('POST', '/api/logout', token);
    for (const [url, method, body] of own) {
      expect((await call(method, url, null, body)).statusCode, url).toBe(401);
      expect((await call(method, url, suspendedToken, body)).statusCode, url).toBe(401);
      expect((await call(method, url, token, body)).statusCode, url).toBe(401);
    }
  });
});

describe('sign-up and its verification link', () => {
  const signup = (overrides: Record<string, unknown> = {}) =>
    app.inject({
      method: 'POST',
      url: '/api/signup',
      payload: {
        email: uniqueEmail('Founder').toUpperCase(),
        name: 'Fay Founder',
        password: 'longpassword',
        company_name: 'Fay Electrical',
        acceptedTermsVersion: '2.0',
        ...overrides,
      },
    });

  it('creates company, admin, credentials and a mail in one go; the link signs in once', async () => {
    const email = uniqueEmail('founder');
    const response = await signup({email: `  ${email.toUpperCase()} `, position: 'Director', campaignAttribution: {utm_source: 'search'}});
    expect(response.statusCode, response.body).toBe(200);
    const {userId, companyId, verificationEmailSent} = response.json<{userId: string; companyId: string; verificationEmailSent: boolean}>();
    expect(verificationEmailSent).toBe(true);
    const [user] = await sql`SELECT "email", "role", "emailVerified", "hasCompletedOnboarding", "companyId", "position" FROM "user" WHERE "id" = ${userId}`;
    expect(user).toEqual({email, role: 'admin', emailVerified: false, hasCompletedOnboarding: false, companyId, position: 'Director'});
    const [company] = await sql`SELECT "companyName" FROM "company_profile" WHERE "id" = ${companyId}`;
    expect(company!.companyName).toBe('Fay Electrical');
    const [record] = await sql`SELECT terms_version, campaign FROM kelvanor_private.signup_records WHERE user_id = ${userId}`;
    expect(record).toEqual({terms_version: '2.0', campaign: {utm_source: 'search'}});

    const mail = (await latestMail(email, 'verify_email'))!;
    expect(mail.link.startsWith('http://app.example.test/verify-email?token=')).toBe(true);
    expect(mail.html).toContain('Verify Email Address');
    const [stored] = await sql`SELECT count(*)::int AS n FROM kelvanor_private.account_tokens WHERE token_hash = ${tokenOf(mail.link)}`;
    expect(stored!.n).toBe(0); // only the hash is kept

    const refusedLogin = await app.inject({method: 'POST', url: '/api/login', payload: {username: email, password: 'longpassword'}});
    expect(refusedLogin.statusCode).toBe(403);
    const verified = await app.inject({method: 'POST', url: `/api/verify-email?token=${encodeURIComponent(tokenOf(mail.link))}`});
    expect(verified.statusCode).toBe(200);
    expect(verified.json()).toHaveProperty('access_token');
    expect(refreshCookieOf(verified.headers['set-cookie'])).toBeTruthy();
    const again = await app.inject({method: 'POST', url: `/api/verify-email?token=${encodeURIComponent(tokenOf(mail.link))}`});
    expect([again.statusCode, again.json()]).toEqual([400, {detail: LINK_INVALID}]);
    expect((await signup({email})).json()).toEqual({detail: EMAIL_IN_USE});
  });

  it.each([
    ['a bad address', {email: 'not-an-address'}, 422],
    ['a blank name', {name: '   '}, 400],
    ['a blank company', {company_name: ''}, 400],
    ['another terms version', {acceptedTermsVersion: '1.0'}, 400],
    ['a short password', {password: 'seven77'}, 400],
    ['an oversized attribution', {firstPromoterReferral: {blob: 'x'.repeat(9000)}}, 400],
  ])('refuses %s and stores nothing', async (_label, overrides, status) => {
    const email = uniqueEmail('refused');
    const response = await signup({email, ...overrides});
    expect(response.statusCode).toBe(status);
    if (status === 422) expect(response.json<{detail: {loc: string[]}[]}>().detail[0]!.loc.at(-1)).toBe('email');
    const [row] = await sql`SELECT count(*)::int AS n FROM "user" WHERE lower("email") = ${email}`;
    expect(row!.n).toBe(0);
  });

  it('asks for sign-in instead of signing in when the company requires MFA', async () => {
    const email = uniqueEmail('mfa');
    const {companyId} = (await signup({email})).json<{companyId: string}>();
    await sql`UPDATE "company_profile" SET "requireMfa" = true WHERE "id" = ${companyId}`;
    const mail = (await latestMail(email, 'verify_email'))!;
    const verified = await app.inject({method: 'POST', url: `/api/verify-email?token=${tokenOf(mail.link)}`});
    expect(verified.json()).toEqual({requiresLogin: true});
    expect(verified.headers['set-cookie']).toBeUndefined();
  });

  it('refuses an expired link', async () => {
    const email = uniqueEmail('late');
    const {userId} = (await signup({email})).json<{userId: string}>();
    await sql`UPDATE kelvanor_private.account_tokens SET expires_at = now() - interval '1 second' WHERE user_id = ${userId}`;
    const mail = (await latestMail(email, 'verify_email'))!;
    const response = await app.inject({method: 'POST', url: `/api/verify-email?token=${tokenOf(mail.link)}`});
    expect([response.statusCode, response.json()]).toEqual([400, {detail: LINK_INVALID}]);
  });

  it('answers every resend alike and refuses the fourth in an hour', async () => {
    const email = uniqueEmail('resend');
    await signup({email});
    const unknown = uniqueEmail('nobody');
    for (const address of [email, unknown]) {
      for (let i = 0; i < 3; i++) {
        const response = await app.inject({method: 'POST', url: `/api/resend-verification?email=${encodeURIComponent(address)}`});
        expect(response.json()).toEqual({message: 'Check your inbox for a verification link.'});
      }
      const fourth = await app.inject({method: 'POST', url: `/api/resend-verification?email=${encodeURIComponent(address)}`});
      expect([fourth.statusCode, fourth.json()]).toEqual([429, {detail: VERIFICATION_THROTTLED}]);
    }
    const [mails] = await sql`SELECT count(*)::int AS n FROM kelvanor_private.email_outbox WHERE recipient IN (${email}, ${unknown})`;
    expect(mails!.n).toBe(4); // the sign-up mail and three resends, none to the unknown address
  });
});

describe('password reset and e-mail change', () => {
  it('resets with a one-hour link, ends every session, and mails only verified active accounts', async () => {
    const account = await createAccount(sql);
    const {cookie} = await signIn(account.email, account.password);
    const forgot = await app.inject({method: 'POST', url: '/api/forgot-password', payload: {email: account.email.toUpperCase()}});
    expect(forgot.statusCode).toBe(200);
    const mail = (await latestMail(account.email, 'reset_password'))!;
    expect(mail.link).toContain('/reset-password?token=');
    const short = await app.inject({method: 'POST', url: '/api/reset-password', payload: {token: tokenOf(mail.link), new_password: 'short'}});
    expect(short.statusCode).toBe(400);
    const reset = await app.inject({method: 'POST', url: '/api/reset-password', payload: {token: tokenOf(mail.link), new_password: 'a-new-password'}});
    expect(reset.statusCode, reset.body).toBe(200);
    const refreshed = await app.inject({method: 'POST', url: '/api/refresh', headers: {cookie: `${REFRESH_COOKIE_NAME}=${cookie}`}});
    expect(refreshed.statusCode).toBe(401);
    await signIn(account.email, 'a-new-password');
    const second = await app.inject({method: 'POST', url: '/api/reset-password', payload: {token: tokenOf(mail.link), new_password: 'another-one'}});
    expect(second.json()).toEqual({detail: LINK_INVALID});

    const unverified = await createAccount(sql, {emailVerified: false});
    const suspended = await createAccount(sql, {suspended: true});
    for (const other of [unverified, suspended]) {
      const answer = await app.inject({method: 'POST', url: '/api/forgot-password', payload: {email: other.email}});
      expect(answer.json()).toEqual(forgot.json());
      expect(await latestMail(other.email, 'reset_password')).toBeUndefined();
    }
  });

  it('moves the address only when the link is opened, and refuses an address taken meanwhile', async () => {
    const account = await createAccount(sql);
    const {token} = await signIn(account.email, account.password);
    const target = uniqueEmail('moved');
    const wrong = await call('POST', '/api/request-email-change', token, {new_email: target, current_password: 'wrong'});
    expect(wrong.json()).toEqual({detail: WRONG_PASSWORD});
    const same = await call('POST', '/api/request-email-change', token, {new_email: account.email, current_password: account.password});
    expect(same.statusCode).toBe(400);
    const asked = await call('POST', '/api/request-email-change', token, {new_email: target, current_password: account.password});
    expect(asked.statusCode, asked.body).toBe(200);
    const mail = (await latestMail(target, 'email_change'))!;
    const [before] = await sql`SELECT "email" FROM "user" WHERE "id" = ${account.id}`;
    expect(before!.email).toBe(account.email);
    const confirmed = await app.inject({method: 'POST', url: `/api/confirm-email-change?token=${tokenOf(mail.link)}`});
    expect(confirmed.statusCode).toBe(200);
    await signIn(target, account.password);

    const other = await createAccount(sql);
    const otherToken = (await signIn(other.email, other.password)).token;
    const contested = uniqueEmail('contested');
    await call('POST', '/api/request-email-change', otherToken, {new_email: contested, current_password: other.password});
    await addMemberWithEmail(contested);
    const late = await app.inject({method: 'POST', url: `/api/confirm-email-change?token=${tokenOf((await latestMail(contested, 'email_change'))!.link)}`});
    expect(late.statusCode).toBe(409);
  });
});

async function addMemberWithEmail(email: string) {
  const account = await createAccount(sql);
  await sql`UPDATE "user" SET "email" = ${email} WHERE "id" = ${account.id}`;
}

describe('sessions', () => {
  it('lists devices, keeps at most two, and revokes another but not the current one', async () => {
    const account = await createAccount(sql);
    const first = await signIn(account.email, account.password, 'Mozilla/5.0 (Windows NT 10.0)');
    const second = await signIn(account.email, account.password, 'Mozilla/5.0 (iPhone; Mobile)');
    const listed = (await call('GET', '/api/sessions', second.token)).json<{
      sessions: {id: string; userAgent: string; isCurrent: boolean}[];
      maxActiveSessions: number;
    }>();
    expect(listed.maxActiveSessions).toBe(2);
    expect(listed.sessions.map((s) => [s.userAgent, s.isCurrent])).toEqual([
      ['Mozilla/5.0 (iPhone; Mobile)', true],
      ['Mozilla/5.0 (Windows NT 10.0)', false],
    ]);
    const current = listed.sessions[0]!.id;
    expect((await call('DELETE', `/api/sessions/${current}`, second.token)).statusCode).toBe(400);
    const stranger = await createAccount(sql);
    const strangerToken = (await signIn(stranger.email, stranger.password)).token;
    expect((await call('DELETE', `/api/sessions/${listed.sessions[1]!.id}`, strangerToken)).statusCode).toBe(404);

    const third = await signIn(account.email, account.password, 'third');
    // The oldest session was ended by the third sign-in.
    await new Promise((resolve) => setTimeout(resolve, LIVE_SESSION_CACHE_MS + 100));
    expect((await call('GET', '/api/sessions', first.token)).statusCode).toBe(401);
    const afterThird = (await call('GET', '/api/sessions', third.token)).json<{sessions: {id: string}[]}>();
    expect(afterThird.sessions).toHaveLength(2);
    const revoked = await call('DELETE', `/api/sessions/${afterThird.sessions[1]!.id}`, third.token);
    expect(revoked.statusCode).toBe(200);
    expect((await call('GET', '/api/sessions', second.token)).statusCode).toBe(401);
  });

  it('refuses the refresh of a member without MFA once the company requires it', async () => {
    const account = await createAccount(sql);
    const {cookie} = await signIn(account.email, account.password);
    await sql`UPDATE "company_profile" SET "requireMfa" = true WHERE "id" = ${account.companyId}`;
    const refreshed = await app.inject({method: 'POST', url: '/api/refresh', headers: {cookie: `${REFRESH_COOKIE_NAME}=${cookie}`}});
    expect([refreshed.statusCode, refreshed.json()]).toEqual([403, {detail: MFA_SETUP_REQUIRED}]);
  });
});

describe('team management', () => {
  it('creates an unverified member who verifies by mail; refuses repeats and unknown roles', async () => {
    const admin = await createAccount(sql);
    const {token} = await signIn(admin.email, admin.password);
    const email = uniqueEmail('newbie');
    const body = {name: 'Nora New', email, password: 'password1', role: 'employee', position: ''};
    // No mail server here: the mail is queued, and the admin is handed the link it holds.
    const created = await call('POST', '/api/users/create', token, body);
    expect(created.json()).toMatchObject({email_sent: false, message: CREATED_QUEUED});
    const [row] = await sql`SELECT "companyId", "role", "emailVerified", "position" FROM "user" WHERE "email" = ${email}`;
    expect(row).toEqual({companyId: admin.companyId, role: 'employee', emailVerified: false, position: null});
    expect((await call('POST', '/api/users/create', token, body)).statusCode).toBe(409);
    expect((await call('POST', '/api/users/create', token, {...body, email: uniqueEmail('x'), role: 'owner'})).statusCode).toBe(400);
    expect((await call('POST', '/api/users/create', token, {...body, email: uniqueEmail('x'), password: 'short'})).statusCode).toBe(400);
    const mail = (await latestMail(email, 'verify_email'))!;
    expect(mail.text).toContain('Test Co');
    expect(created.json<{verification_link: string}>().verification_link).toBe(mail.link);
    expect(mail.link).toMatch(/^http:\/\/app\.example\.test\/verify-email\?token=/);
    const verified = await app.inject({
      method: 'POST',
      url: `/api/verify-email?token=${tokenOf(created.json<{verification_link: string}>().verification_link)}`,
    });
    expect(verified.json()).toHaveProperty('access_token');
    expect((await signIn(email, 'password1')).token).toBeTruthy();
  });

  it("keeps one administrator: no change of one's own role, no self-suspension, demoted tokens stop acting", async () => {
    const admin = await createAccount(sql);
    const {token} = await signIn(admin.email, admin.password);
    const own = await call('PATCH', `/api/users/${admin.id}`, token, {name: 'Me', position: null, role: 'employee'});
    expect([own.statusCode, own.json()]).toEqual([400, {detail: OWN_ROLE}]);
    expect((await call('PATCH', `/api/users/${admin.id}`, token, {name: 'Me Renamed', position: null, role: 'admin'})).statusCode).toBe(200);
    const second = await addMember(admin.companyId, 'admin');
    const secondToken = (await signIn(second.email, second.password)).token;
    expect((await call('PATCH', `/api/users/${second.id}`, token, {name: 'Second', position: 'QS', role: 'qs'})).json()).toEqual({
      id: second.id,
      name: 'Second',
      position: 'QS',
      role: 'qs',
    });
    // The demoted member's token, issued as admin, no longer acts at all until a refresh.
    expect((await call('GET', `/api/users/${admin.id}/account`, secondToken)).statusCode).toBe(401);
    const account = (await call('GET', `/api/users/${admin.id}/account`, token)).json<{suspensionBlockedReason: string}>();
    expect(account.suspensionBlockedReason).not.toBe('');
    const suspendSelf = await call('PATCH', `/api/users/${admin.id}/access`, token, {isSuspended: true});
    expect([suspendSelf.statusCode, suspendSelf.json()]).toEqual([409, {detail: account.suspensionBlockedReason}]);
    expect(LAST_ADMIN).toBe('A company must always have at least one administrator.');
  });

  it('suspends: sessions end, links die, sign-in is refused; reactivation restores sign-in only', async () => {
    const admin = await createAccount(sql);
    const {token} = await signIn(admin.email, admin.password);
    const member = await addMember(admin.companyId, 'employee');
    const session = await signIn(member.email, member.password);
    await app.inject({method: 'POST', url: '/api/forgot-password', payload: {email: member.email}});
    const resetLink = (await latestMail(member.email, 'reset_password'))!.link;
    const suspended = await call('PATCH', `/api/users/${member.id}/access`, token, {isSuspended: true});
    expect(suspended.statusCode).toBe(200);
    expect((await call('GET', '/api/mfa/status', session.token)).statusCode).toBe(401);
    const refresh = await app.inject({method: 'POST', url: '/api/refresh', headers: {cookie: `${REFRESH_COOKIE_NAME}=${session.cookie}`}});
    expect(refresh.statusCode).not.toBe(200);
    const login = await app.inject({method: 'POST', url: '/api/login', payload: {username: member.email, password: member.password}});
    expect(login.statusCode).toBe(403);
    for (const action of ['password-reset', 'resend-verification']) {
      expect((await call('POST', `/api/users/${member.id}/${action}`, token)).statusCode).toBe(409);
    }
    await call('PATCH', `/api/users/${member.id}/access`, token, {isSuspended: false});
    const reset = await app.inject({method: 'POST', url: '/api/reset-password', payload: {token: tokenOf(resetLink), new_password: 'whatever-long'}});
    expect(reset.json()).toEqual({detail: LINK_INVALID});
    await signIn(member.email, member.password);
  });

  it('member e-mail change: pending until opened, resend and cancel', async () => {
    const admin = await createAccount(sql);
    const {token} = await signIn(admin.email, admin.password);
    const member = await addMember(admin.companyId, 'employee');
    const target = uniqueEmail('pending');
    expect((await call('DELETE', `/api/users/${member.id}/email-change`, token)).statusCode).toBe(409);
    expect((await call('POST', `/api/users/${member.id}/email-change`, token, {newEmail: target})).statusCode).toBe(200);
    expect((await call('GET', `/api/users/${member.id}/account`, token)).json()).toMatchObject({email: member.email, pendingEmail: target, isSuspended: false});
    expect((await call('POST', `/api/users/${member.id}/email-change/resend`, token)).statusCode).toBe(200);
    expect((await call('DELETE', `/api/users/${member.id}/email-change`, token)).statusCode).toBe(200);
    expect((await call('GET', `/api/users/${member.id}/account`, token)).json()).toMatchObject({pendingEmail: ''});
    const cancelled = await app.inject({method: 'POST', url: `/api/confirm-email-change?token=${tokenOf((await latestMail(target))!.link)}`});
    expect(cancelled.json()).toEqual({detail: LINK_INVALID});
  });

  it('deletes with exactly the preview: reports move to the admin, assignments clear, links go', async () => {
    const admin = await createAccount(sql);
    const {token} = await signIn(admin.email, admin.password);
    const member = await addMember(admin.companyId, 'employee', {name: 'Leaving Member'});
    const other = await createAccount(sql);
    const now = new Date().toISOString();
    const clientId = randomUUID();
    await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${clientId}, ${member.id}, 'Client')`;
    for (const [creator, assignee, company] of [
      [member.id, member.id, admin.companyId],
      [admin.id, member.id, admin.companyId],
      [member.id, null, admin.companyId],
      [member.id, member.id, other.companyId],
    ] as const) {
      await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt")
                VALUES (${randomUUID()}, ${creator}, ${assignee}, ${clientId}, ${company}, ${now})`;
    }
    await sql`INSERT INTO "minor_works_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt")
              VALUES (${randomUUID()}, ${admin.id}, ${member.id}, ${clientId}, ${admin.companyId}, ${now})`;
    await signIn(member.email, member.password);
    await app.inject({method: 'POST', url: '/api/forgot-password', payload: {email: member.email}});

    const preview = (await call('GET', `/api/users/${member.id}/delete-preview`, token)).json<{
      replacementUserName: string;
      userName: string;
      impact: Record<string, Record<string, number>>;
    }>();
    expect(preview.userName).toBe('Leaving Member');
    expect(preview.replacementUserName).toBe('Test Member');
    const nonZero = (map: Record<string, number>) => Object.fromEntries(Object.entries(map).filter(([, n]) => n > 0));
    expect(nonZero(preview.impact.transfer!)).toEqual({eicrReportsCreated: 2, clientsOwned: 1});
    expect(nonZero(preview.impact.unassign!)).toEqual({eicrReportsAssigned: 2, minorWorksReportsAssigned: 1});
    expect(nonZero(preview.impact.delete!)).toEqual({refreshTokens: 1, passwordResetTokens: 1});

    const deleted = await call('DELETE', `/api/users/${member.id}`, token);
    expect(deleted.statusCode, deleted.body).toBe(200);
    expect(deleted.json<{impact: unknown}>().impact).toEqual(preview.impact);
    const reports =
      await sql`SELECT "creatorId", "assigneeId", "companyId" FROM "eicr_reports" WHERE "clientId" = ${clientId} ORDER BY "companyId" = ${admin.companyId}`;
    // The other company's row (a made-up clash of ids) is untouched.
    expect(reports.filter((r) => r.companyId === admin.companyId).every((r) => r.creatorId === admin.id && r.assigneeId === null)).toBe(true);
    expect(reports.filter((r) => r.companyId !== admin.companyId)).toEqual([{creatorId: member.id, assigneeId: member.id, companyId: other.companyId}]);
    const [gone] = await sql`SELECT count(*)::int AS n FROM "user" WHERE "id" = ${member.id}`;
    expect(gone!.n).toBe(0);
    expect((await call('DELETE', `/api/users/${admin.id}`, token)).statusCode).toBe(400);
  });
});

describe('two administrators acting on each other at once', () => {
  type Move = {method: 'PATCH' | 'DELETE'; url: (id: string) => string; payload?: unknown; refusal: string};
  const suspend: Move = {method: 'PATCH', url: (id) => `/api/users/${id}/access`, payload: {isSuspended: true}, refusal: LAST_ADMIN_SUSPEND};
  const demote: Move = {method: 'PATCH', url: (id) => `/api/users/${id}`, payload: {name: 'Demoted', position: null, role: 'employee'}, refusal: LAST_ADMIN};
  const remove: Move = {method: 'DELETE', url: (id) => `/api/users/${id}`, refusal: LAST_ADMIN};

  const activeAdmins = async (companyId: string) => {
    const [row] = await sql<{n: number}[]>`
      SELECT count(*)::int AS n FROM "user" u LEFT JOIN kelvanor_private.credentials cr ON cr.user_id = u."id"
      WHERE u."companyId" = ${companyId} AND u."role" = 'admin' AND NOT coalesce(cr.suspended, false)`;
    return row!.n;
  };

  it.each([
    ['suspend + suspend', suspend],
    ['demote + suspend', demote],
    ['delete + suspend', remove],
  ])(
    '%s: one wins, the other is refused, an active admin is left, ten times out of ten',
    async (_label, first) => {
      for (let round = 0; round < 10; round++) {
        const a = await createAccount(sql);
        const b = await addMember(a.companyId, 'admin');
        const [tokenA, tokenB] = [(await signIn(a.email, a.password)).token, (await signIn(b.email, b.password)).token];
        const answers = await Promise.all([
          call(first.method, first.url(b.id), tokenA, first.payload),
          call(suspend.method, suspend.url(a.id), tokenB, suspend.payload),
        ]);
        expect(await activeAdmins(a.companyId), `round ${round}`).toBe(1);
        expect(
          answers.filter((answer) => answer.statusCode === 200),
          `round ${round}`,
        ).toHaveLength(1);
        const loser = answers.findIndex((answer) => answer.statusCode !== 200);
        const refusal = answers[loser]!;
        // The loser is told why; a loser whose own rights went first may already be turned away at sign-in.
        if (refusal.statusCode === 409) expect(refusal.json()).toEqual({detail: [first, suspend][loser]!.refusal});
        else expect([401, 403], `round ${round}: ${refusal.body}`).toContain(refusal.statusCode);
      }
    },
    120_000,
  );
});

describe('changes made through the account API reach synced clients', () => {
  it('a rename with a role change and a verification arrive at a Zero client through zero-cache', async () => {
    const admin = await createAccount(sql);
    const {token} = await signIn(admin.email, admin.password);
    const member = await addMember(admin.companyId, 'employee', {verified: false});
    const zero = await zeroFor({id: admin.id, name: 'Test Member', role: 'admin', companyId: admin.companyId});
    try {
      const read = async () =>
        (await zero.run(namedQueries.user_5a30b2fd({p0: member.id}), {type: 'complete'})) as
          {role?: string; name?: string; emailVerified?: boolean} | undefined;
      await expect.poll(async () => (await read())?.role, {timeout: 20_000}).toBe('employee');
      await call('PATCH', `/api/users/${member.id}`, token, {name: 'Renamed Member', position: 'QS', role: 'qs'});
      await expect.poll(async () => (await read())?.role, {timeout: 20_000}).toBe('qs');
      expect((await read())?.name).toBe('Renamed Member');
      await call('POST', `/api/users/${member.id}/resend-verification`, token);
      const link = (await latestMail(member.email, 'verify_email'))!.link;
      await app.inject({method: 'POST', url: `/api/verify-email?token=${tokenOf(link)}`});
      await expect.poll(async () => (await read())?.emailVerified, {timeout: 20_000}).toBe(true);
    } finally {
      await zero.close();
    }
  });
});
