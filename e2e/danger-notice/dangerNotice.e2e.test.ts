// The danger notice in Debian's Chromium against the real stack: a blank notice
// from the new-report menu is stored once its client is chosen, its parts open
// once the address is in, and "Lock & Print PDF" locks it and saves the site's
// EDN file; a notice raised from an EICR's observations names that EICR and
// its observation numbers and leads back to its observations step.
import {readFile} from 'node:fs/promises';
import path from 'node:path';
import type {Page} from 'playwright-core';
import {describe, expect, inject, it} from 'vitest';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';
import {appStack, poll, type Row} from '../details/appStack.ts';
import {artifactsDir} from '../support/browser.ts';

const stack = appStack('danger-notice');
const api = () => inject('apiUrl');
const notices = async (): Promise<Row[]> =>
  await stack.sql`SELECT * FROM "danger_notice_reports" WHERE "companyId" = ${stack.admin.companyId} ORDER BY "createdAt"`;
const noticeRow = async (id: string): Promise<Row | undefined> => (await stack.sql`SELECT * FROM "danger_notice_reports" WHERE "id" = ${id}`)[0];
const DESCRIPTION = 'Description of the dangerous condition';
const shots = () => artifactsDir('danger-notice');
// Locking and printing need the company's scheme registration.
const registerScheme = async () =>
  await stack.sql`UPDATE "company_profile" SET "schemeName" = 'NICEIC', "registrationNumber" = 'REG-123', "tradingTitle" = 'Mill Sparks' WHERE "id" = ${stack.admin.companyId}`;

async function lockAndPrint(page: Page): Promise<{name: string; head: string}> {
  await page.getByRole('button', {name: 'Actions', exact: true}).click();
  await page.getByRole('menuitem', {name: 'Lock & Print PDF'}).click();
  const [download] = await Promise.all([
    page.waitForEvent('download', {timeout: 120_000}),
    page.getByRole('alertdialog').getByRole('button', {name: 'Lock Report'}).click(),
  ]);
  return {name: download.suggestedFilename(), head: (await readFile(await download.path())).subarray(0, 5).toString('latin1')};
}

