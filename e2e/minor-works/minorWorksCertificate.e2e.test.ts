// The Minor Works certificate in Debian's Chromium against the real stack: a
// blank form from the new-report menu is stored once its client is chosen, its
// Parts 2 to 5 open once the address is in, an edit made offline survives a
// reload from the device's copy and reaches the server once back, it takes two
// circuits and both signatures (Bulk never reaching the review), and "Lock &
// Print PDF" locks it and saves the site's MW file.
import {execFile} from 'node:child_process';
import {readFile, writeFile} from 'node:fs/promises';
import path from 'node:path';
import {promisify} from 'node:util';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {goInApp} from '../certificates/stackPage.ts';
import {appStack, poll, type Row} from '../details/appStack.ts';
import {artifactsDir} from '../support/browser.ts';
import {buildOfflineApp, type OfflineApp} from '../support/offlineApp.ts';

const stack = appStack('minor-works-certificate');
const api = () => inject('apiUrl');
const companyCertificates = async (): Promise<Row[]> =>
  await stack.sql`SELECT * FROM "minor_works_reports" WHERE "companyId" = ${stack.admin.companyId} ORDER BY "createdAt"`;
const CARDS = '[data-slot="minor-works-cards"]';

// The page is served from disk, so that it still reloads with the API and sync cut off.
let app: OfflineApp;
let offline = false;
beforeAll(async () => {
  app = await buildOfflineApp(api(), inject('zeroUrl'));
}, 240_000);
afterAll(async () => {
  await app?.close();
});
const cutOff = (next: boolean) => {
  offline = next;
  if (next) app.zero.pause();
  else app.zero.resume();
};

