import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {authTestConfig, createAccount, formBody, testApp} from '../auth/authTestKit.ts';
import {createPool, type Sql} from '../db/pool.ts';

let sql: Sql;
let app: FastifyInstance;

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 2);
  app = await testApp(sql, authTestConfig(), false);
});
afterAll(async () => {
  await app.close();
  await sql.end({timeout: 5});
});

async function signIn(email: string, password: string): Promise<string> {
  const response = await app.inject({
    method: 'POST',
    url: '/api/login',
    headers: {'content-type': 'application/x-www-form-urlencoded'},
    payload: formBody({username: email, password}),
  });
  expect(response.statusCode).toBe(200);
  return (response.json() as {access_token: string}).access_token;
}

const session = (token?: string) => app.inject({method: 'GET', url: '/api/onboarding/session', headers: token ? {authorization: `Bearer ${token}`} : {}});

describe('GET /api/onboarding/session', () => {
  it('tells a signed-in member there is no onboarding to do', async () => {
    const account = await createAccount(sql);
    const response = await session(await signIn(account.email, account.password));
    expect(response.statusCode).toBe(200);
    expect(response.json()).toEqual({eligible: false, session: null, companyDetails: null, needsWorkspaceSetup: false});
  });

  it('refuses a missing or forged token, and a member whose role changed since the token', async () => {
    for (const token of [undefined, 'not-a-token']) {
      const response = await session(token);
      expect(response.statusCode).toBe(401);
      expect(response.json()).toEqual({detail: 'Not authenticated'});
    }
    const account = await createAccount(sql);
    const token = await signIn(account.email, account.password);
    await sql`UPDATE "user" SET "role" = 'employee' WHERE "id" = ${account.id}`;
    expect((await session(token)).statusCode).toBe(401);
  });
});
