import {mkdtempSync, readFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import type {FastifyInstance} from 'fastify';
import {jwtVerify} from 'jose';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import type {} from '../../test/pg-global-setup.ts';
import {buildApp} from '../app.ts';
import {testConfig, testPool} from '../../test/db.ts';
import {fixtureIds, seedFixture, tokenFor} from '../../test/syncFixture.ts';
import {ALREADY_APPLIED, EMAIL_INVALID, EMAIL_REQUIRED, NAMES_REQUIRED} from './partners.ts';
import {FEATURE_REQUESTS_OFF} from './featureRequests.ts';

const sql = testPool();
const f = fixtureIds(`partner${Date.now().toString(36)}`);
const m = f.members;
const SSO_KEY = 'board-shared-key-that-must-never-be-logged';
const logFile = join(mkdtempSync(join(tmpdir(), 'partners-log-')), 'api.log');
let app: FastifyInstance;
let quiet: FastifyInstance;
const tokens = new Map<string, string>();

beforeAll(async () => {
  await seedFixture(sql, f);
  app = await buildApp({config: testConfig({featureRequestSsoKey: SSO_KEY, logLevel: 'trace', logFile}), sql});
  quiet = await buildApp({config: testConfig({partnerPromptEnabled: false}), sql, logger: false});
  for (const [key, member] of Object.entries(m)) tokens.set(key, await tokenFor(inject('jwtSecret'), member));
});
afterAll(async () => {
  await app?.close();
  await quiet?.close();
  await sql.end({timeout: 2});
});

const call = (method: 'GET' | 'POST', url: string, who: string, payload?: object, target = app) =>
  target.inject({method, url, payload, headers: {authorization: `Bearer ${tokens.get(who)}`}});
const status = (who: string, target = app) => call('GET', '/api/partners/applications/me/status', who, undefined, target);
const GOOD = {businessName: '  Sparks Media ', contactName: 'Ada', email: ' Ada@Example.TEST ', audienceSize: '   ', strategy: 'Newsletter'};

describe('partner applications', () => {
  it('invites a member until they apply, keeps one application, and a second is a conflict', async () => {
    expect((await status('employee')).json()).toEqual({showPrompt: true, dismissed: false, applicationId: null, applicationStatus: null});
    const applied = await call('POST', '/api/partners/applications/from-account', 'employee', GOOD);
    expect(applied.statusCode).toBe(201);
    expect(applied.json()).toMatchObject({showPrompt: false, applicationStatus: 'pending', applicationId: expect.any(String)});
    const [row] = await sql`SELECT * FROM kelvanor_private.partner_applications WHERE "memberId" = ${m.employee!.id}`;
    expect(row).toMatchObject({businessName: 'Sparks Media', email: 'ada@example.test', audienceSize: null, strategy: 'Newsletter', companyId: f.A});
    const again = await call('POST', '/api/partners/applications/from-account', 'employee', {...GOOD, businessName: 'Other'});
    expect([again.statusCode, again.json()]).toEqual([409, {detail: ALREADY_APPLIED}]);
  });

  it('stops inviting after a dismissal, and not at all where the server turns it off', async () => {
    const dismissed = await call('POST', '/api/partners/applications/me/dismiss', 'qs');
    expect(dismissed.json()).toEqual({showPrompt: false, dismissed: true, applicationId: null, applicationStatus: null});
    expect((await call('POST', '/api/partners/applications/me/dismiss', 'qs')).statusCode).toBe(200);
    expect((await status('office_staff', quiet)).json()).toMatchObject({showPrompt: false, dismissed: false});
    expect((await status('office_staff')).json()).toMatchObject({showPrompt: true});
    expect((await app.inject({method: 'GET', url: '/api/partners/applications/me/status'})).statusCode).toBe(401);
  });

  it.each([
    [{...GOOD, businessName: '  '}, NAMES_REQUIRED],
    [{...GOOD, contactName: undefined}, NAMES_REQUIRED],
    [{...GOOD, email: ''}, EMAIL_REQUIRED],
    [{...GOOD, email: 'not an address'}, EMAIL_INVALID],
    [{...GOOD, businessName: 'x'.repeat(201)}, 'Business or channel name must be at most 200 characters.'],
    [{...GOOD, strategy: 'x'.repeat(2001)}, 'How will you promote it? must be at most 2000 characters.'],
    [{...GOOD, credentials: 42}, 'Every field of the application must be text.'],
  ])('refuses %j and keeps nothing', async (body, detail) => {
    const answer = await call('POST', '/api/partners/applications/from-account', 'contractor', body);
    expect([answer.statusCode, answer.json()]).toEqual([400, {detail}]);
    expect((await status('contractor')).json()).toMatchObject({applicationId: null});
  });
});

describe('feature-request sign-on', () => {
  it('signs the member for ten minutes with the key, never logging it', async () => {
    const answer = await call('GET', '/api/sso/canny-token', 'admin');
    expect(answer.statusCode).toBe(200);
    const {payload, protectedHeader} = await jwtVerify(answer.json<{token: string}>().token, new TextEncoder().encode(SSO_KEY));
    expect(protectedHeader.alg).toBe('HS256');
    expect(payload).toMatchObject({id: m.admin!.id, email: `${m.admin!.id}@example.test`, name: 'Ada Admin'});
    expect(payload.exp! - payload.iat!).toBe(600);
    await expect(jwtVerify(answer.json<{token: string}>().token, new TextEncoder().encode('another-key'))).rejects.toThrow();
    await new Promise((resolve) => setTimeout(resolve, 200));
    const log = readFileSync(logFile, 'utf8');
    expect(log).toContain('/api/sso/canny-token');
    expect(log).not.toContain(SSO_KEY);
  });

  it('answers 503 without a key, and 401 without a member', async () => {
    const off = await call('GET', '/api/sso/canny-token', 'admin', undefined, quiet);
    expect([off.statusCode, off.json()]).toEqual([503, {detail: FEATURE_REQUESTS_OFF}]);
    expect((await app.inject({method: 'GET', url: '/api/sso/canny-token'})).statusCode).toBe(401);
  });
});
