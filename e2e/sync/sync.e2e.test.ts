// The sync client, its provider and the session keeper against the real
// stack: PostgreSQL, the API and zero-cache, with a fault proxy between the
// page and zero-cache. The harness page is served under the API's origin so
// that the session cookie and the API calls are those of the real app.
import {mkdtemp, readFile, rm} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import type {Browser, BrowserContext, Page} from 'playwright-core';
import {build} from 'vite';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {hashPassword} from '../../server/src/auth/passwords.ts';
import {fixtureIds, seedFixture} from '../../server/test/syncFixture.ts';
import {launchChromium} from '../support/browser.ts';
import {startFaultProxy, type FaultProxy} from '../support/faultProxy.ts';
import {signInThroughApi} from '../support/apiSignIn.ts';

const here = path.dirname(fileURLToPath(import.meta.url));
const HARNESS = '/sync-harness/';
const TYPES: Record<string, string> = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.ttf': 'font/ttf'};

let browser: Browser;
let sql: Sql;
let zero: FaultProxy;
let outDir: string;
const api = () => inject('apiUrl');

beforeAll(async () => {
  zero = await startFaultProxy({port: Number(new URL(inject('zeroUrl')).port)});
  outDir = await mkdtemp(path.join(tmpdir(), 'kelvanor-sync-harness-'));
  process.env.VITE_SYNC_SERVER_URL = zero.url;
  try {
    await build({configFile: path.join(here, 'vite.config.ts'), build: {outDir}, logLevel: 'error'});
  } finally {
    delete process.env.VITE_SYNC_SERVER_URL;
  }
  // Pages fulfilled by the test have no address of their own; Chromium would
  // then treat the loopback sync server as a more private network and block it.
  browser = await launchChromium(['--disable-features=LocalNetworkAccessChecks']);
  sql = createPool(inject('databaseUrl'), 2);
});

afterAll(async () => {
  await browser?.close();
  await sql?.end({timeout: 5});
  await zero?.close();
  if (outDir) await rm(outDir, {recursive: true, force: true});
});

async function newContext(): Promise<BrowserContext> {
  const context = await browser.newContext();
  await context.route(`${api()}${HARNESS}**`, async (route) => {
    const rel = new URL(route.request().url()).pathname.slice(HARNESS.length) || 'index.html';
    const file = path.join(outDir, path.normalize(rel).replace(/^(\.\.[/\\])+/, ''));
    const body = await readFile(file).catch(() => readFile(path.join(outDir, 'index.html')));
    await route.fulfill({body, contentType: TYPES[path.extname(file)] ?? 'application/octet-stream'});
  });
  if (process.env.KELVANOR_DEBUG_PAGE) {
    context.on('console', (m) => process.stderr.write(`[page] ${m.type()} ${m.text()}\n`));
    context.on('websocket' as never, (ws: {url(): string}) => process.stderr.write(`[page] websocket ${ws.url()}\n`));
  }
  return context;
}

/** Signs in through the API as the page would, then loads the harness with the stored session. */
async function signIn(page: Page, email: string, password: string): Promise<void> {
  if (!page.url().startsWith(api())) await page.goto(`${api()}${HARNESS}`);
  const ok = await signInThroughApi(page, {email, password});
  expect(ok).toBe(true);
  await page.goto(`${api()}${HARNESS}`);
}

const text = (page: Page, id: string) => page.getByTestId(id).textContent();

async function expectState(page: Page, state: string, timeout = 30_000): Promise<void> {
  await expect.poll(() => text(page, 'sync-state'), {timeout}).toBe(state);
}

