// The certificate framework in Debian's Chromium against the real stack
// (PostgreSQL, the API and zero-cache, with a fault proxy between the page and
// zero-cache to take the sync server away): the harness page mounts the real
// EICR form state and persistence with the page header and the details step.
// What is typed is on the device first, survives going offline and a reload,
// and reaches PostgreSQL once; office staff change job details and nothing
// technical; lock fields the server answered and a board delete hold against
// older server copies.
import {mkdtemp, readFile, rm} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import type {BrowserContext, Page} from 'playwright-core';
import {build} from 'vite';
import {afterAll, afterEach, beforeAll, describe, expect, inject, it} from 'vitest';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import {seedStepsReport} from '../eicr-steps/stepsFixture.ts';
import {signInThroughApi} from '../support/apiSignIn.ts';
import {startFaultProxy, type FaultProxy} from '../support/faultProxy.ts';
import {appStack, poll, reportRow as rowOf} from './appStack.ts';

const here = path.dirname(fileURLToPath(import.meta.url));
const HARNESS = '/form-harness/';
const TYPES: Record<string, string> = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.ttf': 'font/ttf', '.woff2': 'font/woff2'};
const CONDITION = '[id="part3_details-generalCondition"]';

const stack = appStack('details-form');
let zero: FaultProxy;
let outDir: string;
const api = () => inject('apiUrl');

beforeAll(async () => {
  zero = await startFaultProxy({port: Number(new URL(inject('zeroUrl')).port)});
  outDir = await mkdtemp(path.join(tmpdir(), 'kelvanor-form-harness-'));
  process.env.VITE_SYNC_SERVER_URL = zero.url;
  try {
    await build({configFile: path.join(here, 'form', 'vite.config.ts'), build: {outDir}, logLevel: 'error'});
  } finally {
    delete process.env.VITE_SYNC_SERVER_URL;
  }
}, 240_000);

// A test that took the sync server away gives it back (the browser context, offline or not, is closed after each test).
afterEach(() => zero?.resume());

afterAll(async () => {
  await zero?.close();
  if (outDir) await rm(outDir, {recursive: true, force: true});
});

async function newContext(): Promise<BrowserContext> {
  const context = await stack.browser.newContext({viewport: {width: 1440, height: 900}});
  // The harness is served from the test's build folder under the API's origin, also while the browser is offline.
  await context.route(`${api()}${HARNESS}**`, async (route) => {
    const rel = new URL(route.request().url()).pathname.slice(HARNESS.length) || 'index.html';
    const file = path.join(outDir, path.normalize(rel).replace(/^(\.\.[/\\])+/, ''));
    const body = await readFile(file).catch(() => readFile(path.join(outDir, 'index.html')));
    await route.fulfill({body, contentType: TYPES[path.extname(file)] ?? 'application/octet-stream'});
  });
  return context;
}

interface Opened {
  page: Page;
  context: BrowserContext;
  errors: string[];
}

/** Signs the member in through the API and opens the harness on the report, with its details editable (or shown, for office staff). */
async function open(member: TestAccount, reportId: string): Promise<Opened> {
  const context = await newContext();
  const page = await context.newPage();
  stack.track(page);
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  const address = `${api()}${HARNESS}?report=${reportId}`;
  await page.goto(address);
  expect(await signInThroughApi(page, member)).toBe(true);
  await page.goto(address);
  await page.locator(CONDITION).waitFor({timeout: 60_000});
  await page.waitForFunction(() => window.__certificateForm?.().report?.id !== undefined, null, {timeout: 60_000});
  return {page, context, errors};
}

const status = (page: Page) => page.getByTestId('save-status').textContent();
const reportRow = (id: string) => rowOf(stack.sql, id);
/** The form's current value at a top-level key. */
const formValue = (page: Page, key: string) => page.evaluate((k) => (window.__certificateForm!().report as Record<string, unknown> | null)?.[k], key);
/** One change through the form's own updateReport; answers whether it is on the device. */
const update = (page: Page, patch: Record<string, unknown>) =>
  page.evaluate(async (p) => (await window.__certificateForm!().updateReport(p)).locallySaved, patch);