describe('Danger notice on the real stack', {timeout: 300_000}, () => {
  it('starts from the menu, is stored with its client and locks and prints as <site>-EDN-<serial>.pdf', async () => {
    const {admin} = stack;
    await registerScheme();
    const page = await signInOnStack(stack.browser, api(), admin);
    stack.track(page);
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));

    // A retry of this test finds the notice of the attempt before it.
    const stored = (await notices()).map((row) => row.id);
    await goInApp(page, '/dashboard');
    await page.locator('#new-eicr-button').click();
    await page.getByRole('menuitem', {name: /Electrical/}).click();
    await page.getByRole('menuitem', {name: /Danger Notice/}).click();
    await page.waitForURL(/\/danger-notice\/new$/, {timeout: 60_000});
    await page.locator('#client-select').waitFor({timeout: 60_000});
    expect(await page.getByLabel(DESCRIPTION).isDisabled()).toBe(true);
    expect((await notices()).map((row) => row.id)).toEqual(stored);

    await page.locator('#client-select').click();
    await page.getByRole('option', {name: 'Mill Lane Lettings'}).click();
    await page.waitForURL(/\/danger-notice\/[A-Za-z0-9_-]{21}$/, {timeout: 60_000});
    const id = new URL(page.url()).pathname.split('/')[2]!;
    await page.locator('#installation-address').fill('12 High St, Leeds');
    await poll(() => page.getByLabel(DESCRIPTION).isDisabled(), 60_000).toBe(false);
    await page.getByLabel(DESCRIPTION).fill('Exposed live conductors at the kitchen socket');
    await page.getByLabel('Fire').check();
    await page.getByLabel('Electric shock').check();
    await page.getByLabel('Fire').uncheck();
    await page.getByLabel('Work required to make the installation or equipment safe').fill('Replace the socket outlet');
    // What the page shows is polled with what is stored, so that a miss says which side lost the edit.
    const shown = async () => Promise.all(['fire', 'electricShock'].map((risk) => page.locator(`#dn-risk-${risk}`).getAttribute('aria-checked')));
    await poll(async () => {
      const row = await noticeRow(id);
      return [row?.siteAddress, row?.part2_danger, row?.part4_urgent_action?.recommendedAction, await shown()];
    }, 60_000).toEqual([
      '12 High St, Leeds',
      {risks: {fire: false, electricShock: true}, dangerousCondition: 'Exposed live conductors at the kitchen socket'},
      'Replace the socket outlet',
      ['false', 'true'],
    ]);
    // The issuer signs as themself: the block records them as its signer.
    await page.getByRole('button', {name: 'Sign As...'}).click();
    const option = page.getByRole('option').first();
    if (await option.isVisible().catch(() => false)) await option.click();
    const signButton = page.getByRole('button', {name: 'Sign Document'});
    if (await signButton.isDisabled()) await page.locator('#sign-as-date').fill('19/12/2026');
    await signButton.click();
    await poll(async () => {
      const receipt = (await noticeRow(id))?.part5_receipt;
      return [receipt?.issuerName === String(receipt?.issuerSignature ?? '').toUpperCase() && !!receipt?.issuerName, receipt?.signerUserId];
    }, 60_000).toEqual([true, admin.id]);
    const serial = String((await noticeRow(id))!.serial_number);

    const pdf = await lockAndPrint(page);
    expect(pdf).toEqual({name: `12-High-St-Leeds-EDN-${serial}.pdf`, head: '%PDF-'});
    const row = (await noticeRow(id))!;
    expect(row.lockReferenceNumber).toBeTruthy();
    await page.getByText(String(row.lockReferenceNumber)).first().waitFor({timeout: 30_000});
    await page.screenshot({path: path.join(shots(), 'locked.png'), fullPage: true});
    expect(errors).toEqual([]);
  });

  it('raised from an EICR\'s observations it shows "Created from EICR <serial>" with its "#" numbers, prints as EDN and leads back to step 2', async () => {
    const {admin, sql} = stack;
    await registerScheme();
    const client = `steps-client-${admin.companyId.slice(0, 8)}`;
    // Ids of this attempt's own, so that a retry seeds afresh.
    const c = `${admin.companyId.slice(0, 8)}-${Date.now().toString(36)}`;
    const eicr = `dn-eicr-${c}`;
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number", "part3_details")
              VALUES (${eicr}, ${admin.id}, ${admin.id}, ${client}, ${admin.companyId}, ${new Date().toISOString()}, '4 Canal Street, Leeds',
                '26063-DN', ${sql.json({overallAssessment: 'Unsatisfactory'})})`;
    await sql`INSERT INTO "report_observations" ("id", "reportId", "observationText", "code", "linkedItemRef", "itemNo", "order") VALUES
      (${`dn-a-${c}`}, ${eicr}, 'Labels missing', 'C3', 'manual', '1', '1'),
      (${`dn-b-${c}`}, ${eicr}, 'Labels faded', 'C3', 'manual', '2', '2'),
      (${`dn-c-${c}`}, ${eicr}, 'Exposed live parts at DB1', 'C1', 'manual', '3', '3'),
      (${`dn-d-${c}`}, ${eicr}, 'Cracked cover', 'C3', 'manual', '4', '4'),
      (${`dn-e-${c}`}, ${eicr}, 'Old cable colours', 'C3', 'manual', '5', '5'),
      (${`dn-f-${c}`}, ${eicr}, 'No bonding label', 'C3', 'manual', '6', '6'),
      (${`dn-g-${c}`}, ${eicr}, 'Damaged socket in kitchen', 'C2', 'manual', '7', '7')`;
    const page = await signInOnStack(stack.browser, api(), admin);
    stack.track(page);
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));

    await goInApp(page, `/eicr/${eicr}/step/1`);
    await page.getByRole('button', {name: 'More Actions'}).click();
    await page.getByRole('menuitem', {name: 'Danger Notices'}).click();
    const dialog = page.getByRole('dialog', {name: 'Danger Notices'});
    await dialog.getByText('0 of 2 C1/C2 observations linked · 0 notices').waitFor({timeout: 30_000});
    const boxes = await dialog.getByRole('checkbox').evaluateAll((all) => all.map((b) => b.getAttribute('aria-label')));
    for (const name of boxes) await dialog.getByRole('checkbox', {name: name!}).click();
    await dialog.getByRole('button', {name: 'Create Danger Notice (2)'}).click();
    await page.waitForURL(/\/danger-notice\/[A-Za-z0-9_-]{21}$/, {timeout: 30_000});
    const id = new URL(page.url()).pathname.split('/').pop()!;

    await page.getByText('Created from EICR 26063-DN').waitFor({timeout: 30_000});
    await poll(async () => (await noticeRow(id))?.part2_danger?.sourceEicr?.reportId, 60_000).toBe(eicr);
    // The numbers are the EICR's own, as its observations step shows them.
    const chosen = ((await noticeRow(id))!.part2_danger.sourceEicr.observations as Row[]).map((o) => String(o.itemNo));
    expect(chosen).toHaveLength(2);
    await page.getByText(`Observations #${chosen[0]}, #${chosen[1]} at creation. This notice does not mark them as rectified.`).waitFor();
    expect(await page.getByLabel(DESCRIPTION).inputValue()).toMatch(/^Observation #\d+ \[C[12]\]\n/);
    await page.screenshot({path: path.join(shots(), 'from-eicr.png'), fullPage: true});
    const serial = String((await noticeRow(id))!.serial_number);

    const pdf = await lockAndPrint(page);
    expect(pdf).toEqual({name: `4-Canal-Street-Leeds-EDN-${serial}.pdf`, head: '%PDF-'});

    await page.getByRole('link', {name: 'Back to EICR'}).click();
    await page.waitForURL(new RegExp(`/eicr/${eicr}/step/2$`), {timeout: 30_000});
    await page.getByText('Damaged socket in kitchen').first().waitFor({timeout: 30_000});
    expect(errors).toEqual([]);
  });
});
