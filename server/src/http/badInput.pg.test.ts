import {request as httpRequest} from 'node:http';
import type {AddressInfo} from 'node:net';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {buildApp} from '../app.ts';
import {testConfig, testPool} from '../../test/db.ts';
import {fixtureIds, seedFixture, tokenFor} from '../../test/syncFixture.ts';
import {SYNC_ISSUES_BODY_LIMIT} from '../routes/reportRecovery.ts';
import {SIGNATURE_MAX_BYTES} from '../routes/assets.ts';

const sql = testPool();
const f = fixtureIds(`bad${Date.now().toString(36)}`);
const {members: m} = f;
let app: FastifyInstance;
let port: number;
let admin: string;

interface Route {
  method: string;
  path: string;
  /** Checks the bearer before its body (a route for callers who have none yet does not). */
  bearerFirst: boolean;
}
const BODY_METHODS = new Set(['POST', 'PUT', 'PATCH', 'DELETE']);
const SYNC_ENDPOINTS = new Set(['/api/zero/query', '/api/zero/push']);
let routes: Route[] = [];

/** Every route the server answers, with its request hooks, read from its own route tree. */
function routeTable(target: FastifyInstance): Route[] {
  const found: Route[] = [];
  // Each line names a path below its parent's, indented four columns a level.
  const prefixes: string[] = [''];
  let last: Route[] = [];
  for (const line of target.printRoutes({commonPrefix: false, includeHooks: true}).split('\n')) {
    const route = /^([│├└─ ]*)(\S+) \(([^)]+)\)$/.exec(line);
    if (route) {
      const depth = route[1]!.length / 4;
      const parent = prefixes[depth - 1]!;
      // A wildcard below a path is printed without its slash.
      const path = route[2]!.startsWith('/') || parent === '' ? parent + route[2]! : `${parent}/${route[2]!}`;
      prefixes[depth] = path;
      last = route[3]!
        .split(',')
        .map((method) => method.trim())
        .filter((method) => method !== 'HEAD' && method !== 'OPTIONS')
        .map((method) => ({method, path, bearerFirst: false}));
      found.push(...last);
    } else if (line.includes('(onRequest)')) {
      for (const r of last) r.bearerFirst = line.includes('bearerBeforeBodyCheck()');
    }
  }
  return found;
}

/** The route's address with each parameter (and a wildcard) filled in. */
const filled = (path: string, value: string) => path.replace(/:[A-Za-z]+/g, value).replace(/\*$/, value);

beforeAll(async () => {
  await seedFixture(sql, f);
  app = await buildApp({config: testConfig({logLevel: 'silent'}), sql, logger: false});
  await app.listen({port: 0, host: '127.0.0.1'});
  port = (app.server.address() as AddressInfo).port;
  admin = await tokenFor(inject('jwtSecret'), m.admin!);
  routes = routeTable(app);
});

afterAll(async () => {
  app?.server.closeAllConnections();
  await app?.close();
  await sql.end({timeout: 2});
});

/**
 * Sends the head and a first piece of a body that is never finished, and
 * resolves with the answer: only a server that answers before reading the
 * rest can answer at all.
 */
function unfinishedBody(method: string, path: string, declaredLength: number, headers: Record<string, string> = {}) {
  return new Promise<{status: number; sent: number}>((resolve, reject) => {
    const piece = Buffer.alloc(Math.min(64 * 1024, declaredLength - 1), 0x20);
    const req = httpRequest({
      host: '127.0.0.1',
      port,
      method,
      path,
      headers: {'content-type': 'application/json', 'content-length': declaredLength, ...headers},
    });
    req.on('response', (res) => {
      res.resume();
      resolve({status: res.statusCode!, sent: piece.length});
      req.destroy();
    });
    req.on('error', (error) => (req.destroyed ? undefined : reject(error)));
    req.write(piece);
  });
}