describe('sync client against the real stack', () => {
  it('connects, follows the dropped connection as reconnecting and comes back', async () => {
    const page = await (await newContext()).newPage();
    await signIn(page, inject('adminEmail'), inject('adminPassword'));
    await expectState(page, 'connected');
    expect(await text(page, 'client-user')).not.toBe('');

    zero.pause();
    try {
      await expectState(page, 'connecting');
      expect(await text(page, 'connection-label')).toBe('reconnecting');
    } finally {
      zero.resume();
    }
    await expectState(page, 'connected', 60_000);
    expect(await text(page, 'connection-label')).toBe('online');
    await page.context().close();
  });

  it('sends a save made while the sync server was unreachable once it is back', async () => {
    const page = await (await newContext()).newPage();
    await signIn(page, inject('adminEmail'), inject('adminPassword'));
    await expectState(page, 'connected');
    const id = `offline-client-${Date.now().toString(36)}`;
    zero.pause();
    try {
      await expectState(page, 'connecting');
      expect(await page.evaluate((rowId) => window.harness!.saveClient(rowId, 'Saved offline'), id)).toBe('queued');
      await page.waitForTimeout(1_000);
      expect(await sql`SELECT 1 FROM "client" WHERE "id" = ${id}`).toHaveLength(0);
    } finally {
      zero.resume();
    }
    await expect.poll(async () => (await sql`SELECT "name" FROM "client" WHERE "id" = ${id}`).map((r) => r.name), {timeout: 60_000}).toEqual(['Saved offline']);
    await page.context().close();
  });

  it('reads "offline" when the API stops answering its health probe', async () => {
    const context = await newContext();
    const page = await context.newPage();
    await signIn(page, inject('adminEmail'), inject('adminPassword'));
    await expectState(page, 'connected');
    await context.route(`${api()}/health**`, (route) => route.abort('connectionrefused'));
    await expect.poll(() => text(page, 'connection-label'), {timeout: 60_000}).toBe('offline');
    await context.unroute(`${api()}/health**`);
    await expect.poll(() => text(page, 'connection-label'), {timeout: 60_000}).toBe('online');
    await context.close();
  });

  it('answers a refused token with one refresh and a hand-over, and connects again', async () => {
    const account = await createAccount(sql);
    const page = await (await newContext()).newPage();
    await signIn(page, account.email, account.password);
    await expectState(page, 'connected');
    const before = await page.evaluate(() => localStorage.getItem('kelvanor-auth-token'));

    let refreshes = 0;
    page.on('response', (response) => {
      if (response.url().endsWith('/api/refresh') && response.status() === 200) refreshes++;
    });
    const seenBefore = (await page.evaluate(() => window.harness!.states())).length;
    // The token still says admin: the sync endpoints refuse it from now on.
    await sql`UPDATE "user" SET "role" = 'employee' WHERE "id" = ${account.id}`;
    zero.pause();
    await expectState(page, 'connecting');
    zero.resume();

    await expect.poll(() => refreshes, {timeout: 60_000}).toBeGreaterThanOrEqual(1);
    await expectState(page, 'connected', 60_000);
    const after = await page.evaluate(() => localStorage.getItem('kelvanor-auth-token'));
    expect(after).not.toBe(before);
    expect(JSON.parse(atob(after!.split('.')[1]!.replace(/-/g, '+').replace(/_/g, '/'))).role).toBe('employee');
    expect(refreshes).toBe(1);
    // The refusal showed as "needs-auth" until the new token was handed over.
    const seen = (await page.evaluate(() => window.harness!.states())).slice(seenBefore);
    expect(seen).toContain('needs-auth');
    expect(seen.at(-1)).toBe('connected');
    expect(await text(page, 'session-ending')).toBe('no');
    await page.context().close();
  });

  it('asks the member to sign in again to sync when the sync server still refuses 60 s after a refresh', async () => {
    const account = await createAccount(sql);
    const context = await newContext();
    const page = await context.newPage();
    await signIn(page, account.email, account.password);
    await expectState(page, 'connected');
    const stale = await page.evaluate(() => localStorage.getItem('kelvanor-auth-token'));
    let refreshes = 0;
    let firstRefreshAt = 0;
    // The refresh succeeds, but hands back the token the sync server now refuses.
    await context.route(`${api()}/api/refresh`, async (route) => {
      const response = await route.fetch();
      const body = (await response.json()) as Record<string, unknown>;
      if (response.ok() && refreshes++ === 0) firstRefreshAt = Date.now();
      await route.fulfill({response, json: response.ok() ? {...body, access_token: stale} : body});
    });
    await sql`UPDATE "user" SET "role" = 'employee' WHERE "id" = ${account.id}`;
    zero.pause();
    await expectState(page, 'connecting');
    zero.resume();
    await expectState(page, 'needs-auth', 60_000);
    await expect.poll(() => refreshes, {timeout: 60_000}).toBeGreaterThanOrEqual(1);

    const dialog = page.getByTestId('session-ended-dialog');
    await dialog.getByText('Sign in again to sync').waitFor({timeout: 120_000});
    // Not before 60 s from the first refresh's answer (a second of rounding allowed).
    expect(Date.now() - firstRefreshAt).toBeGreaterThanOrEqual(59_000);
    expect(await text(page, 'session-ending')).toBe('yes');
    await context.close();
  });

  it("makes a new client for another member, who never sees the first member's rows", async () => {
    const first: TestAccount = await createAccount(sql);
    const second: TestAccount = await createAccount(sql);
    const page = await (await newContext()).newPage();
    await signIn(page, first.email, first.password);
    await expectState(page, 'connected');
    await expect.poll(() => text(page, 'user-rows'), {timeout: 30_000}).toBe(first.email);
    expect(await text(page, 'client-user')).toBe(first.id);

    await page.getByRole('button', {name: 'Sign out'}).click();
    await page.waitForURL(/\/login$/);
    await page.goto(`${api()}${HARNESS}`);
    await expect.poll(() => text(page, 'session-user')).toBe('');
    await expect.poll(() => text(page, 'client-user')).toBe('');
    // Signed out, the local-only client holds no member's rows.
    expect(await text(page, 'user-rows')).toBe('');

    await signIn(page, second.email, second.password);
    await expect.poll(() => text(page, 'client-user')).toBe(second.id);
    const seen: string[] = [];
    for (let i = 0; i < 20; i++) {
      seen.push((await text(page, 'user-rows')) ?? '');
      if (seen.at(-1) === second.email) break;
      await page.waitForTimeout(250);
    }
    expect(seen.at(-1)).toBe(second.email);
    expect(seen.some((rows) => rows.includes(first.email))).toBe(false);
    await page.context().close();
  });

  it("downloads every certificate set in order, once, and answers from the replica offline with the server's counts", async () => {
    const f = fixtureIds(`dl${Date.now().toString(36)}`);
    await seedFixture(sql, f);
    const admin = f.members.admin!;
    const password = 'download-pass-1';
    await sql`INSERT INTO kelvanor_private.credentials (user_id, password_hash) VALUES (${admin.id}, ${await hashPassword(password)})`;
    await sql`UPDATE "user" SET "emailVerified" = true WHERE "id" = ${admin.id}`;

    const page = await (await newContext()).newPage();
    await signIn(page, `${admin.id}@example.test`, password);
    await expectState(page, 'connected');
    const {progress, result, sameTwice} = await page.evaluate((company) => window.harness!.download(company), f.A);
    expect(sameTwice).toBe(true);
    expect(result).toEqual({loadedGroups: 26, failed: 0, failedLabels: [], certificateCount: null});
    expect(progress.slice(0, 26).every((p) => p.status === 'pending')).toBe(true);
    const after = progress.slice(26);
    expect(after.map((p) => `${p.index}:${p.status}`)).toEqual(Array.from({length: 26}, (_, i) => [`${i + 1}:running`, `${i + 1}:complete`]).flat());
    expect(after[0]!.label).toBe('Certificate summaries');
    expect(after.at(-1)!.label).toBe('Smart labels');

    // What the server holds for the company, set by set.
    const count = async (q: PromiseLike<readonly {n?: unknown}[]>) => Number((await q)[0]?.n);
    const eicrs = sql`SELECT "id" FROM "eicr_reports" WHERE "companyId" = ${f.A}`;
    const boards = sql`SELECT "id" FROM "distribution_boards" WHERE "reportId" IN (${eicrs})`;
    const circuits = sql`SELECT "id" FROM "report_circuits" WHERE "boardId" IN (${boards})`;
    const expected: Record<string, number> = {
      eicr_reports_b21598a9: await count(sql`SELECT count(*) AS n FROM "eicr_reports" WHERE "companyId" = ${f.A}`),
      minor_works_reports_0b8b1fc4: await count(sql`SELECT count(*) AS n FROM "minor_works_reports" WHERE "companyId" = ${f.A}`),
      report_observations_c799d76d: await count(sql`SELECT count(*) AS n FROM "report_observations" WHERE "reportId" IN (${eicrs})`),
      distribution_boards_05d9a61c: await count(sql`SELECT count(*) AS n FROM "distribution_boards" WHERE "reportId" IN (${eicrs})`),
      report_circuits_0d4a83d8: await count(sql`SELECT count(*) AS n FROM "report_circuits" WHERE "boardId" IN (${boards})`),
      report_circuit_tests_d550a5c8: await count(sql`SELECT count(*) AS n FROM "report_circuit_tests" WHERE "circuitId" IN (${circuits})`),
      remedial_links_3d1290cc: await count(sql`SELECT count(*) AS n FROM "remedial_links" WHERE "eicrReportId" IN (${eicrs})`),
      testing_equipment_b87554ee: await count(sql`SELECT count(*) AS n FROM "testing_equipment" WHERE "companyId" = ${f.A}`),
      kanban_columns_19a91844: await count(sql`SELECT count(*) AS n FROM "kanban_columns" WHERE "companyId" = ${f.A}`),
    };
    expect(expected.report_circuit_tests_d550a5c8).toBe(2);

    // The engine writes its replica to IndexedDB a moment after the rows arrive.
    await page.waitForTimeout(3_000);
    zero.pause();
    try {
      await page.reload();
      await expect.poll(() => text(page, 'client-user')).toBe(admin.id);
      expect(await text(page, 'sync-state')).not.toBe('connected');
      const localCounts = async () => {
        const local: Record<string, number> = {};
        for (const name of Object.keys(expected)) {
          local[name] = await page.evaluate(([n, company]) => window.harness!.localCount(n!, {p0: company!}), [name, f.A]);
        }
        return local;
      };
      await expect.poll(localCounts, {timeout: 15_000}).toEqual(expected);
    } finally {
      zero.resume();
    }
    await page.context().close();
  });
});

