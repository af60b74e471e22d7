// The EV charger record in Debian's Chromium against the real stack: its
// second step waits for a client and an address, the record is stored once its
// client is chosen, it opens again on the step its address names, and "Lock &
// Print PDF" asks once, locks it and saves the site's EVC file at once.
import {readFile} from 'node:fs/promises';
import path from 'node:path';
import {describe, expect, inject, it} from 'vitest';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';
import {appStack, poll, type Row} from '../details/appStack.ts';
import {artifactsDir} from '../support/browser.ts';

const stack = appStack('ev-charger-certificate');
const api = () => inject('apiUrl');
const companyRecords = async (): Promise<Row[]> =>
  await stack.sql`SELECT * FROM "ev_charger_reports" WHERE "companyId" = ${stack.admin.companyId} ORDER BY "createdAt"`;

describe('EV charger record on the real stack', {timeout: 300_000}, () => {
  it('keeps its step in the hash, refuses step 2 without a client, and locks and prints as <site>-EVC-<serial>.pdf', async () => {
    const {admin, sql} = stack;
    await sql`UPDATE "company_profile" SET "schemeName" = 'NICEIC', "registrationNumber" = 'REG-123', "tradingTitle" = 'Mill Sparks' WHERE "id" = ${admin.companyId}`;
    const page = await signInOnStack(stack.browser, api(), admin);
    stack.track(page);
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    const shots = artifactsDir('ev-charger-certificate');

    await goInApp(page, '/ev-charger/new');
    await page.locator('#client-select').waitFor({timeout: 60_000});
    await poll(() => page.evaluate(() => location.hash)).toBe('#step=1');
    expect(await page.locator('#ev-installation-type').isDisabled()).toBe(true);

    // Step 2 waits for the basic details.
    await page.getByRole('button', {name: 'Next', exact: true}).click();
    await page.getByText('Complete basic details first').waitFor();
    expect(await page.locator('#ev-part-4').count()).toBe(0);
    expect(await companyRecords()).toEqual([]);

    await page.locator('#client-select').click();
    await page.getByRole('option', {name: 'Mill Lane Lettings'}).click();
    await page.waitForURL(/\/ev-charger\/[A-Za-z0-9_-]{21}(#.*)?$/, {timeout: 60_000});
    const id = new URL(page.url()).pathname.split('/')[2]!;
    await page.locator('#installation-address').fill('12 High St, Leeds');
    await poll(() => page.locator('#ev-installation-type').isDisabled()).toBe(false);
    await page.locator('#ev-charger-manufacturer').fill('Zappi');
    await page.locator('#ev-open-pen-required').click();

    // The record opens again on the step its address names.
    await goInApp(page, '/dashboard');
    await page.locator('#new-eicr-button').waitFor({timeout: 60_000});
    await goInApp(page, `/ev-charger/${id}#step=2`);
    await page.locator('#ev-part-4').waitFor({timeout: 60_000});
    await page.locator('#ev-zs').fill('0.42');
    await page.locator('#ev-check-polaritySatisfactory').click();
    await page.screenshot({path: path.join(shots, 'step-2.png'), fullPage: true});

    await poll(async () => {
      const [row] = await companyRecords();
      return [
        row?.id,
        row?.siteAddress,
        row?.part2_installation?.charger?.manufacturer,
        row?.part3_protection?.openPenProtection?.required,
        row?.part4_inspection_testing?.earthFaultLoopImpedanceZsOhms,
        row?.part4_inspection_testing?.polaritySatisfactory,
        row?.part5_declaration?.bs7671Amendment,
      ];
    }, 60_000).toEqual([id, '12 High St, Leeds', 'Zappi', false, '0.42', true, 'BS 7671:2018+A4:2026']);
    const serial = String((await companyRecords())[0]!.serial_number);

    await page.getByRole('button', {name: 'Actions', exact: true}).click();
    await page.getByRole('menuitem', {name: 'Lock & Print PDF'}).click();
    const question = page.getByRole('alertdialog');
    await question.getByText('Lock this report?').waitFor();
    await page.screenshot({path: path.join(shots, 'lock-question.png')});
    const [download] = await Promise.all([page.waitForEvent('download', {timeout: 120_000}), question.getByRole('button', {name: 'Lock & Print PDF'}).click()]);
    expect(download.suggestedFilename()).toBe(`12-High-St-Leeds-EVC-${serial}.pdf`);
    expect((await readFile(await download.path())).subarray(0, 5).toString('latin1')).toBe('%PDF-');
    const [row] = await sql`SELECT "lockReferenceNumber", "completedAt" FROM "ev_charger_reports" WHERE "id" = ${id}`;
    expect(row!.lockReferenceNumber).toBeTruthy();
    await page.getByText(String(row!.lockReferenceNumber)).first().waitFor({timeout: 30_000});
    await page.screenshot({path: path.join(shots, 'locked.png'), fullPage: true});
    expect(errors).toEqual([]);
  });
});
