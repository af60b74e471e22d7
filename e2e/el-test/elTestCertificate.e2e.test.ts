// The emergency lighting test certificate in Debian's Chromium against the
// real stack: "/el-test/new" is stored once its client is chosen, with every
// item satisfactory; an item change and a signature reach PostgreSQL; "Lock &
// Print PDF" locks it and saves the site's ELT file; its duplicate from the
// certificates list keeps the results and carries no signature.
import {readFile} from 'node:fs/promises';
import path from 'node:path';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {goInApp} from '../certificates/stackPage.ts';
import {appStack, poll, type Row} from '../details/appStack.ts';
import {artifactsDir} from '../support/browser.ts';
import {buildOfflineApp, type OfflineApp} from '../support/offlineApp.ts';

const stack = appStack('el-test-certificate');
const api = () => inject('apiUrl');
const companyCertificates = async (): Promise<Row[]> =>
  await stack.sql`SELECT * FROM "el_test_reports" WHERE "companyId" = ${stack.admin.companyId} ORDER BY "createdAt"`;
const CARDS = '[data-slot="el-test-cards"]';
const ALL_SAT = Object.fromEntries(Array.from({length: 19}, (_, i) => [`item${i + 1}`, '✓']));
/** The signatory keys a certification part holds with a value. */
const signatoryKeys = (part: unknown): string[] =>
  Object.entries((part ?? {}) as Record<string, unknown>)
    .filter(([key, value]) => /^signatory\d/.test(key) && value !== '' && value !== null)
    .map(([key]) => key);

let app: OfflineApp;
beforeAll(async () => {
  app = await buildOfflineApp(api(), inject('zeroUrl'));
}, 240_000);
afterAll(async () => {
  await app?.close();
});

describe('EL test certificate on the real stack', {timeout: 300_000}, () => {
  it('is stored with its client and nineteen satisfactory items, keeps an item change and a signature, locks and prints as <site>-ELT-<serial>.pdf, and duplicates unsigned', async () => {
    const {admin, sql} = stack;
    await sql`UPDATE "company_profile" SET "schemeName" = 'NICEIC', "registrationNumber" = 'REG-123', "tradingTitle" = 'Mill Sparks' WHERE "id" = ${admin.companyId}`;
    const context = await stack.browser.newContext({viewport: {width: 1440, height: 900}, acceptDownloads: true});
    await app.serve(context, () => false);
    const page = await context.newPage();
    stack.track(page);
    await page.goto(`${api()}/login`);
    await page.fill('#email', admin.email);
    await page.fill('#password', admin.password);
    await page.getByRole('button', {name: 'Sign in'}).click();
    await page.waitForURL(/\/dashboard$/, {timeout: 60_000});
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));

    await goInApp(page, '/el-test/new');
    await page.locator('#client-select').waitFor({timeout: 60_000});
    expect(await page.locator(CARDS).isDisabled()).toBe(true);

    await page.locator('#client-select').click();
    await page.getByRole('option', {name: 'Mill Lane Lettings'}).click();
    await page.waitForURL(/\/el-test\/[A-Za-z0-9_-]{21}$/, {timeout: 60_000});
    const id = new URL(page.url()).pathname.split('/')[2]!;
    await page.locator('#installation-address').fill('12 High St, Leeds');
    await poll(async () => (await companyCertificates()).map((r) => [r.id, r.siteAddress, r.part8_inspection_results]), 60_000).toEqual([
      [id, '12 High St, Leeds', ALL_SAT],
    ]);
    await poll(() => page.locator(CARDS).isDisabled()).toBe(false);
    const serial = String((await companyCertificates())[0]!.serial_number);

    const item14 = page.locator('li[data-slot="el-test-item"]', {hasText: /^14\. /});
    await item14.hover();
    await item14.getByRole('button', {name: 'Set as Not Applicable'}).click();
    await item14.getByLabel('Current result: Not Applicable').waitFor();
    await poll(async () => (await companyCertificates())[0]!.part8_inspection_results, 60_000).toEqual({...ALL_SAT, item14: 'N/A'});

    await page.getByRole('region', {name: 'Signatory 1'}).getByRole('button', {name: 'Sign As...'}).click();
    // A company of one member goes straight to the signing form; otherwise the member is picked first.
    const signButton = page.getByRole('button', {name: 'Sign Document'});
    const signers = page.getByRole('listbox', {name: 'Sign as'});
    await signButton.or(signers).first().waitFor();
    if (await signers.isVisible()) await signers.getByRole('option').first().click();
    await signButton.click();
    await poll(async () => {
      const part = (await companyCertificates())[0]!.part3_certification as Record<string, string>;
      return [part.signatory1Name, part.signatory1SignerUserId];
    }, 60_000).toEqual(['TEST MEMBER', admin.id]);

    await page.getByRole('button', {name: 'Actions', exact: true}).click();
    await page.getByRole('menuitem', {name: 'Lock & Print PDF'}).click();
    const [download] = await Promise.all([
      page.waitForEvent('download', {timeout: 120_000}),
      page.getByRole('alertdialog').getByRole('button', {name: 'Lock Report'}).click(),
    ]);
    expect(download.suggestedFilename()).toBe(`12-High-St-Leeds-ELT-${serial}.pdf`);
    expect((await readFile(await download.path())).subarray(0, 5).toString('latin1')).toBe('%PDF-');
    const [row] = await sql`SELECT "lockReferenceNumber" FROM "el_test_reports" WHERE "id" = ${id}`;
    expect(row!.lockReferenceNumber).toBeTruthy();
    await page.getByText(String(row!.lockReferenceNumber)).first().waitFor({timeout: 30_000});
    await page.screenshot({path: path.join(artifactsDir('el-test-certificate'), 'locked.png'), fullPage: true});

    await goInApp(page, '/certificates');
    await page.locator(`[data-row-id="${id}"]`).getByRole('button', {name: 'Open menu'}).click({timeout: 60_000});
    await page.getByRole('menuitem', {name: 'Duplicate'}).click();
    await page.waitForURL((url) => /^\/el-test\/[A-Za-z0-9_-]{21}$/.test(url.pathname) && !url.pathname.endsWith(id), {timeout: 60_000});
    const copyId = new URL(page.url()).pathname.split('/')[2]!;
    await poll(async () => (await companyCertificates()).map((r) => r.id), 60_000).toEqual([id, copyId]);
    const copy = (await companyCertificates())[1]!;
    expect([copy.lockReferenceNumber, copy.siteAddress, copy.part8_inspection_results]).toEqual([null, '12 High St, Leeds', {...ALL_SAT, item14: 'N/A'}]);
    expect(signatoryKeys(copy.part3_certification)).toEqual([]);
    const chip = page.getByRole('region', {name: 'Signatory 1'}).locator('[data-slot="signature-chip"]');
    await poll(() => chip.textContent(), 60_000).toBe('Pending');
    expect(errors).toEqual([]);
  });
});
