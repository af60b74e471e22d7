// lockReport against the real stack: the EICR's real loader, form state and
// save path in Chromium, the API and zero-cache behind proxies of the test's
// own. The API proxy keeps what the server answered to each lock request, so
// the number of lock requests is the number the server received; the sync
// proxy can cut zero-cache off this page alone, leaving the shared stack up.
// The editor of the production build waits for the save before its first lock
// request, so its own case checks that none at all is sent while the sync is cut.
import {mkdtemp, readFile, rm} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import type {Browser, Page} from 'playwright-core';
import {build} from 'vite';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {SYNC_WAIT_MESSAGE} from '../../web/domain/lockReport.ts';
import {signInThroughApi} from '../support/apiSignIn.ts';
import {launchChromium} from '../support/browser.ts';
import {startCountingProxy, type CountingProxy} from '../support/countingProxy.ts';
import {startFaultProxy, type FaultProxy} from '../support/faultProxy.ts';
import {buildOfflineApp, type OfflineApp} from '../support/offlineApp.ts';
import type {LockOutcome} from './lock/LockProbe.tsx';
import {lockReadyEicrParts} from './lockReadyEicr.ts';

const here = path.dirname(fileURLToPath(import.meta.url));
const HARNESS = '/lock-harness/';
const LOCK = '/api/reports/lock';
const TYPES: Record<string, string> = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.ttf': 'font/ttf', '.woff2': 'font/woff2'};

let browser: Browser;
let sql: Sql;
let zero: FaultProxy;
let api: CountingProxy;
let outDir: string;
let admin: TestAccount;
let app: OfflineApp;

beforeAll(async () => {
  zero = await startFaultProxy({port: Number(new URL(inject('zeroUrl')).port)});
  api = await startCountingProxy({port: Number(new URL(inject('apiUrl')).port)});
  outDir = await mkdtemp(path.join(tmpdir(), 'kelvanor-lock-harness-'));
  process.env.VITE_SYNC_SERVER_URL = zero.url;
  try {
    await build({configFile: path.join(here, 'lock/vite.config.ts'), build: {outDir}, logLevel: 'error'});
  } finally {
    delete process.env.VITE_SYNC_SERVER_URL;
  }
  // The whole app as well, its pages served under the API proxy's origin and its sync through a fault proxy of its own.
  app = await buildOfflineApp(api.url, inject('zeroUrl'));
  browser = await launchChromium(['--disable-features=LocalNetworkAccessChecks']);
  sql = createPool(inject('databaseUrl'), 2);
  admin = await createAccount(sql);
  await sql`UPDATE "company_profile" SET "schemeName" = 'NICEIC', "registrationNumber" = 'REG-123' WHERE "id" = ${admin.companyId}`;
}, 240_000);

afterAll(async () => {
  await browser?.close();
  await sql?.end({timeout: 5});
  await zero?.close();
  await app?.close();
  await api?.close();
  if (outDir) await rm(outDir, {recursive: true, force: true});
});