describe('bodies are refused before they are read', () => {
  it('answers the large uploads without a token with 401 while their bodies are still arriving', async () => {
    for (const [method, path, limit] of [
      ['PUT', `/api/report-recovery/sync-issues/${'a'.repeat(64)}`, SYNC_ISSUES_BODY_LIMIT],
      ['POST', '/api/certificates/email', 21 * 1024 * 1024],
      ['POST', '/api/assets/upload-signature', SIGNATURE_MAX_BYTES],
    ] as const) {
      // Declared within the route's limit: only the missing token can refuse it.
      expect(await unfinishedBody(method, path, limit - 1024), path).toEqual({status: 401, sent: 64 * 1024});
    }
  }, 20_000);

  it('answers every body route without a token before reading its body: 401, or 413 past a public route’s limit', async () => {
    const body = routes.filter((r) => BODY_METHODS.has(r.method));
    expect(body.length).toBeGreaterThan(40);
    expect(body).toContainEqual({method: 'POST', path: '/api/certificates/email/:attemptId/resend', bearerFirst: true});
    const wrong: string[] = [];
    for (const route of body) {
      // A bearer route must answer from a small unfinished body; a public one from
      // a declared length past its limit, before any of it is read.
      const {status} = await unfinishedBody(route.method, filled(route.path, 'x'), route.bearerFirst ? 4000 : 80 * 1024 * 1024);
      if (route.bearerFirst ? status !== 401 : status < 400 || status >= 500) wrong.push(`${route.method} ${route.path} -> ${status}`);
    }
    expect(wrong).toEqual([]);
    // Only these take a body from a caller without a bearer token: sign-in and its second
    // factor, the refresh cookie, account links, the logo's upload address, analytics,
    // and the feedback page, whose signed link is its only authority.
    expect([...new Set(body.filter((r) => !r.bearerFirst).map((r) => r.path))].sort()).toEqual([
      '/api/assets/upload/:token',
      '/api/confirm-email-change',
      '/api/forgot-password',
      '/api/login',
      '/api/logout',
      '/api/mfa/login/verify',
      '/api/mfa/setup/begin',
      '/api/mfa/setup/confirm',
      '/api/public/submit-feedback',
      '/api/refresh',
      '/api/resend-verification',
      '/api/reset-password',
      '/api/signup',
      '/api/verify-email',
      '/app-data',
      '/app-data/*',
    ]);
  }, 30_000);
});

describe('bad input over every route', () => {
  const send = (method: string, url: string, payload?: string, contentType = 'application/json') =>
    app.inject({
      method: method as 'GET',
      url,
      headers: {authorization: `Bearer ${admin}`, ...(payload === undefined ? {} : {'content-type': contentType})},
      ...(payload === undefined ? {} : {payload}),
    });

  it('answers a NUL in a path or query value with 422 before the database, on every route', async () => {
    const failures: string[] = [];
    for (const route of routes) {
      const cases: [string, string][] = [['query', `${filled(route.path, 'x')}?email=a%00b&id=a%00b&client_id=a%00b&token=a%00b`]];
      if (/[:*]/.test(route.path)) cases.push(['path', filled(route.path, 'a%00b')]);
      for (const [where, url] of cases) {
        const answer = await send(route.method, url, BODY_METHODS.has(route.method) ? '{}' : undefined);
        if (answer.statusCode !== 422 || answer.json<{detail: {loc: string[]}[]}>().detail[0]!.loc[0] !== where) {
          failures.push(`${route.method} ${url} -> ${answer.statusCode}`);
        }
      }
    }
    expect(failures).toEqual([]);
  });

  it('answers NUL in a body, a wrong content type and malformed JSON with a 4xx on every body route, never a 500', async () => {
    const failures: string[] = [];
    for (const route of routes.filter((r) => BODY_METHODS.has(r.method))) {
      const url = filled(route.path, 'x');
      for (const [name, payload, type] of [
        ['nul', '{"email":"a\\u0000b","name":"n\\u0000"}', 'application/json'],
        ['content type', '<email>a</email>', 'application/xml'],
        ['malformed', '{"email": "a",', 'application/json'],
      ] as const) {
        const answer = await send(route.method, url, payload, type);
        // The sync endpoints answer a call they refuse inside a 200, as zero-cache expects.
        const refused = answer.statusCode >= 400 || (SYNC_ENDPOINTS.has(route.path) && answer.statusCode === 200 && /error/i.test(answer.body));
        if (!refused || answer.statusCode >= 500) failures.push(`${name}: ${route.method} ${url} -> ${answer.statusCode}`);
      }
    }
    expect(failures).toEqual([]);
  });

  it('names server ids as UUIDs and still reaches members whose ids are not', async () => {
    for (const url of ['/api/sessions/not-a-uuid', `/api/certificates/email/not-a-uuid/resend`, '/api/certificates/email/not-a-uuid/acknowledge-failure']) {
      const answer = await send(url.startsWith('/api/sessions') ? 'DELETE' : 'POST', url, '{}');
      expect(answer.statusCode, url).toBe(422);
      expect(answer.json(), url).toMatchObject({detail: [{loc: ['path', url.startsWith('/api/sessions') ? 'id' : 'attemptId']}]});
    }
    // Members made elsewhere keep their own ids: the admin's routes still find them.
    expect(m.employee!.id).not.toMatch(/^[0-9a-f-]{36}$/);
    const account = await send('GET', `/api/users/${encodeURIComponent(m.employee!.id)}/account`);
    expect(account.statusCode).toBe(200);
  });
});