describe('session end and tabs in the browser', () => {
  const dialog = (page: Page) => page.getByTestId('session-ended-dialog');

  it('keeps the page for 20 s after a refused refresh, then signs in again to the same page, query and hash', async () => {
    const context = await newContext();
    const page = await context.newPage();
    await signIn(page, inject('adminEmail'), inject('adminPassword'));
    await page.goto(`${api()}${HARNESS}?board=2#circuit-3`);
    await expectState(page, 'connected');
    await page.clock.install();
    await context.clearCookies();
    await page.getByRole('button', {name: 'Refresh session'}).click();
    await expect
      .poll(() => dialog(page).textContent())
      .toBe('Your session has endedYou’ll be signed out in 20 seconds. Your saved drafts will be here when you sign back in.Sign in now');
    expect(await text(page, 'session-user')).toBe('Demo Admin');

    await page.clock.fastForward(19_000);
    expect(new URL(page.url()).pathname).toBe(HARNESS);
    await page.clock.fastForward(1_500);
    await page.waitForURL(/\/login$/);
    await page.getByTestId('auth-title').filter({hasText: 'Sign in to your account'}).waitFor();
    await page.clock.resume();

    await page.fill('#email', inject('adminEmail'));
    await page.fill('#password', inject('adminPassword'));
    await page.getByRole('button', {name: 'Sign in'}).click();
    await page.waitForURL((url) => url.pathname === HARNESS && url.search === '?board=2' && url.hash === '#circuit-3');
    await expect.poll(() => text(page, 'session-user')).toBe('Demo Admin');
    await context.close();
  });

  it('a sign-out in one tab signs the other tab out at once when it has nothing unsaved', async () => {
    const account = await createAccount(sql);
    const context = await newContext();
    const a = await context.newPage();
    await signIn(a, account.email, account.password);
    const b = await context.newPage();
    await b.goto(`${api()}${HARNESS}`);
    await expect.poll(() => text(b, 'has-token')).toBe('yes');

    await a.getByRole('button', {name: 'Sign out'}).click();
    await a.waitForURL(/\/login$/);
    await b.waitForURL(/\/login$/);
    expect(await b.evaluate(() => localStorage.getItem('kelvanor-auth-token'))).toBeNull();
    await context.close();
  });

  it('signs another tab out at once when nothing is unsaved, and a sign-in there ends the grace here without navigating', async () => {
    const context = await newContext();
    const a = await context.newPage();
    await signIn(a, inject('adminEmail'), inject('adminPassword'));
    const b = await context.newPage();
    await b.goto(`${api()}${HARNESS}`);
    await expect.poll(() => text(b, 'session-user')).toBe('Demo Admin');

    await context.clearCookies();
    await a.getByRole('button', {name: 'Refresh session'}).click();
    await dialog(a).waitFor();
    // Tab A's session end removed the stored token: tab B, with no unsaved work, signs out at once.
    await b.waitForURL(/\/login$/);

    await b.fill('#email', inject('adminEmail'));
    await b.fill('#password', inject('adminPassword'));
    await b.getByRole('button', {name: 'Sign in'}).click();
    await b.waitForURL((url) => !url.pathname.endsWith('/login'));
    await dialog(a).waitFor({state: 'detached'});
    expect(new URL(a.url()).pathname).toBe(HARNESS);
    expect(await text(a, 'has-token')).toBe('yes');
    expect(await text(a, 'session-ending')).toBe('no');
    await context.close();
  });
});
