import {randomUUID} from 'node:crypto';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../db/pool.ts';
import {authTestConfig, createAccount, testApp} from '../auth/authTestKit.ts';
import {LINK_INVALID} from '../auth/accountTokens.ts';
import {EMAIL_IN_USE} from '../accounts/member.ts';
import {RESET_REQUESTED, SIGNUPS_THROTTLED, TERMS_VERSION, VERIFICATION_SENT, VERIFICATION_THROTTLED} from './signup.ts';

let sql: Sql;
let app: FastifyInstance;
const LIMITS = {accountMailsPerAddressHour: 3, accountMailsPerSourceHour: 4, signupsPerSourceHour: 3};

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 4);
  app = await testApp(sql, authTestConfig({limits: LIMITS}), false);
});
afterAll(async () => {
  await app.close();
  await sql.end({timeout: 5});
});

/** A source address of its own per test, so counts of one test never reach another. */
const newSource = () => `10.${Math.floor(Math.random() * 250)}.${Math.floor(Math.random() * 250)}.${Math.floor(Math.random() * 250) + 1}`;
const uniqueEmail = (label: string) => `${label}-${randomUUID().slice(0, 8)}@example.test`;
const tokenOf = (link: string) => new URL(link).searchParams.get('token')!;

async function mailsTo(recipient: string, kind: string) {
  return sql<{link: string}[]>`
    SELECT link FROM kelvanor_private.email_outbox WHERE lower(recipient) = ${recipient.toLowerCase()} AND kind = ${kind} ORDER BY id`;
}

const forgot = (email: string, source: string) => app.inject({method: 'POST', url: '/api/forgot-password', payload: {email}, remoteAddress: source});
const resend = (email: string, source: string) =>
  app.inject({method: 'POST', url: `/api/resend-verification?email=${encodeURIComponent(email)}`, remoteAddress: source});
const reset = (token: string, password: string) =>
  app.inject({method: 'POST', url: '/api/reset-password', payload: {token, new_password: password}, remoteAddress: newSource()});

describe('open reset links end with the password', () => {
  it('a reset through one link voids the others', async () => {
    const account = await createAccount(sql);
    const source = newSource();
    for (let i = 0; i < 2; i++) expect((await forgot(account.email, source)).statusCode).toBe(200);
    const [first, second] = (await mailsTo(account.email, 'reset_password')).map((mail) => tokenOf(mail.link));
    expect((await reset(first!, 'first-new-password')).statusCode).toBe(200);
    expect((await reset(second!, 'second-new-password')).json()).toEqual({detail: LINK_INVALID});
  });

  it('a password change voids every open link', async () => {
    const account = await createAccount(sql);
    expect((await forgot(account.email, newSource())).statusCode).toBe(200);
    const [mail] = await mailsTo(account.email, 'reset_password');
    const login = await app.inject({method: 'POST', url: '/api/login', payload: {username: account.email, password: account.password}});
    const {access_token: token} = login.json<{access_token: string}>();
    const change = await app.inject({
      method: 'POST',
      url: '/api/change-password',
      headers: {authorization: `Bearer ${token}`},
      payload: {current_password: account.password, new_password: 'changed-password'},
    });
    expect(change.statusCode, change.body).toBe(200);
    expect((await reset(tokenOf(mail!.link), 'attacker-password')).json()).toEqual({detail: LINK_INVALID});
  });
});

describe('account mails are limited per address and per source, alike for known and unknown addresses', () => {
  // forgot-password keeps its one answer and sends nothing more; resend-verification answers 429 as it always has.
  const routes = [
    {route: 'forgot-password', call: forgot, kind: 'reset_password', verified: true, limited: {status: 200, body: {message: RESET_REQUESTED}}},
    {
      route: 'resend-verification',
      call: resend,
      kind: 'verify_email',
      verified: false,
      limited: {status: 429, body: {detail: VERIFICATION_THROTTLED}},
    },
  ];

  it.each(routes)('$route: per address, from any source', async ({call, kind, verified, limited}) => {
    const account = await createAccount(sql, {emailVerified: verified});
    const unknown = uniqueEmail('nobody');
    const answers: {email: string; status: number; body: unknown}[] = [];
    for (const email of [account.email, unknown]) {
      // Each request from a source of its own: only the address is counted.
      for (let i = 0; i < LIMITS.accountMailsPerAddressHour + 2; i++) {
        const answer = await call(email, newSource());
        answers.push({email, status: answer.statusCode, body: answer.json<unknown>()});
      }
    }
    const expectFor = (email: string) => answers.filter((a) => a.email === email).map(({status, body}) => ({status, body}));
    // Known and unknown addresses cannot be told apart by the answers.
    expect(expectFor(account.email)).toEqual(expectFor(unknown));
    expect(expectFor(account.email).slice(LIMITS.accountMailsPerAddressHour)).toEqual([limited, limited]);
    expect(await mailsTo(account.email, kind)).toHaveLength(LIMITS.accountMailsPerAddressHour);
  });

  it.each(routes)('$route: per source, over any addresses', async ({call, kind, verified, limited}) => {
    const source = newSource();
    for (let i = 0; i < LIMITS.accountMailsPerSourceHour; i++) expect((await call(uniqueEmail('spray'), source)).statusCode).toBe(200);
    const account = await createAccount(sql, {emailVerified: verified});
    const known = await call(account.email, source);
    const unknown = await call(uniqueEmail('spray'), source);
    for (const answer of [known, unknown]) expect({status: answer.statusCode, body: answer.json<unknown>()}).toEqual(limited);
    expect(await mailsTo(account.email, kind)).toHaveLength(0);
    // Another source still gets its mail.
    expect((await call(account.email, newSource())).json()).toEqual(limited.status === 200 ? limited.body : {message: VERIFICATION_SENT});
    expect(await mailsTo(account.email, kind)).toHaveLength(1);
  });
});

describe('sign-up', () => {
  const signup = (email: string, source: string) =>
    app.inject({
      method: 'POST',
      url: '/api/signup',
      remoteAddress: source,
      payload: {email, name: 'Sam Signup', password: 'a-long-password', company_name: 'Signup Sparks', acceptedTermsVersion: TERMS_VERSION},
    });

  it('is limited per source address and keeps its answer for a taken address', async () => {
    const source = newSource();
    const taken = uniqueEmail('taken');
    expect((await signup(taken, source)).statusCode).toBe(200);
    const again = await signup(taken, source);
    expect({status: again.statusCode, body: again.json<unknown>()}).toEqual({status: 409, body: {detail: EMAIL_IN_USE}});
    expect((await signup(uniqueEmail('third'), source)).statusCode).toBe(200);
    const over = await signup(uniqueEmail('fourth'), source);
    expect({status: over.statusCode, body: over.json<unknown>()}).toEqual({status: 429, body: {detail: SIGNUPS_THROTTLED}});
    expect((await signup(uniqueEmail('elsewhere'), newSource())).statusCode).toBe(200);
  });
});
