import {mkdtempSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../db/pool.ts';
import {authTestConfig, createAccount, testApp} from '../auth/authTestKit.ts';
import {UNKNOWN_HOST} from './hostCheck.ts';

const POLICY =
  "default-src 'self'; script-src 'self' 'sha256-abc='; connect-src 'self' http://127.0.0.1:8765 ws://127.0.0.1:8765; frame-src 'none'; object-src 'none'";

let sql: Sql;
let app: FastifyInstance;

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 4);
  const webDist = mkdtempSync(join(tmpdir(), 'kelvanor-page-'));
  writeFileSync(
    join(webDist, 'index.html'),
    `<!doctype html><html><head><meta http-equiv="Content-Security-Policy" content="${POLICY}" /><title>Kelvanor</title></head></html>`,
  );
  app = await testApp(
    sql,
    authTestConfig({
      webDist,
      webOrigin: 'https://app.example.com',
      corsOrigins: ['kelvanor://localhost', 'http://127.0.0.1:8000', 'https://office.example.org:8443'],
    }),
    false,
  );
});
afterAll(async () => {
  await app.close();
  await sql.end({timeout: 5});
});

describe('the host names the server answers to', () => {
  it.each([
    ['127.0.0.1:8000', 200],
    ['localhost:5173', 200],
    ['[::1]:8000', 200],
    ['app.example.com', 200],
    ['OFFICE.example.org:8443', 200],
    ['evil.example', 421],
    ['evil.example:8000', 421],
    ['127.0.0.1.evil.example', 421],
  ])('Host %s answers %i', async (host, status) => {
    const answer = await app.inject({method: 'GET', url: '/health', headers: {host}});
    expect(answer.statusCode).toBe(status);
    if (status === 421) expect(answer.json()).toEqual({detail: UNKNOWN_HOST});
  });

  it('refuses a sign-in from a page on a foreign name that resolves here, before it gets a cookie', async () => {
    const account = await createAccount(sql);
    const login = (host: string) =>
      app.inject({
        method: 'POST',
        url: '/api/login',
        headers: {host, origin: `http://${host}`},
        payload: {username: account.email, password: account.password},
      });
    const foreign = await login('evil.example');
    expect(foreign.statusCode).toBe(421);
    expect(foreign.headers['set-cookie']).toBeUndefined();
    expect((await login('127.0.0.1:8000')).statusCode).toBe(200);
  });
});

describe('the page', () => {
  it.each(['/', '/certificates/eicr/123'])('GET %s carries its own policy as a header, framing refused', async (url) => {
    const answer = await app.inject({method: 'GET', url});
    expect(answer.statusCode).toBe(200);
    expect(answer.headers['x-frame-options']).toBe('DENY');
    const header = String(answer.headers['content-security-policy']);
    const directives = new Map(header.split(';').map((part) => [part.trim().split(/\s+/)[0], part.trim()]));
    for (const directive of POLICY.split('; ')) expect(directives.get(directive.split(' ')[0])).toBe(directive);
    expect(directives.get('frame-ancestors')).toBe("frame-ancestors 'none'");
  });

  it('leaves the API answers without the page policy', async () => {
    const answer = await app.inject({method: 'GET', url: '/health'});
    expect(answer.headers['content-security-policy']).toBeUndefined();
  });
});