describe('certificate form state on the real stack', {timeout: 300_000}, () => {
  let sql: typeof stack.sql;
  let admin: TestAccount;
  beforeAll(() => {
    ({sql, admin} = stack);
  });

  it('keeps edits made with the browser offline and zero-cache stopped through a reload, and saves them once reconnected', async () => {
    const report = await seedStepsReport(sql, admin, {empty: true});
    const {page, context, errors} = await open(admin, report.id);
    await page.locator(CONDITION).fill('Checked before the outage.');
    await poll(async () => (await reportRow(report.id)).part3_details?.generalCondition, 60_000).toBe('Checked before the outage.');
    await poll(() => status(page)).toBe('saved');

    zero.pause();
    await context.setOffline(true);
    // Not the save status: with nothing left to send, a settled queue may say "saved" again while offline.
    await poll(() => page.evaluate(() => navigator.onLine)).toBe(false);
    await page.locator(CONDITION).fill('Typed while offline.');
    // A second change that answers once it is on the device; saves keep their order, so the typing is there too.
    expect(await update(page, {'part2_details.recordsAvailable': true})).toBe(true);
    await poll(() => status(page)).toBe('offline');

    await page.reload();
    await page.locator(CONDITION).waitFor({timeout: 60_000});
    await poll(() => page.locator(CONDITION).inputValue(), 60_000).toBe('Typed while offline.');
    await poll(() => status(page)).toBe('offline');
    expect((await reportRow(report.id)).part3_details?.generalCondition).toBe('Checked before the outage.');

    await context.setOffline(false);
    zero.resume();
    await poll(async () => {
      const row = await reportRow(report.id);
      return [row.part3_details?.generalCondition, row.part2_details?.recordsAvailable];
    }, 60_000).toEqual(['Typed while offline.', true]);
    await poll(() => status(page), 60_000).toBe('saved');
    // The rest of Part 3 is as it was: the offline save changed only what was typed.
    expect((await reportRow(report.id)).part3_details?.overallAssessment).toBe('Unsatisfactory');
    expect(errors).toEqual([]);
  });

  it('office staff: a status change saves, a technical change is dropped with "Technical content is read-only"', async () => {
    const office = await createAccount(sql);
    await sql`UPDATE "user" SET "companyId" = ${admin.companyId}, "role" = 'office_staff' WHERE "id" = ${office.id}`;
    const report = await seedStepsReport(sql, admin, {empty: true});
    const {page, errors} = await open(office, report.id);
    await expect(page.locator(CONDITION).isDisabled()).resolves.toBe(true);

    await update(page, {'part3_details.generalCondition': 'Changed by the office'});
    await page.locator('[data-sonner-toast]', {hasText: 'Technical content is read-only'}).waitFor({timeout: 30_000});
    expect(
      await page.evaluate(() => (window.__certificateForm!().report as {part3_details?: {generalCondition?: string}}).part3_details?.generalCondition),
    ).toBeUndefined();

    await update(page, {status: 'booked'});
    await poll(async () => (await reportRow(report.id)).status, 60_000).toBe('booked');
    expect((await reportRow(report.id)).part3_details).toEqual({overallAssessment: 'Unsatisfactory'});
    expect(errors).toEqual([]);
  });

  it('lock fields the server answered survive an older server copy until the row agrees, and then follow it', async () => {
    const report = await seedStepsReport(sql, admin, {empty: true});
    const {page, errors} = await open(admin, report.id);
    const lock = {lockReferenceNumber: 'EICR-20261217-7KQ2M9XD', completedAt: '2026-12-17T10:00:00.000Z'};
    await page.evaluate((l) => window.__certificateForm!().applyAuthoritativeReportFieldChanges(l), lock);
    await page.getByText(/^Locked · EICR-20261217-7KQ2M9XD$/).waitFor({timeout: 30_000});

    // A newer server copy that still carries no lock reaches the page; the form keeps the lock it was given.
    await sql`UPDATE "eicr_reports" SET "siteAddress" = '14 Mill Lane, Leeds' WHERE "id" = ${report.id}`;
    await poll(() => page.evaluate(() => window.__certificateRow?.()?.siteAddress), 60_000).toBe('14 Mill Lane, Leeds');
    expect(await formValue(page, 'lockReferenceNumber')).toBe(lock.lockReferenceNumber);
    expect(await formValue(page, 'completedAt')).toBe(lock.completedAt);
    await expect(page.locator(CONDITION).isDisabled()).resolves.toBe(true);

    // Once the row agrees, the form follows the row again: an unlock elsewhere reaches it.
    await sql`UPDATE "eicr_reports" SET "lockReferenceNumber" = ${lock.lockReferenceNumber}, "completedAt" = ${lock.completedAt} WHERE "id" = ${report.id}`;
    await poll(() => page.evaluate(() => window.__certificateRow?.()?.lockReferenceNumber), 60_000).toBe(lock.lockReferenceNumber);
    expect(await formValue(page, 'lockReferenceNumber')).toBe(lock.lockReferenceNumber);
    await sql`UPDATE "eicr_reports" SET "lockReferenceNumber" = NULL, "completedAt" = NULL WHERE "id" = ${report.id}`;
    await poll(() => formValue(page, 'lockReferenceNumber'), 60_000).toBeNull();
    await poll(() => page.locator(CONDITION).isDisabled(), 30_000).toBe(false);
    expect(errors).toEqual([]);
  });

  it('a board delete holds the form for 7 s against server copies and leaves no circuit or test of it in PostgreSQL', async () => {
    const report = await seedStepsReport(sql, admin, {empty: true});
    const board = `${report.id}-db`;
    const circuits = [`${report.id}-c1`, `${report.id}-c2`];
    await sql`INSERT INTO "distribution_boards" ("id", "reportId", "designation", "order", "phaseConfiguration") VALUES (${board}, ${report.id}, 'DB1', 1, '1')`;
    for (const [index, id] of circuits.entries()) {
      await sql`INSERT INTO "report_circuits" ("id", "boardId", "circuitNumber", "description", "order") VALUES (${id}, ${board}, ${String(index + 1)}, 'Sockets', ${index + 1})`;
      await sql`INSERT INTO "report_circuit_tests" ("id", "circuitId") VALUES (${id}, ${id})`;
    }
    const {page, errors} = await open(admin, report.id);
    const boardIds = () => page.evaluate(() => ((window.__certificateForm!().report?.boards ?? []) as {id: string}[]).map((b) => b.id));
    await poll(boardIds, 60_000).toEqual([board]);

    const started = Date.now();
    expect(
      await page.evaluate(
        (id) =>
          window.__certificateForm!()
            .deleteBoard(id)
            .then((r) => r.locallySaved),
        board,
      ),
    ).toBe(true);
    expect(await boardIds()).toEqual([]);
    // A server copy that reaches the page during the hold is not taken (it would bring the board back while the delete is on its way).
    await sql`UPDATE "eicr_reports" SET "siteAddress" = '16 Mill Lane, Leeds' WHERE "id" = ${report.id}`;
    await poll(() => page.evaluate(() => window.__certificateRow?.()?.siteAddress), 60_000).toBe('16 Mill Lane, Leeds');
    if (Date.now() - started < 6_500) expect(await formValue(page, 'siteAddress')).toBe('12 Mill Lane, Leeds');
    expect(await boardIds()).toEqual([]);

    // After the hold the form takes server copies again: the next change of the row reaches it, no sooner than 7 s after the delete.
    let round = 0;
    await poll(async () => {
      round += 1;
      await sql`UPDATE "eicr_reports" SET "siteAddress" = ${`18 Mill Lane, Leeds #${round}`} WHERE "id" = ${report.id}`;
      return String(await formValue(page, 'siteAddress')).startsWith('18 Mill Lane');
    }, 60_000).toBe(true);
    expect(Date.now() - started).toBeGreaterThanOrEqual(7_000);
    await poll(async () => {
      const boards = await sql`SELECT 1 FROM "distribution_boards" WHERE "id" = ${board}`;
      const rows = await sql`SELECT 1 FROM "report_circuits" WHERE "id" IN ${sql(circuits)}`;
      const tests = await sql`SELECT 1 FROM "report_circuit_tests" WHERE "id" IN ${sql(circuits)}`;
      return [boards.length, rows.length, tests.length];
    }, 60_000).toEqual([0, 0, 0]);
    expect(await boardIds()).toEqual([]);
    expect(errors).toEqual([]);
  });

  it('a burst of typing makes one server save', async () => {
    const report = await seedStepsReport(sql, admin, {empty: true});
    const {page, errors} = await open(admin, report.id);
    // The details step first copies the client's details into the report: that save is not part of the burst.
    await poll(async () => (await reportRow(report.id)).part1_details?.clientDetails?.name, 60_000).toBe('Mill Lane Lettings');
    await poll(() => status(page), 60_000).toBe('saved');
    const mutations = async () => Number((await sql`SELECT coalesce(sum("lastMutationID"), 0) AS n FROM "kelvanor_0"."clients"`)[0]!.n);
    const before = await mutations();
    await page.locator(CONDITION).click();
    // Keystrokes closer together than the save's 600 ms debounce.
    await page.keyboard.type('Consumer unit replaced in 2019');
    await poll(async () => (await reportRow(report.id)).part3_details?.generalCondition, 60_000).toBe('Consumer unit replaced in 2019');
    await poll(() => status(page)).toBe('saved');
    expect((await mutations()) - before).toBe(1);
    expect(errors).toEqual([]);
  });

  it('signing as tester fills an empty instrument slot from the tester default and leaves a slot holding another serial', async () => {
    const instrument = `${admin.id}-mft`;
    await sql`INSERT INTO "testing_equipment" ("id", "ownerId", "companyId", "instrumentType", "make", "model", "serialNumber", "calibrationDate")
              VALUES (${instrument}, ${admin.id}, ${admin.companyId}, 'Multifunction Tester', 'Megger', 'MFT1741', 'MFT-100', '2026-06-01')
              ON CONFLICT DO NOTHING`;
    await sql`INSERT INTO "tester_equipment_defaults" ("id", "companyId", "userId", "instrumentId", "instrumentType")
              VALUES (${`${admin.id}-default`}, ${admin.companyId}, ${admin.id}, ${instrument}, 'Multifunction Tester') ON CONFLICT DO NOTHING`;
    const empty = await seedStepsReport(sql, admin, {empty: true});
    const filled = await seedStepsReport(sql, admin, {empty: true});
    await sql`UPDATE "eicr_reports" SET "part11b_test_summary" = ${sql.json({testInstruments: {multiFunctionSN: 'OLD-1'}})} WHERE "id" = ${filled.id}`;
    const signer = {id: admin.id, name: 'Alan Brook'};
    const slots = async (id: string) => (await reportRow(id)).part11b_test_summary ?? {};

    // The filled slot's conflict is the equipment rule's to record; signing leaves the slot and says only that it signed.
    for (const [report, serial, toast] of [
      [empty, 'MFT-100', 'Signed. 1 instrument added from tester defaults.'],
      [filled, 'OLD-1', 'Signature updated.'],
    ] as const) {
      const {page, errors} = await open(admin, report.id);
      await page.waitForFunction(() => window.__certificateForm!().signingEquipment.ready, null, {timeout: 60_000});
      await page.evaluate((s) => window.__certificateForm!().signSingleBlock('part11b_test_summary.testedBy', s, '2026-12-17'), signer);
      await page.locator('[data-sonner-toast]', {hasText: toast}).waitFor({timeout: 30_000});
      await poll(async () => (await slots(report.id)).testedBy?.name, 60_000).toBe('Alan Brook');
      const saved = await slots(report.id);
      expect(saved.testInstruments?.multiFunctionSN).toBe(serial);
      expect(saved.testedBy?.date).toBe('2026-12-17');
      // Only the slot the default filled records where its serial came from.
      expect(saved.testInstruments?.equipmentSources?.multiFunctionSN?.serialNumber).toBe(serial === 'MFT-100' ? 'MFT-100' : undefined);
      expect(errors).toEqual([]);
      await page.context().close();
    }
  });
});
