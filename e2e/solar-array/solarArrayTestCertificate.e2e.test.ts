// The solar PV array test report in Debian's Chromium against the real stack:
// the new-report menu shows it as "Coming soon" and only explains, its route
// opens a blank report that is stored once its client is chosen, arrays are
// added and filled, and "Lock & Print PDF" locks it and saves the site's SATR file.
import {readFile} from 'node:fs/promises';
import path from 'node:path';
import {describe, expect, inject, it} from 'vitest';
import {goInApp} from '../certificates/stackPage.ts';
import {appStack, poll, type Row} from '../details/appStack.ts';
import {artifactsDir} from '../support/browser.ts';

const stack = appStack('solar-array-test-certificate');
const api = () => inject('apiUrl');
const companyReports = async (): Promise<Row[]> =>
  await stack.sql`SELECT * FROM "solar_array_test_reports" WHERE "companyId" = ${stack.admin.companyId} ORDER BY "createdAt"`;
const CARDS = '[data-slot="solar-array-test-cards"]';

describe('Solar array test report on the real stack', {timeout: 300_000}, () => {
  it('is "Coming soon" in the menu, opens from its route, takes arrays and locks and prints as <site>-SATR-<serial>.pdf', async () => {
    const {admin, sql} = stack;
    await sql`UPDATE "company_profile" SET "schemeName" = 'NICEIC', "registrationNumber" = 'REG-123', "tradingTitle" = 'Mill Sparks' WHERE "id" = ${admin.companyId}`;
    const context = await stack.browser.newContext({viewport: {width: 1440, height: 900}, acceptDownloads: true});
    const page = await context.newPage();
    stack.track(page);
    await page.goto(`${api()}/login`);
    await page.fill('#email', admin.email);
    await page.fill('#password', admin.password);
    await page.getByRole('button', {name: 'Sign in'}).click();
    await page.waitForURL(/\/dashboard$/, {timeout: 60_000});
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));

    // The menu offers it dimmed and explains instead of starting one.
    await page.locator('#new-eicr-button').click();
    await page.getByRole('menuitem', {name: /Solar PV/}).click();
    const entry = page.getByRole('menuitem', {name: /Solar Array Test/});
    expect(await entry.textContent()).toContain('Coming soon');
    // Dimmed (aria-disabled) but still chosen: it explains rather than starting a report.
    await entry.click({force: true});
    const notice = page.getByRole('alertdialog', {name: 'Solar Array Test - Coming Soon'});
    await notice.waitFor({timeout: 30_000});
    await notice.getByRole('button', {name: 'OK'}).click();
    expect(new URL(page.url()).pathname).toBe('/dashboard');
    await page.keyboard.press('Escape');

    await goInApp(page, '/solar-array-test/new');
    await page.locator('#client-select').waitFor({timeout: 60_000});
    expect(await page.locator(CARDS).isDisabled()).toBe(true);
    expect(await companyReports()).toEqual([]);

    await page.locator('#client-select').click();
    await page.getByRole('option', {name: 'Mill Lane Lettings'}).click();
    await page.waitForURL(/\/solar-array-test\/[A-Za-z0-9_-]{21}$/, {timeout: 60_000});
    const id = new URL(page.url()).pathname.split('/')[2]!;
    await page.locator('#installation-address').fill('12 High St, Leeds');
    await poll(() => page.locator(CARDS).isDisabled(), 60_000).toBe(false);

    await page.getByLabel('Location of inverter').fill('Loft, north wall');
    const first = page.getByRole('region', {name: 'Array 1'});
    await first.getByLabel('Module make / model').fill('SunPower X22');
    await page.getByRole('button', {name: 'Add array'}).click();
    const second = page.getByRole('region', {name: 'Array 2'});
    await second.getByLabel('Voc, V').fill('412');
    await poll(async () => {
      const [row] = await companyReports();
      const details = row?.test_details as {inverterLocation?: string; arrays?: Row[]} | undefined;
      return [row?.siteAddress, details?.inverterLocation, details?.arrays?.map((a) => [a.arrayNumber, a.module ?? null, a.stringVocV ?? null])];
    }, 60_000).toEqual([
      '12 High St, Leeds',
      'Loft, north wall',
      [
        ['1', 'SunPower X22', null],
        ['2', null, '412'],
      ],
    ]);
    const serial = String((await companyReports())[0]!.serial_number);

    await page.getByRole('button', {name: 'Actions', exact: true}).click();
    await page.getByRole('menuitem', {name: 'Lock & Print PDF'}).click();
    const question = page.getByRole('alertdialog', {name: 'Lock this report?'});
    await question.waitFor({timeout: 30_000});
    await page.screenshot({path: path.join(artifactsDir('solar-array-test-certificate'), 'lock-question.png')});
    const [download] = await Promise.all([page.waitForEvent('download', {timeout: 120_000}), question.getByRole('button', {name: 'Lock Report'}).click()]);
    expect(download.suggestedFilename()).toBe(`12-High-St-Leeds-SATR-${serial}.pdf`);
    expect((await readFile(await download.path())).subarray(0, 5).toString('latin1')).toBe('%PDF-');
    const [row] = await sql`SELECT "lockReferenceNumber", "completedAt" FROM "solar_array_test_reports" WHERE "id" = ${id}`;
    expect(row!.lockReferenceNumber).toBeTruthy();
    await page.getByText(String(row!.lockReferenceNumber)).first().waitFor({timeout: 30_000});
    await page.screenshot({path: path.join(artifactsDir('solar-array-test-certificate'), 'locked.png'), fullPage: true});
    expect(errors).toEqual([]);
  });
});
