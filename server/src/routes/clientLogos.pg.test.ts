import {randomUUID} from 'node:crypto';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../db/pool.ts';
import {authTestConfig, createAccount, testApp, type TestAccount} from '../auth/authTestKit.ts';
import {CLIENT_ID_INVALID, CLIENT_LOGO_SIZE, CLIENT_LOGO_TYPE, CLIENT_NOT_FOUND, LOGO_MAX_BYTES} from './assets.ts';

// A tiny valid PNG header (an 8×8 image), padded to the size under test.
const pngOf = (size: number) => {
  const bytes = Buffer.alloc(size, 0);
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52, 0, 0, 0, 8, 0, 0, 0, 8]).copy(bytes);
  return bytes;
};
const GIF = Buffer.concat([Buffer.from('GIF89a'), Buffer.alloc(64, 3)]);

let sql: Sql;
let app: FastifyInstance;
let admin: TestAccount;
let token: string;
let foreignClient: string;

const bearer = (value: string) => ({authorization: `Bearer ${value}`});
function form(bytes: Buffer, name = 'logo.png') {
  const boundary = `----kelvanor${randomUUID()}`;
  const head = Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${name}"\r\nContent-Type: image/png\r\n\r\n`);
  return {payload: Buffer.concat([head, bytes, Buffer.from(`\r\n--${boundary}--\r\n`)]), contentType: `multipart/form-data; boundary=${boundary}`};
}
const upload = (clientId: string, bytes: Buffer, headers: Record<string, string> = bearer(token)) => {
  const body = form(bytes);
  return app.inject({
    method: 'POST',
    url: `/api/assets/client-logo/${clientId}`,
    headers: {...headers, 'content-type': body.contentType},
    payload: body.payload,
  });
};

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 4);
  app = await testApp(sql, authTestConfig(), false);
  admin = await createAccount(sql);
  const login = await app.inject({method: 'POST', url: '/api/login', payload: {username: admin.email, password: admin.password}});
  token = login.json<{access_token: string}>().access_token;
  const other = await createAccount(sql);
  foreignClient = `foreign-${randomUUID().slice(0, 8)}`;
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${foreignClient}, ${other.id}, 'Not yours')`;
});
afterAll(async () => {
  await app.close();
  await sql.end({timeout: 5});
});

describe('client logo upload', () => {
  it.each([
    ['no token', () => upload('c-new', pngOf(100), {}), 401, undefined],
    ['an id that is not an id', () => upload('..%2Fetc', pngOf(100)), 400, CLIENT_ID_INVALID],
    ["another company's client", () => upload(foreignClient, pngOf(100)), 404, CLIENT_NOT_FOUND],
    ['GIF bytes named .png', () => upload('c-gif', GIF), 415, CLIENT_LOGO_TYPE],
    ['5 MiB and one byte', () => upload('c-big', pngOf(LOGO_MAX_BYTES + 1)), 413, CLIENT_LOGO_SIZE],
  ] as const)('refuses %s', async (_name, send, status, detail) => {
    const response = await send();
    expect(response.statusCode, response.body).toBe(status);
    if (detail) expect(response.json<{detail: string}>().detail).toBe(detail);
  });

  it('stores 5 MiB for a client not yet saved, under a server-made name, readable by the company', async () => {
    const clientId = `c-${randomUUID().slice(0, 8)}`;
    const response = await upload(clientId, pngOf(LOGO_MAX_BYTES));
    expect(response.statusCode, response.body).toBe(200);
    const {logoUrl} = response.json<{logoUrl: string}>();
    expect(logoUrl).toMatch(new RegExp(`^/api/assets/${admin.companyId}/client-logo-[A-Za-z0-9_-]+\\.png$`));
    const read = await app.inject({method: 'GET', url: logoUrl, headers: bearer(token)});
    expect(read.statusCode).toBe(200);
    expect(read.rawPayload.length).toBe(LOGO_MAX_BYTES);
  });

  it('DELETE removes the files the row no longer names and keeps the one it names', async () => {
    const clientId = `c-${randomUUID().slice(0, 8)}`;
    const first = (await upload(clientId, pngOf(200))).json<{logoUrl: string}>().logoUrl;
    const second = (await upload(clientId, pngOf(300))).json<{logoUrl: string}>().logoUrl;
    await sql`INSERT INTO "client" ("id", "ownerId", "name", "logoUrl") VALUES (${clientId}, ${admin.id}, 'Acme', ${second})`;
    const removed = await app.inject({method: 'DELETE', url: `/api/assets/client-logo/${clientId}`, headers: bearer(token)});
    expect(removed.statusCode, removed.body).toBe(200);
    expect(removed.json()).toEqual({removed: 1});
    expect((await app.inject({method: 'GET', url: first, headers: bearer(token)})).statusCode).toBe(404);
    expect((await app.inject({method: 'GET', url: second, headers: bearer(token)})).statusCode).toBe(200);
    const refused = await app.inject({method: 'DELETE', url: `/api/assets/client-logo/${foreignClient}`, headers: bearer(token)});
    expect(refused.statusCode).toBe(404);
  });
});
