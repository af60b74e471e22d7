// The electrician's EICR flow in Debian's Chromium against the real stack:
// sign in, start an EICR from the dashboard, create its client, fill Parts 2
// to 4, keep editing offline across a reload, lock through the required-details
// dialog and print the PDF. The app is the production build, made here with the
// stack's sync address and served under the API's origin, as the desktop shell
// and the API server serve it.
import {readFile} from 'node:fs/promises';
import path from 'node:path';
import type {Browser, BrowserContext, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import type {Sql} from '../../server/src/db/pool.ts';
import {artifactsDir, launchChromium} from '../support/browser.ts';
import {buildOfflineApp, type OfflineApp} from '../support/offlineApp.ts';
import {useStackSession} from '../support/stackSession.ts';

let browser: Browser;
let sql: Sql;
let app: OfflineApp;
const api = () => inject('apiUrl');

useStackSession(
  (session) => ({browser, sql} = session),
  () => launchChromium(['--disable-features=LocalNetworkAccessChecks']),
);
beforeAll(async () => {
  app = await buildOfflineApp(api(), inject('zeroUrl'));
}, 240_000);
afterAll(async () => {
  await app?.close();
});

interface Session {
  context: BrowserContext;
  page: Page;
  errors: string[];
  /** Cuts the page off from the API and the sync server, and back. */
  setOffline(offline: boolean): void;
}

async function newSession(): Promise<Session> {
  const context = await browser.newContext({viewport: {width: 1440, height: 900}, acceptDownloads: true});
  let offline = false;
  await app.serve(context, () => offline);
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  if (process.env.KELVANOR_DEBUG_PAGE) page.on('console', (m) => process.stderr.write(`[page] ${m.type()} ${m.text()}\n`));
  return {
    context,
    page,
    errors,
    setOffline(next) {
      offline = next;
      if (next) app.zero.pause();
      else app.zero.resume();
    },
  };
}

async function signIn(page: Page): Promise<void> {
  await page.goto(`${api()}/login`);
  await page.fill('#email', inject('adminEmail'));
  await page.fill('#password', inject('adminPassword'));
  await page.getByRole('button', {name: 'Sign in'}).click();
  await page.waitForURL(/\/dashboard$/, {timeout: 60_000});
}

/** The columns of a report row these tests read. */
type ReportRow = {
  siteAddress: string | null;
  dateOfReport: string | null;
  nextInspectionDate: string | null;
  lockReferenceNumber: string | null;
  serial_number: string;
  part2_details: {inspectionDates?: string};
  part3_details: {overallAssessment?: string; generalCondition?: string} | null;
  part4_details: unknown;
  part7_supply_earthing: {systemTypeAndEarthing?: {tns?: boolean}} | null;
  part11b_test_summary: {testedBy?: {name?: string}} | null;
};

async function reportRow(id: string): Promise<ReportRow | undefined> {
  const [row] = await sql`SELECT * FROM "eicr_reports" WHERE "id" = ${id}`;
  return row as ReportRow | undefined;
}

async function until<T>(read: () => Promise<T>, ok: (value: T) => boolean, what: string, ms = 30_000): Promise<T> {
  const end = Date.now() + ms;
  let last: T = await read();
  while (!ok(last)) {
    if (Date.now() > end) throw new Error(`[editor e2e] timed out waiting for ${what}; last value: ${JSON.stringify(last)?.slice(0, 2000)}`);
    await new Promise((r) => setTimeout(r, 250));
    last = await read();
  }
  return last;
}

const shots = artifactsDir('editor');
const shoot = (page: Page, name: string) => page.screenshot({path: path.join(shots, `${name}.png`), fullPage: true});

// The whole flow takes about four minutes beside the other suites on a loaded
// machine, so its limit leaves room for twice that; nothing in it is timed.
describe('the EICR editor in Chromium against the stack', {timeout: 600_000}, () => {
  it('creates, fills, edits offline, locks and prints an EICR', async () => {
    const {page, errors, setOffline, context} = await newSession();
    await signIn(page);

    await page.getByRole('button', {name: 'Create new report'}).click();
    await page.locator('[data-category="electrical"]').click();
    await page.locator('[data-report="eicr"]').click();
    await page.waitForURL(/\/eicr\/new\/step\/1$/);

    // The guard keeps a report without its client on the first step.
    await page.getByRole('button', {name: '3. Summary'}).click();
    await expect(page.getByText('Finish basic details first').first().waitFor()).resolves.toBeUndefined();
    expect(new URL(page.url()).pathname).toBe('/eicr/new/step/1');

    // A new client saves the report; the address bar becomes the report's own.
    await page.locator('#client-select').click();
    await page.getByText('Create a new client').click();
    await page.fill('#client-editor-name', 'Acme Lettings');
    await page.getByRole('button', {name: 'Save Client'}).click();
    await page.waitForURL(/\/eicr\/(?!new\/)[^/]+\/step\/1$/, {timeout: 30_000});
    const reportId = new URL(page.url()).pathname.split('/')[2]!;
    await until(
      () => reportRow(reportId),
      (row) => !!row,
      'the new report row',
    );

    await page.locator('#installation-address').fill('12 Mill Lane');
    await page.locator('#installation-city').fill('Leeds');
    await page.locator('[id="part2_details-inspectionDates"]').click();
    await page.keyboard.type('01122026');
    await page.getByRole('button', {name: 'Quick set next inspection'}).click();
    await page.getByRole('menuitem', {name: /5 Years/}).click();
    await page.locator('[id="part3_details-overallAssessment"]').click();
    await page.getByRole('option', {name: 'Satisfactory', exact: true}).click();
    // One "Sign As..." in bulk signs all four blocks with the inspection date.
    await page.getByRole('button', {name: 'Sign As...'}).first().click();
    const option = page.getByRole('option').first();
    if (await option.isVisible().catch(() => false)) await option.click();
    await page.getByRole('button', {name: 'Sign Document'}).click();
    await expect(page.locator('#part4_details-declaration-inspectorName').inputValue()).resolves.not.toBe('');
    // Bulk signing leaves the report review to a qualified supervisor: the admin signs it on its own.
    await expect(page.locator('#part4_details-review-reviewerName').inputValue()).resolves.toBe('');
    await page.getByRole('button', {name: 'Sign As...'}).nth(1).click();
    if (await option.isVisible().catch(() => false)) await option.click();
    await page.getByRole('button', {name: 'Single'}).click();
    await page.getByRole('button', {name: 'Sign Document'}).click();
    await expect(page.locator('#part4_details-review-reviewerName').inputValue()).resolves.not.toBe('');

    const partsOf = async () => {
      const row = await reportRow(reportId);
      return (
        row && {
          siteAddress: row.siteAddress,
          part2: row.part2_details,
          part3: row.part3_details,
          part4: row.part4_details,
          nextInspectionDate: row.nextInspectionDate,
          dateOfReport: row.dateOfReport,
          testedBy: row.part11b_test_summary?.testedBy,
        }
      );
    };
    await until(partsOf, (row) => !!row?.testedBy?.name && row?.nextInspectionDate === '2031-12-01', 'Parts 1 to 4 on the server', 90_000).catch(
      async (error) => {
        await shoot(page, 'eicr-details-not-saved');
        throw error;
      },
    );
    const saved = await until(
      () => reportRow(reportId),
      (row) =>
        row?.siteAddress === '12 Mill Lane, Leeds' &&
        row?.part3_details?.overallAssessment === 'Satisfactory' &&
        row?.nextInspectionDate === '2031-12-01' &&
        !!row?.part11b_test_summary?.testedBy?.name,
      'Parts 1 to 4 on the server',
    );
    expect(saved!.part2_details.inspectionDates).toBe('2026-12-01');
    expect(saved!.dateOfReport).toBe('2026-12-01');
    await shoot(page, 'eicr-details-filled');

    // Offline: the edit is kept on the device across a reload, and reaches the server once back online.
    setOffline(true);
    await page.waitForTimeout(1_000);
    await page.locator('[id="part3_details-generalCondition"]').fill('Consumer unit replaced in 2019; wiring in good order.');
    await page.waitForTimeout(1_500);
    await page.reload();
    await expect(page.locator('[id="part3_details-generalCondition"]').inputValue({timeout: 30_000})).resolves.toBe(
      'Consumer unit replaced in 2019; wiring in good order.',
    );
    expect((await reportRow(reportId))?.part3_details?.generalCondition ?? '').toBe('');
    setOffline(false);
    await until(
      () => reportRow(reportId),
      (row) => row?.part3_details?.generalCondition === 'Consumer unit replaced in 2019; wiring in good order.',
      'the offline edit on the server',
      60_000,
    );

    // Lock: the dialog lists what the later steps still need, completed or skipped here.
    await page.getByRole('button', {name: /More Actions/}).click();
    await page.getByRole('menuitem', {name: 'Lock Report'}).click();
    const dialog = page.locator('[data-slot="complete-before-locking"]');
    await dialog.getByText('Complete before locking').waitFor();
    await shoot(page, 'eicr-complete-before-locking');
    const tick = async (detail: string, label: string) => {
      const item = dialog.locator(`[data-required-detail="${detail}"]`);
      if ((await item.locator('[aria-expanded="true"]').count()) === 0) await item.locator('button[aria-expanded]').click();
      await item.getByLabel(label, {exact: true}).click();
    };
    await tick('system', 'TN-S');
    await tick('conductors', '1ph 2w');
    await tick('earthing', 'Distributor facility');
    await tick('bonding', 'Water pipes');
    const instruments = dialog.locator('[data-required-detail="instruments"]');
    if ((await instruments.locator('[aria-expanded="true"]').count()) === 0) await instruments.locator('button[aria-expanded]').click();
    await instruments.getByRole('button', {name: 'Skip'}).click();
    await expect(dialog.getByRole('status').textContent()).resolves.toBe('Review finished with skipped items');
    await dialog.getByRole('button', {name: 'Lock certificate'}).click();

    await page.getByText(/^Locked · EICR-\d{8}-[0-9A-Z]{8}$/).waitFor({timeout: 60_000});
    const locked = await reportRow(reportId);
    expect(locked?.lockReferenceNumber).toMatch(/^EICR-\d{8}-[0-9A-Z]{8}$/);
    expect(locked?.part7_supply_earthing?.systemTypeAndEarthing?.tns).toBe(true);
    await expect(page.locator('[id="part3_details-generalCondition"]').isDisabled()).resolves.toBe(true);
    await shoot(page, 'eicr-locked');

    // Print PDF saves the server's PDF under the report's file name.
    await page.getByRole('button', {name: /More Actions/}).click();
    const download = page.waitForEvent('download', {timeout: 60_000});
    await page.getByRole('menuitem', {name: 'Print PDF'}).click();
    const file = await download;
    expect(file.suggestedFilename()).toMatch(/^12-Mill-Lane-Leeds-EICR-.+\.pdf$/);
    const bytes = await readFile(await file.path());
    expect(bytes.subarray(0, 5).toString()).toBe('%PDF-');

    await page.getByRole('button', {name: /More Actions/}).click();
    const labels = page.waitForEvent('download', {timeout: 60_000});
    await page.getByRole('menuitem', {name: 'Print Circuit Label'}).click();
    const labelFile = await labels;
    expect(labelFile.suggestedFilename()).toBe(`EICR-Circuit-Labels-${locked?.serial_number}.pdf`);
    expect((await readFile(await labelFile.path())).subarray(0, 5).toString()).toBe('%PDF-');

    // Saved as a template through the journal: the row reaches the server.
    await page.getByRole('button', {name: /More Actions/}).click();
    await page.getByRole('menuitem', {name: 'Save as Template'}).click();
    await expect(page.getByLabel('Template Name *').inputValue()).resolves.toBe('12 Mill Lane, Leeds');
    await page.getByLabel('Template Name *').fill('Terraced house EICR');
    await page.getByRole('button', {name: 'Save Template'}).click();
    const [template] = await until(
      () => sql`SELECT * FROM "report_templates" WHERE "name" = 'Terraced house EICR'`,
      (rows) => rows.length === 1,
      'the template row',
    );
    expect(template!.reportType).toBe('EICR');
    expect(template!.outcomeType).toBe('satisfactory');

    // Unlock: the reference goes, the fields open again.
    await page.getByRole('button', {name: /More Actions/}).click();
    await page.getByRole('menuitem', {name: 'Unlock Report'}).click();
    await page.getByRole('button', {name: 'Unlock Report'}).click();
    await until(
      () => reportRow(reportId),
      (row) => row?.lockReferenceNumber === null,
      'the unlocked row',
    );
    await page.waitForFunction(
      () => {
        const field = document.getElementById('part3_details-generalCondition') as HTMLTextAreaElement | null;
        return !!field && !field.disabled;
      },
      null,
      {timeout: 30_000},
    );
    await expect(page.getByText(/^Locked · /).count()).resolves.toBe(0);

    expect(errors).toEqual([]);
    await context.close();
  });

  it('says when a report is not on the device offline, and shows the 404 page online', async () => {
    const {page, setOffline, context, errors} = await newSession();
    await signIn(page);
    const [{id}] = (await sql`SELECT "id" FROM "eicr_reports" ORDER BY "createdAt" DESC LIMIT 1`) as unknown as [{id: string}];
    await page.goto(`${api()}/eicr/no-such-report/step/1`);
    await page.getByText('This EICR report is not available.').waitFor({timeout: 60_000});
    await expect(page.getByText('404 · Report not found').count()).resolves.toBe(1);

    setOffline(true);
    await page.waitForTimeout(500);
    await page.goto(`${api()}/eicr/${String(id)}-elsewhere/step/1`);
    await page.getByText('This certificate is not on this device yet.').waitFor({timeout: 60_000});
    const unavailable = page.locator('[data-slot="offline-report-unavailable"]');
    await expect(unavailable.getByRole('link', {name: 'Certificates'}).count()).resolves.toBe(1);
    await expect(unavailable.getByRole('link', {name: 'Dashboard'}).count()).resolves.toBe(1);
    setOffline(false);
    expect(errors).toEqual([]);
    await context.close();
  });
});
