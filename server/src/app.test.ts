import {afterAll, beforeAll, describe, expect, it} from 'vitest';
import type {FastifyInstance} from 'fastify';
import {buildApp} from './app.ts';
import {baseTestConfig} from '../test/db.ts';
import type {Sql} from './db/pool.ts';
import {ApiError} from './http/errors.ts';

const config = baseTestConfig();

// A database that is down: every query rejects.
const downSql = (() => Promise.reject(new Error('connect ECONNREFUSED'))) as unknown as Sql;

describe('API server', () => {
  let app: FastifyInstance;
  beforeAll(async () => {
    app = await buildApp({config, sql: downSql, logger: false});
    app.get('/api/test/fail', async () => {
      throw new Error('secret internal detail at /srv/db.ts:12');
    });
    app.get('/api/test/refuse', async () => {
      throw new ApiError(409, 'Already taken', {code: 'taken', retryable: false});
    });
    // Like the sign-in form: parsed without a bearer.
    app.post('/api/test/json', {config: {publicBody: true}}, async (request) => request.body);
    await app.ready();
  });
  afterAll(() => app.close());

  it.each([
    ['kelvanor://localhost', 'kelvanor://localhost'],
    ['http://127.0.0.1:8000', 'http://127.0.0.1:8000'],
    ['https://evil.example', undefined],
  ])('answers a preflight from %s with the exact origin only when admitted', async (origin, allowed) => {
    const res = await app.inject({
      method: 'OPTIONS',
      url: '/api/test/json',
      headers: {origin, 'access-control-request-method': 'POST', 'access-control-request-headers': 'authorization,content-type'},
    });
    expect(res.headers['access-control-allow-origin']).toBe(allowed);
    if (allowed) {
      expect(res.headers['access-control-allow-credentials']).toBe('true');
      expect(String(res.headers['access-control-allow-headers'])).toMatch(/Authorization/);
      expect(String(res.headers['access-control-allow-headers'])).toMatch(/Content-Type/);
    }
  });

  it('exposes Content-Disposition to admitted origins', async () => {
    const res = await app.inject({method: 'GET', url: '/version.json', headers: {origin: 'kelvanor://localhost'}});
    expect(res.headers['access-control-expose-headers']).toBe('Content-Disposition');
  });

  it('hides internal faults behind a bare 500', async () => {
    const res = await app.inject({method: 'GET', url: '/api/test/fail'});
    expect(res.statusCode).toBe(500);
    expect(res.json()).toEqual({detail: 'Internal server error'});
    expect(res.body).not.toMatch(/secret|db\.ts|stack/);
  });

  it.each([
    ['an application refusal', {method: 'GET', url: '/api/test/refuse'}, 409, {detail: 'Already taken', code: 'taken', retryable: false}],
    ['unknown paths', {method: 'GET', url: '/api/nothing-here'}, 404, {detail: 'Not Found'}],
  ] as const)('answers %s as JSON detail', async (_name, request, status, body) => {
    const res = await app.inject(request);
    expect(res.statusCode).toBe(status);
    expect(res.json()).toEqual(body);
  });

  it('answers malformed JSON with a 4xx detail and no stack', async () => {
    const res = await app.inject({
      method: 'POST',
      url: '/api/test/json',
      headers: {'content-type': 'application/json'},
      payload: '{"broken":',
    });
    expect(res.statusCode).toBe(400);
    expect(typeof res.json().detail).toBe('string');
    expect(res.body).not.toMatch(/at .*\.js:\d+/);
  });

  it('parses form posts', async () => {
    const res = await app.inject({
      method: 'POST',
      url: '/api/test/json',
      headers: {'content-type': 'application/x-www-form-urlencoded'},
      payload: 'username=a%40b.c&password=x+y',
    });
    expect(res.json()).toEqual({username: 'a@b.c', password: 'x y'});
  });

  it('reports the database as unavailable on /health when it is down', async () => {
    const res = await app.inject({method: 'GET', url: '/health'});
    expect(res.statusCode).toBe(503);
    expect(res.headers['cache-control']).toBe('no-store');
  });

  it('serves the product version', async () => {
    const res = await app.inject({method: 'GET', url: '/version.json'});
    expect(res.json()).toEqual({version: expect.stringMatching(/^\d+\.\d+\.\d+$/)});
  });

  it('refuses the sync endpoints without a valid token', async () => {
    for (const url of ['/api/zero/query', '/api/zero/push']) {
      const res = await app.inject({method: 'POST', url, payload: []});
      expect(res.statusCode).toBe(401);
    }
  });
});
