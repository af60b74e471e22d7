import {execFileSync} from 'node:child_process';
import {randomUUID} from 'node:crypto';
import {mkdirSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {authTestConfig, createAccount, formBody, testApp, type TestAccount} from '../auth/authTestKit.ts';
import {hashPassword} from '../auth/passwords.ts';
import {createPool, type Sql} from '../db/pool.ts';
import {buildApp} from '../app.ts';
import {REPO_ROOT} from '../config/config.ts';
import {eicrPayload} from '../pdf/fixtures.ts';
import type {BuilderLine, ObservationProvider} from '../ai/builderLines.ts';

let sql: Sql;
let app: FastifyInstance;

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 4);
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

/** An admin whose onboarding flag is as given (sign-up and User Management write false). */
async function member(flag: boolean | null): Promise<TestAccount & {token: string}> {
  const account = await createAccount(sql);
  await sql`UPDATE "user" SET "hasCompletedOnboarding" = ${flag} WHERE "id" = ${account.id}`;
  return {...account, token: await signIn(account.email, account.password)};
}

async function employeeOf(admin: TestAccount): Promise<{id: string; token: string}> {
  const id = randomUUID();
  const email = `employee-${id.slice(0, 8)}@example.test`;
  await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role", "emailVerified", "mfaEnabled", "hasCompletedOnboarding")
            VALUES (${id}, 'Em', ${email}, ${admin.companyId}, 'employee', true, false, false)`;
  await sql`INSERT INTO kelvanor_private.credentials (user_id, password_hash) VALUES (${id}, ${await hashPassword('employee-pw')})`;
  return {id, token: await signIn(email, 'employee-pw')};
}

const auth = (token?: string) => (token ? {authorization: `Bearer ${token}`} : {});
const getSession = (token?: string) => app.inject({method: 'GET', url: '/api/onboarding/session', headers: auth(token)});
const patch = (token: string, id: string, payload: unknown) =>
  app.inject({
    method: 'PATCH',
    url: `/api/onboarding/${id}/state`,
    headers: {...auth(token), 'content-type': 'application/json'},
    payload: JSON.stringify(payload),
  });
const post = (token: string, id: string, action: string, payload?: unknown) =>
  app.inject({
    method: 'POST',
    url: `/api/onboarding/${id}/${action}`,
    headers: {...auth(token), ...(payload === undefined ? {} : {'content-type': 'application/json'})},
    ...(payload === undefined ? {} : {payload: JSON.stringify(payload)}),
  });

interface SessionAnswer {
  eligible: boolean;
  session: {id: string; status: string; currentStep: string; observationAttempts: number; sandboxData: Record<string, unknown>} | null;
  needsWorkspaceSetup: boolean;
  companyDetails: Record<string, string | null> | null;
}
async function openSession(token: string): Promise<SessionAnswer & {session: NonNullable<SessionAnswer['session']>}> {
  const response = await getSession(token);
  expect(response.statusCode).toBe(200);
  const body = response.json() as SessionAnswer;
  expect(body.session).not.toBeNull();
  return body as SessionAnswer & {session: NonNullable<SessionAnswer['session']>};
}

const COMPLETE_DETAILS = {tradingTitle: ' Spark Ltd ', address: '1 High St, York', postcode: 'YO1 7HH', contactInfo: '01904 000000'};
const TRAINING_NOTES = 'Kitchen socket cracked\nConsumer unit missing RCD protection\nMain bonding to gas not visible';

describe('GET /api/onboarding/session', () => {
  it.each([
    ['sign-up and added members (false)', false, true],
    ['the seeded demo admin (true)', true, false],
    ['accounts made by test kits (NULL)', null, false],
  ])('offers onboarding to %s: %s', async (_label, flag, eligible) => {
    const account = await member(flag);
    const body = (await getSession(account.token)).json() as SessionAnswer;
    expect(body.eligible).toBe(eligible);
    if (!eligible) {
      expect(body).toEqual({eligible: false, session: null, companyDetails: null, needsWorkspaceSetup: false});
      return;
    }
    expect(body.session).toMatchObject({status: 'active', currentStep: 'welcome', observationAttempts: 0, sandboxData: {schedule: [], observations: []}});
    expect(body.companyDetails).toMatchObject({companyName: 'Test Co', tradingTitle: null});
    expect(body.needsWorkspaceSetup).toBe(true);
  });

  it('opens one session per member, even when asked twice at once', async () => {
    const account = await member(false);
    const answers = await Promise.all([getSession(account.token), getSession(account.token), getSession(account.token)]);
    const ids = new Set(answers.map((answer) => (answer.json() as SessionAnswer).session?.id));
    expect(ids.size).toBe(1);
    const rows = await sql`SELECT 1 FROM kelvanor_private.onboarding_sessions WHERE "userId" = ${account.id}`;
    expect(rows).toHaveLength(1);
  });

  it('needs workspace set-up only for an admin of a company missing a profile field', async () => {
    const admin = await member(false);
    const employee = await employeeOf(admin);
    expect((await openSession(employee.token)).needsWorkspaceSetup).toBe(false);
    await sql`UPDATE "company_profile" SET "tradingTitle" = 'T', "address" = 'A', "postcode" = 'P', "contactInfo" = ' ' WHERE "id" = ${admin.companyId}`;
    expect((await openSession(admin.token)).needsWorkspaceSetup).toBe(true);
    await sql`UPDATE "company_profile" SET "contactInfo" = '0' WHERE "id" = ${admin.companyId}`;
    expect((await openSession(admin.token)).needsWorkspaceSetup).toBe(false);
  });

  it('refuses a missing or forged token', async () => {
    for (const token of [undefined, 'not-a-token']) {
      const response = await getSession(token);
      expect(response.statusCode).toBe(401);
      expect(response.json()).toEqual({detail: 'Not authenticated'});
    }
  });
});

describe('PATCH /api/onboarding/:id/state', () => {
  it('saves the step, the referral, the training report and an admin’s company details', async () => {
    const account = await member(false);
    const {session} = await openSession(account.token);
    const report = {id: `training-${session.id}`, boards: [{id: 'b'}]};
    const response = await patch(account.token, session.id, {
      currentStep: 'schedule',
      companyDetails: {...COMPLETE_DETAILS, companyName: 'ignored'},
      referral: {source: 'reddit', detail: ' r/electricians '},
      trainingReport: report,
    });
    expect(response.statusCode).toBe(200);
    expect((response.json() as {session: unknown}).session).toMatchObject({
      id: session.id,
      currentStep: 'schedule',
      referral: {source: 'reddit', detail: 'r/electricians'},
      sandboxData: {trainingReport: report},
    });
    const [profile] =
      await sql`SELECT "companyName", "tradingTitle", "address", "postcode", "contactInfo" FROM "company_profile" WHERE "id" = ${account.companyId}`;
    expect(profile).toEqual({companyName: 'Test Co', tradingTitle: 'Spark Ltd', address: '1 High St, York', postcode: 'YO1 7HH', contactInfo: '01904 000000'});
    // A resumed page sees what was saved.
    expect((await openSession(account.token)).session).toMatchObject({currentStep: 'schedule', sandboxData: {trainingReport: report}});
    // A source that needs no detail keeps none.
    const google = await patch(account.token, session.id, {referral: {source: 'google', detail: 'typed before switching'}});
    expect((google.json() as {session: {referral: unknown}}).session.referral).toEqual({source: 'google', detail: ''});
  });

  it.each([
    ['an unknown step', {currentStep: 'lunch'}, 'currentStep'],
    ['the ended step', {currentStep: 'completed'}, 'currentStep'],
    ['a blank detail field', {companyDetails: {...COMPLETE_DETAILS, postcode: '   '}}, 'companyDetails.postcode'],
    ['an over-long trading name', {companyDetails: {...COMPLETE_DETAILS, tradingTitle: 'x'.repeat(201)}}, 'companyDetails.tradingTitle'],
    ['a missing detail field', {companyDetails: {tradingTitle: 'T', address: 'A', postcode: 'P'}}, 'companyDetails.contactInfo'],
    ['an unknown referral source', {referral: {source: 'tv'}}, 'referral.source'],
    ['a blank detail for a source that needs one', {referral: {source: 'facebook_group', detail: ' '}}, 'referral.detail'],
    ['an unknown key', {password: 'x'}, 'body'],
    ['another report id', {trainingReport: {id: 'training-someone-else'}}, 'trainingReport.id'],
    ['a report of 2 MiB and one byte', 'oversized', 'trainingReport'],
  ])('refuses %s with 400 naming the field', async (_label, payload, field) => {
    const account = await member(false);
    const {session} = await openSession(account.token);
    const id = `training-${session.id}`;
    // {"id":"…","pad":"…"} grown to exactly one byte over the limit.
    const overhead = JSON.stringify({id, pad: ''}).length;
    const body = payload === 'oversized' ? {trainingReport: {id, pad: 'x'.repeat(2 * 1024 * 1024 + 1 - overhead)}} : payload;
    const response = await patch(account.token, session.id, body);
    expect(response.statusCode).toBe(400);
    const detail = (response.json() as {detail: string}).detail;
    expect(detail.startsWith(`${field}:`) || (field === 'body' && /password|Unrecognized/.test(detail)), detail).toBe(true);
    expect((await openSession(account.token)).session.currentStep).toBe('welcome');
  });

  it('takes a report of exactly 2 MiB', async () => {
    const account = await member(false);
    const {session} = await openSession(account.token);
    const id = `training-${session.id}`;
    const overhead = JSON.stringify({id, pad: ''}).length;
    const response = await patch(account.token, session.id, {trainingReport: {id, pad: 'x'.repeat(2 * 1024 * 1024 - overhead)}});
    expect(response.statusCode).toBe(200);
  });

  it('lets only admins write the company profile, and changes nothing when it refuses', async () => {
    const admin = await member(false);
    const employee = await employeeOf(admin);
    const {session} = await openSession(employee.token);
    const response = await patch(employee.token, session.id, {companyDetails: COMPLETE_DETAILS, currentStep: 'referral'});
    expect(response.statusCode).toBe(403);
    expect(response.json()).toEqual({detail: 'Only admins can update the company profile.'});
    const [profile] = await sql`SELECT "tradingTitle" FROM "company_profile" WHERE "id" = ${admin.companyId}`;
    expect(profile?.tradingTitle).toBeNull();
    expect((await openSession(employee.token)).session.currentStep).toBe('welcome');
  });
});

describe('the onboarding id routes', () => {
  it.each([
    ['PATCH state', (token: string, id: string) => patch(token, id, {currentStep: 'schedule'})],
    ['POST observations', (token: string, id: string) => post(token, id, 'observations', {text: 'Kitchen socket cracked'})],
    ['POST complete', (token: string, id: string) => post(token, id, 'complete')],
    ['POST skip', (token: string, id: string) => post(token, id, 'skip')],
  ])('%s answers 404 for another member’s or an unknown id', async (_label, call) => {
    const owner = await member(false);
    const stranger = await member(false);
    const {session} = await openSession(owner.token);
    for (const id of [session.id, randomUUID()]) {
      const response = await call(stranger.token, id);
      expect(response.statusCode).toBe(404);
      expect(response.json()).toEqual({detail: 'Onboarding not found.'});
    }
    expect((await openSession(owner.token)).session).toMatchObject({status: 'active', currentStep: 'welcome'});
  });

  it.each([['PATCH state'], ['POST observations']])('%s answers 409 once the onboarding has ended', async (label) => {
    const account = await member(false);
    const {session} = await openSession(account.token);
    expect((await post(account.token, session.id, 'skip')).statusCode).toBe(200);
    const response =
      label === 'PATCH state'
        ? await patch(account.token, session.id, {currentStep: 'schedule'})
        : await post(account.token, session.id, 'observations', {text: 'x'});
    expect(response.statusCode).toBe(409);
    expect(response.json()).toEqual({detail: 'This onboarding has ended.'});
  });
});

describe('POST /api/onboarding/:id/observations', () => {
  it('codes the three training notes and keeps them in the sandbox with one more attempt', async () => {
    const account = await member(false);
    const {session} = await openSession(account.token);
    const response = await post(account.token, session.id, 'observations', {text: TRAINING_NOTES});
    expect(response.statusCode).toBe(200);
    const {observations} = response.json() as {observations: {code: string; comment: string; location: string; linkedItemRef: string}[]};
    expect(observations).toHaveLength(3);
    for (const observation of observations) {
      expect(['C1', 'C2', 'C3', 'FI']).toContain(observation.code);
      expect(observation.linkedItemRef).not.toBe('manual');
    }
    expect(observations[0]).toMatchObject({location: 'Kitchen'});
    expect((await post(account.token, session.id, 'observations', {text: TRAINING_NOTES})).statusCode).toBe(200);
    expect((await openSession(account.token)).session).toMatchObject({currentStep: 'observations', observationAttempts: 2, sandboxData: {observations}});
  });

  it.each([
    ['no text', {}, 422, 'Send the notes as {text}.'],
    ['blank notes', {text: ' \n '}, 422, 'Add at least one observation, one per line.'],
    ['over-long notes', {text: 'x'.repeat(50_001)}, 413, 'These notes are too long for one request.'],
  ])('refuses %s in the Builder’s words and counts no attempt', async (_label, body, status, detail) => {
    const account = await member(false);
    const {session} = await openSession(account.token);
    const response = await post(account.token, session.id, 'observations', body);
    expect(response.statusCode).toBe(status);
    expect(response.json()).toEqual({detail});
    expect((await openSession(account.token)).session.observationAttempts).toBe(0);
  });
  it('answers 429 while the member already has the Builder’s slots busy', async () => {
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const slow: ObservationProvider = {
      name: 'slow',
      async *observe(lines): AsyncIterable<BuilderLine> {
        await held;
        for (const note of lines) yield {comment: note, code: 'C3', linkedItemRef: 'manual', sourceText: note};
      },
    };
    const busyApp = await buildApp({config: authTestConfig(), sql, logger: false, observationProvider: slow});
    try {
      const account = await member(false);
      const login = await busyApp.inject({
        method: 'POST',
        url: '/api/login',
        headers: {'content-type': 'application/x-www-form-urlencoded'},
        payload: formBody({username: account.email, password: account.password}),
      });
      const token = (login.json() as {access_token: string}).access_token;
      const opened = (await busyApp.inject({method: 'GET', url: '/api/onboarding/session', headers: auth(token)})).json() as SessionAnswer;
      const run = () =>
        busyApp.inject({
          method: 'POST',
          url: `/api/onboarding/${opened.session!.id}/observations`,
          headers: {...auth(token), 'content-type': 'application/json'},
          payload: JSON.stringify({text: 'note'}),
        });
      const running = [run(), run()];
      await new Promise((resolve) => setTimeout(resolve, 200));
      const refused = await run();
      expect(refused.statusCode).toBe(429);
      expect(refused.json()).toEqual({detail: 'Observation Builder is busy.'});
      release();
      expect((await Promise.all(running)).map((response) => response.statusCode)).toEqual([200, 200]);
    } finally {
      release();
      await busyApp.close();
    }
  });
});

describe('POST /api/onboarding/:id/complete and /skip', () => {
  it.each([
    ['complete', 'completed'],
    ['skip', 'skipped'],
  ])('%s ends the onboarding, sets the flag, and a repeat is 200', async (action, status) => {
    const account = await member(false);
    const {session} = await openSession(account.token);
    for (let attempt = 0; attempt < 2; attempt += 1) {
      const response = await post(account.token, session.id, action);
      expect(response.statusCode).toBe(200);
      expect((response.json() as {session: {status: string}}).session.status).toBe(status);
    }
    const [user] = await sql`SELECT "hasCompletedOnboarding" FROM "user" WHERE "id" = ${account.id}`;
    expect(user?.hasCompletedOnboarding).toBe(true);
    expect(((await getSession(account.token)).json() as SessionAnswer).eligible).toBe(false);
  });

  it('writes no report row for the whole training run', async () => {
    const account = await member(false);
    const {session} = await openSession(account.token);
    const id = `training-${session.id}`;
    expect((await patch(account.token, session.id, {currentStep: 'schedule', trainingReport: {id, boards: []}})).statusCode).toBe(200);
    expect((await post(account.token, session.id, 'observations', {text: TRAINING_NOTES})).statusCode).toBe(200);
    expect((await post(account.token, session.id, 'complete')).statusCode).toBe(200);
    const rows = await sql`SELECT 1 FROM "eicr_reports" WHERE "id" = ${id} OR "companyId" = ${account.companyId}`;
    expect(rows).toHaveLength(0);
  });
});

describe('POST /api/onboarding/:id/training-pdf', () => {
  const artifacts = join(process.env.KELVANOR_ARTIFACTS_DIR ?? join(REPO_ROOT, 'artifacts'), 'onboarding');

  it('prints the training EICR with "TRAINING" on every page, its training footer and the signers as typed names', async () => {
    const account = await member(false);
    const {session} = await openSession(account.token);
    const payload = eicrPayload({boards: 2, circuits: 12, observations: 3, reportId: 'someone-elses-report'});
    const response = await post(account.token, session.id, 'training-pdf', payload);
    expect(response.statusCode, response.body).toBe(200);
    expect(response.headers['content-type']).toBe('application/pdf');
    expect(response.headers['content-disposition']).toContain('Kelvanor-Training-EICR.pdf');
    mkdirSync(artifacts, {recursive: true});
    const file = join(artifacts, 'training-eicr.pdf');
    writeFileSync(file, response.rawPayload);
    const info = execFileSync('pdfinfo', [file], {encoding: 'utf8'});
    const pages = Number(/Pages:\s+(\d+)/.exec(info)?.[1]);
    expect(pages).toBeGreaterThan(1);
    for (let page = 1; page <= pages; page += 1) {
      const text = execFileSync('pdftotext', ['-raw', '-f', String(page), '-l', String(page), file, '-'], {encoding: 'utf8'});
      expect(text, `page ${page}`).toContain('TRAINING');
      expect(text, `page ${page}`).toContain('Training certificate: not valid');
      expect(text).not.toContain('LOCK-4411');
    }
    const all = execFileSync('pdftotext', ['-raw', file, '-'], {encoding: 'utf8'});
    expect(all).toContain('Sam Inspector');
    expect(
      execFileSync('pdfimages', ['-list', file], {encoding: 'utf8'})
        .split('\n')
        .filter((line) => /\bimage\b/.test(line)),
    ).toEqual([]);
    execFileSync('pdftoppm', ['-r', '50', '-png', '-f', '1', '-l', '2', file, join(artifacts, 'training-eicr')]);
    // Printed: a reload finishes the training at once.
    expect((await openSession(account.token)).session.currentStep).toBe('complete');
    const rows = await sql`SELECT 1 FROM "eicr_reports" WHERE "companyId" = ${account.companyId}`;
    expect(rows).toHaveLength(0);
  });

  it.each([
    ['a payload that is not an object', '"just text"', 400, 'The print payload is not valid.'],
    ['another certificate type', {...eicrPayload({boards: 1, circuits: 1, observations: 0}), type: 'EIC'}, 400, 'Unknown certificate type.'],
    ['an unknown certificate type', {type: 'XYZ'}, 400, 'Unknown certificate type.'],
  ])('refuses %s as the PDF conversion does', async (_label, body, status, detail) => {
    const account = await member(false);
    const {session} = await openSession(account.token);
    const response = await app.inject({
      method: 'POST',
      url: `/api/onboarding/${session.id}/training-pdf`,
      headers: {...auth(account.token), 'content-type': 'application/json'},
      payload: typeof body === 'string' ? body : JSON.stringify(body),
    });
    expect(response.statusCode).toBe(status);
    expect(response.json()).toEqual({detail});
  });

  it('answers 404 for another member’s onboarding and 409 for an ended one', async () => {
    const owner = await member(false);
    const stranger = await member(false);
    const {session} = await openSession(owner.token);
    const payload = eicrPayload({boards: 1, circuits: 1, observations: 0});
    expect((await post(stranger.token, session.id, 'training-pdf', payload)).json()).toEqual({detail: 'Onboarding not found.'});
    await post(owner.token, session.id, 'skip');
    const ended = await post(owner.token, session.id, 'training-pdf', payload);
    expect(ended.statusCode).toBe(409);
    expect(ended.json()).toEqual({detail: 'This onboarding has ended.'});
  });
});