/** An EICR stored with every detail that locking needs but its overall assessment, which only the page's edit supplies. */
async function seedReport(name: string): Promise<string> {
  const id = `lock-${name}-${admin.companyId.slice(0, 8)}`;
  const {part3_details: _assessment, ...parts} = lockReadyEicrParts('SAM SPARKS', 'Sam Sparks');
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${`${id}-client`}, ${admin.id}, 'Lock Client')`;
  await sql`INSERT INTO "eicr_reports" ${sql({
    id,
    creatorId: admin.id,
    assigneeId: admin.id,
    clientId: `${id}-client`,
    companyId: admin.companyId,
    createdAt: new Date().toISOString(),
    siteAddress: '3 Lock Street, York',
    serial_number: `26351-${name.toUpperCase()}`,
    certificateRevision: 'AM4',
    part1_details: sql.json({installationDetails: {address: '3 Lock Street, York', addressLine1: '3 Lock Street', city: 'York'}}),
    part3_details: sql.json({}),
    ...Object.fromEntries(Object.entries(parts).map(([key, value]) => [key, sql.json(value)])),
  } as never)}`;
  return id;
}

/** The harness on the API proxy's origin, signed in, with the report open in its form. */
async function openReport(reportId: string): Promise<Page> {
  const context = await browser.newContext();
  await context.route(`${api.url}${HARNESS}**`, async (route) => {
    const rel = new URL(route.request().url()).pathname.slice(HARNESS.length) || 'index.html';
    const file = path.join(outDir, path.normalize(rel).replace(/^(\.\.[/\\])+/, ''));
    const body = await readFile(file).catch(() => readFile(path.join(outDir, 'index.html')));
    await route.fulfill({body, contentType: TYPES[path.extname(file)] ?? 'application/octet-stream'});
  });
  if (process.env.KELVANOR_DEBUG_PAGE) context.on('console', (m) => process.stderr.write(`[page] ${m.type()} ${m.text()}\n`));
  const page = await context.newPage();
  await page.goto(`${api.url}${HARNESS}`);
  expect(await signInThroughApi(page, admin)).toBe(true);
  await page.goto(`${api.url}${HARNESS}?report=${encodeURIComponent(reportId)}`);
  await expect.poll(() => page.getByTestId('report-id').textContent(), {timeout: 60_000}).toBe(reportId);
  return page;
}

const row = async (id: string) => (await sql`SELECT "lockReferenceNumber", "part3_details" FROM "eicr_reports" WHERE "id" = ${id}`)[0]!;
const editThenLock = (page: Page) =>
  page.evaluate(() => window.lockHarness!.editThenLock({'part3_details.overallAssessment': 'Satisfactory'})) as Promise<LockOutcome>;

describe('lockReport against the real stack', () => {
  it('edited and locked at once: the first request is refused, the sync step saves the edit and the second request locks', async () => {
    const reportId = await seedReport('synced');
    const page = await openReport(reportId);

    const outcome = await editThenLock(page);

    expect(outcome).toMatchObject({ok: true, alreadyLocked: false});
    // The server had not got the edit at the first request; it had it, and locked, at the second.
    expect(api.answers('POST', LOCK)).toEqual([422, 200]);
    const locked = await row(reportId);
    expect(locked.lockReferenceNumber).toMatch(/^EICR-\d{8}-[0-9A-Z]{8}$/);
    expect(outcome.ok && outcome.lockReferenceNumber).toBe(locked.lockReferenceNumber);
    expect(locked.part3_details.overallAssessment).toBe('Satisfactory');
    await expect(page.getByTestId('lock-outcome').textContent()).resolves.toBe(`Locked · ${locked.lockReferenceNumber}`);
    await page.context().close();
  });

  it('with zero-cache cut off: the sync message, one lock request on the server, nothing locked; once synced, Lock again locks', async () => {
    const reportId = await seedReport('cut');
    const page = await openReport(reportId);
    const before = api.answers('POST', LOCK).length;

    zero.pause();
    try {
      const outcome = await editThenLock(page);
      expect(outcome).toEqual({ok: false, message: SYNC_WAIT_MESSAGE});
      await expect(page.getByTestId('lock-outcome').textContent()).resolves.toBe(SYNC_WAIT_MESSAGE);
      // Long enough for a second request that was coming anyway to arrive.
      await page.waitForTimeout(2_000);
      expect(api.answers('POST', LOCK).slice(before)).toEqual([422]);
      const waiting = await row(reportId);
      expect(waiting.lockReferenceNumber).toBeNull();
      expect(waiting.part3_details.overallAssessment).toBeUndefined();
    } finally {
      zero.resume();
    }

    // The draft kept on the device reaches the server once the sync is back; then the lock goes through.
    await expect.poll(async () => (await row(reportId)).part3_details.overallAssessment, {timeout: 60_000}).toBe('Satisfactory');
    await expect(page.evaluate(() => window.lockHarness!.lock())).resolves.toMatchObject({ok: true, alreadyLocked: false});
    expect((await row(reportId)).lockReferenceNumber).toMatch(/^EICR-\d{8}-[0-9A-Z]{8}$/);
    await page.context().close();
  });

  /** The whole app, signed in, with the report open in the editor at its first step. */
  async function openEditor(reportId: string) {
    const context = await browser.newContext({viewport: {width: 1440, height: 900}});
    await app.serve(context, () => false);
    const page = await context.newPage();
    await page.goto(`${api.url}/login`);
    await page.fill('#email', admin.email);
    await page.fill('#password', admin.password);
    await page.getByRole('button', {name: 'Sign in'}).click();
    await page.waitForURL(/\/dashboard$/, {timeout: 60_000});
    await page.goto(`${api.url}/eicr/${reportId}/step/1`);
    const assessment = page.locator('[id="part3_details-overallAssessment"]');
    await expect.poll(() => assessment.isEnabled(), {timeout: 60_000}).toBe(true);
    const lock = async () => {
      const confirm = page.getByRole('alertdialog').getByRole('button', {name: 'Lock Report'});
      if (!(await confirm.isVisible())) {
        await page.getByRole('button', {name: /More Actions/}).click();
        await page.getByRole('menuitem', {name: 'Lock Report'}).click();
      }
      await confirm.click();
    };
    return {context, page, assessment, lock};
  }

  it('in the editor: an edit locked at once is on the server before the one lock request, and the locked row holds it', async () => {
    const reportId = await seedReport('editor-at-once');
    const {context, page, assessment, lock} = await openEditor(reportId);
    const before = api.answers('POST', LOCK).length;

    await assessment.click();
    await page.getByRole('option', {name: 'Satisfactory', exact: true}).click();
    await lock();
    await page.getByText('Report locked successfully!').first().waitFor({timeout: 60_000});
    // Refused as incomplete, the first request would have answered 422: the lock waited for the edit.
    expect(api.answers('POST', LOCK).slice(before)).toEqual([200]);
    const locked = await row(reportId);
    expect(locked.lockReferenceNumber).toMatch(/^EICR-\d{8}-[0-9A-Z]{8}$/);
    expect(locked.part3_details.overallAssessment).toBe('Satisfactory');
    await context.close();
  });

  it('in the editor, with zero-cache cut off: an edit locked at once shows the sync message and no lock request reaches the server', async () => {
    const reportId = await seedReport('editor');
    const {context, page, assessment, lock} = await openEditor(reportId);
    const before = api.answers('POST', LOCK).length;

    app.zero.pause();
    try {
      await assessment.click();
      await page.getByRole('option', {name: 'Satisfactory', exact: true}).click();
      await lock();
      // The editor waits for the save before it asks at all; the wait ends within its 20 s.
      await page.getByText(SYNC_WAIT_MESSAGE).first().waitFor({timeout: 40_000});
      await page.waitForTimeout(2_000);
      expect(api.answers('POST', LOCK).slice(before)).toEqual([]);
      expect((await row(reportId)).lockReferenceNumber).toBeNull();
    } finally {
      app.zero.resume();
    }

    await expect.poll(async () => (await row(reportId)).part3_details.overallAssessment, {timeout: 60_000}).toBe('Satisfactory');
    await lock();
    await page.getByText(/^Locked · EICR-\d{8}-[0-9A-Z]{8}$/).waitFor({timeout: 60_000});
    expect(api.answers('POST', LOCK).slice(before)).toEqual([200]);
    await context.close();
  });
});