describe('Minor Works certificate on the real stack', {timeout: 300_000}, () => {
  it('starts from the menu, is stored with its client, opens offline, takes two circuits and both signatures, and locks and prints as <site>-MW-<serial>.pdf', async () => {
    const {admin, sql} = stack;
    await sql`UPDATE "company_profile" SET "schemeName" = 'NICEIC', "registrationNumber" = 'REG-123', "tradingTitle" = 'Mill Sparks' WHERE "id" = ${admin.companyId}`;
    const context = await stack.browser.newContext({viewport: {width: 1440, height: 900}, acceptDownloads: true});
    await app.serve(context, () => offline);
    const page = await context.newPage();
    stack.track(page);
    await page.goto(`${api()}/login`);
    await page.fill('#email', admin.email);
    await page.fill('#password', admin.password);
    await page.getByRole('button', {name: 'Sign in'}).click();
    await page.waitForURL(/\/dashboard$/, {timeout: 60_000});
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));

    await goInApp(page, '/dashboard');
    await page.locator('#new-eicr-button').click();
    await page.getByRole('menuitem', {name: /Electrical/}).click();
    await page.getByRole('menuitem', {name: /Minor Works/}).click();
    await page.waitForURL(/\/minor-works\/new$/, {timeout: 60_000});
    await page.locator('#client-select').waitFor({timeout: 60_000});
    expect(await page.locator(CARDS).isDisabled()).toBe(true);
    expect(await companyCertificates()).toEqual([]);

    await page.locator('#client-select').click();
    await page.getByRole('option', {name: 'Mill Lane Lettings'}).click();
    await page.waitForURL(/\/minor-works\/[A-Za-z0-9_-]{21}$/, {timeout: 60_000});
    const id = new URL(page.url()).pathname.split('/')[2]!;
    expect(await page.locator(CARDS).isDisabled()).toBe(true);
    await page.locator('#installation-address').fill('12 High St, Leeds');
    await poll(
      async () => (await companyCertificates()).map((r) => [r.id, r.siteAddress, r.certificateRevision, r.part1_details?.clientDetails?.name]),
      60_000,
    ).toEqual([[id, '12 High St, Leeds', 'AM4', 'Mill Lane Lettings']]);
    await poll(() => page.locator(CARDS).isDisabled()).toBe(false);
    const serial = String((await companyCertificates())[0]!.serial_number);

    // Offline, an edit stays on the device through a reload, which opens the certificate
    // from the device's copy, and reaches the server once back online.
    const work = page.locator('#mw-part-2').getByLabel('Description of the Minor Electrical Installation Work');
    cutOff(true);
    try {
      await page.waitForTimeout(1_000);
      await work.fill('New garden socket');
      await page.waitForTimeout(1_500);
      await page.reload();
      await poll(() => page.locator('#installation-address').inputValue(), 60_000).toBe('12 High St, Leeds');
      await poll(() => work.inputValue(), 60_000).toBe('New garden socket');
      expect(await page.locator(CARDS).isDisabled()).toBe(false);
      expect((await companyCertificates())[0]!.part2_details?.descriptionOfWork).toBeUndefined();
    } finally {
      cutOff(false);
    }
    await poll(async () => (await companyCertificates())[0]!.part2_details?.descriptionOfWork, 90_000).toBe('New garden socket');

    // Two circuits, each with its own description.
    const part3 = page.locator('#mw-part-3');
    await part3.getByLabel('Description and Ref No').fill('1 - KITCHEN RING');
    await part3.getByRole('button', {name: 'Add Circuit'}).click();
    await part3.getByRole('button', {name: 'Circuit 2', exact: true}).waitFor();
    await part3.getByLabel('Description and Ref No').fill('2 - GARAGE RADIAL');
    const descriptions = async () => ((await companyCertificates())[0]!.part2_details?.circuits ?? []).map((c: Row) => c.circuitDetails?.circuitDescription);
    await poll(descriptions, 60_000).toEqual(['1 - KITCHEN RING', '2 - GARAGE RADIAL']);

    // The picker opens in Bulk, yet signing the inspector leaves the supervisor's review empty.
    const part5 = page.locator('#mw-part-5');
    const declaration = async () => (await companyCertificates())[0]!.part3_declaration ?? {};
    await part5.getByRole('region', {name: 'Contractor / Inspector Declaration'}).getByRole('button', {name: 'Sign As...'}).click();
    expect(await page.getByRole('button', {name: 'Bulk'}).getAttribute('aria-pressed')).toBe('true');
    await page.getByRole('button', {name: 'Sign Document'}).click();
    await poll(async () => {
      const d = await declaration();
      return [d.inspectorName, d.signerUserId, d.reviewerName ?? '', d.supervisorSignerUserId ?? ''];
    }, 60_000).toEqual(['TEST MEMBER', admin.id, '', '']);
    await part5.getByRole('region', {name: 'Reviewed by Qualified Supervisor'}).getByRole('button', {name: 'Sign As...'}).click();
    await page.getByRole('button', {name: 'Sign Document'}).click();
    await poll(async () => {
      const d = await declaration();
      return [d.reviewerName, d.supervisorSignerUserId, d.inspectorName];
    }, 60_000).toEqual(['TEST MEMBER', admin.id, 'TEST MEMBER']);

    await page.getByRole('button', {name: 'Actions', exact: true}).click();
    await page.getByRole('menuitem', {name: 'Lock & Print PDF'}).click();
    await page.screenshot({path: path.join(artifactsDir('minor-works-certificate'), 'lock-question.png')});
    const [download] = await Promise.all([
      page.waitForEvent('download', {timeout: 120_000}),
      page.getByRole('alertdialog').getByRole('button', {name: 'Lock Report'}).click(),
    ]);
    expect(download.suggestedFilename()).toBe(`12-High-St-Leeds-MW-${serial}.pdf`);
    const pdf = await readFile(await download.path());
    expect(pdf.subarray(0, 5).toString('latin1')).toBe('%PDF-');
    const [row] = await sql`SELECT "lockReferenceNumber", "part2_details", "part3_declaration" FROM "minor_works_reports" WHERE "id" = ${id}`;
    expect(row!.lockReferenceNumber).toBeTruthy();
    expect(row!.part2_details.circuits.map((c: Row) => c.circuitDetails?.circuitDescription)).toEqual(['1 - KITCHEN RING', '2 - GARAGE RADIAL']);
    expect(row!.part3_declaration).toMatchObject({inspectorName: 'TEST MEMBER', reviewerName: 'TEST MEMBER', supervisorSignerUserId: admin.id});
    const pdfPath = path.join(artifactsDir('minor-works-certificate'), 'certificate.pdf');
    await writeFile(pdfPath, pdf);
    const {stdout: text} = await promisify(execFile)('pdftotext', ['-layout', pdfPath, '-']);
    for (const expected of ['1 - KITCHEN RING', '2 - GARAGE RADIAL', serial, String(row!.lockReferenceNumber)]) expect(text).toContain(expected);
    // Inspector and reviewer both print the member's name.
    expect(text.split('TEST MEMBER').length - 1).toBeGreaterThanOrEqual(2);
    await page.getByText(String(row!.lockReferenceNumber)).first().waitFor({timeout: 30_000});
    await page.screenshot({path: path.join(artifactsDir('minor-works-certificate'), 'locked.png'), fullPage: true});
    expect(errors).toEqual([]);
  });
});
