// The PAT report in Debian's Chromium against the real stack: "/pat-testing/new"
// is stored once its client is chosen; a test date and two appliances typed in
// the grid reach PostgreSQL under "Building 1"; a header fills Earth continuity
// and numbers the appliances; a tester's CSV adds its new appliances once; a
// photo taken offline stays on the row through a reload and uploads later; a
// test date is picked from the popover at its cell; on a phone the row
// numbers choose rows for the touch bar; "Lock & Print PDF" locks it and saves
// the site's PAT file.
import {readFile} from 'node:fs/promises';
import path from 'node:path';
import type {Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {goInApp} from '../certificates/stackPage.ts';
import {appStack, poll, type Row} from '../details/appStack.ts';
import {artifactsDir} from '../support/browser.ts';
import {buildOfflineApp, type OfflineApp} from '../support/offlineApp.ts';
import {cameraPhoto} from '../support/cameraPhoto.ts';

const stack = appStack('pat-testing-certificate');
const api = () => inject('apiUrl');
const reports = async (): Promise<Row[]> =>
  await stack.sql`SELECT * FROM "pat_testing_reports" WHERE "companyId" = ${stack.admin.companyId} ORDER BY "createdAt"`;

/**
 * A data cell of the appliance grid (row and column count from 0, the row header aside), found by
 * its row number: the grid redraws only changed rows, so the rows' order in the page is no guide.
 */
const cellAt = (page: Page, row: number, column: number) =>
  page.locator(`.pat-appliance-schedule-grid .slick-row[data-row="${row}"] .slick-cell.l${column + 1}`);

/** Types into a data cell of the appliance grid. */
async function typeInCell(page: Page, row: number, column: number, text: string): Promise<void> {
  await cellAt(page, row, column).click();
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

/** Presses a lower header cell of the appliance grid, as a click on it does. */
async function pressHeader(page: Page, title: string) {
  const header = page.locator(`.pat-appliance-schedule-grid .slick-header-column[title="${title}"]`).first();
  await header.scrollIntoViewIfNeeded();
  const box = await header.boundingBox();
  if (!box) throw new Error(`no header ${title}`);
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.up();
  return page.getByRole('dialog');
}

let app: OfflineApp;
let offline = false;
const cutOff = (next: boolean) => {
  offline = next;
  if (next) app.zero.pause();
  else app.zero.resume();
};
beforeAll(async () => {
  app = await buildOfflineApp(api(), inject('zeroUrl'));
}, 240_000);
afterAll(async () => {
  await app?.close();
});

describe('PAT report on the real stack', {timeout: 300_000}, () => {
  it('is stored with its client, keeps two appliances typed in the grid, and locks and prints as <site>-PAT-<serial>.pdf', async () => {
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

    await goInApp(page, '/pat-testing/new');
    await page.locator('#client-select').waitFor({timeout: 60_000});
    expect(await page.getByLabel('Certificate test date').isDisabled()).toBe(true);

    await page.locator('#client-select').click();
    await page.getByRole('option', {name: 'Mill Lane Lettings'}).click();
    await page.waitForURL(/\/pat-testing\/[A-Za-z0-9_-]{21}$/, {timeout: 60_000});
    const id = new URL(page.url()).pathname.split('/')[2]!;
    await page.locator('#installation-address').fill('12 High St, Leeds');
    await poll(() => page.getByLabel('Certificate test date').isDisabled(), 60_000).toBe(false);

    await page.getByLabel('Certificate test date').fill('31/01/2025');
    await page.getByLabel('Certificate test date').blur();
    await poll(async () => (await reports())[0]?.test_details, 60_000).toMatchObject({testDate: '2025-01-31', nextInspectionDate: '2026-01-31'});

    await page.getByRole('button', {name: 'Add appliance', exact: true}).click();
    await cellAt(page, 0, 0).waitFor();
    await page.getByRole('button', {name: 'Add appliance', exact: true}).click();
    await cellAt(page, 1, 0).waitFor();
    await typeInCell(page, 0, 0, 'Kettle');
    await typeInCell(page, 0, 2, 'PAT1');
    await typeInCell(page, 0, 3, 'i');
    await typeInCell(page, 1, 0, 'Drill');
    await typeInCell(page, 1, 7, '0.08');
    const rowsOf = async () =>
      ((await reports())[0]!.appliance_schedule_tables as {name: string; rows: Row[]}[]).map((t) => [
        t.name,
        t.rows.map((r) => [r.description, r.applianceId, r.applianceClass, r.testDate, r.earthContinuityOhms]),
      ]);
    await poll(rowsOf, 60_000).toEqual([
      [
        'Building 1',
        [
          ['Kettle', 'PAT1', 'I', '2025-01-31', undefined],
          ['Drill', undefined, undefined, '2025-01-31', '0.08'],
        ],
      ],
    ]);
    const serial = String((await reports())[0]!.serial_number);
    await page.screenshot({path: path.join(artifactsDir('pat-testing-certificate'), 'appliances.png'), fullPage: true});

    // Earth continuity from its header: the blank row only; then numbers with a prefix.
    const fill = await pressHeader(page, 'Fill Earth continuity');
    await fill.getByRole('button', {name: '0.05 Ω'}).click();
    await page.screenshot({path: path.join(artifactsDir('pat-testing-certificate'), 'fill-earth.png')});
    await fill.getByRole('button', {name: 'Fill blanks (1)'}).click();
    await poll(async () => (await rowsOf())[0]![1], 60_000).toEqual([
      ['Kettle', 'PAT1', 'I', '2025-01-31', '0.05'],
      ['Drill', undefined, undefined, '2025-01-31', '0.08'],
    ]);
    const numbers = await pressHeader(page, 'Generate appliance numbers');
    await numbers.getByLabel('Prefix + number').check();
    await numbers.getByText('PAT1, PAT2').waitFor();
    await page.screenshot({path: path.join(artifactsDir('pat-testing-certificate'), 'numbering.png')});
    await numbers.getByRole('button', {name: 'Apply numbers (2)'}).click();
    await poll(async () => ((await rowsOf())[0]![1] as unknown[][]).map((r) => r[1]), 60_000).toEqual(['PAT1', 'PAT2']);

    // A tester's CSV: the one appliance new to the building is added; the same file again adds none.
    const csv = {name: 'tester.csv', mimeType: 'text/csv', buffer: Buffer.from('Asset ID,Description,Result\nPAT2,Drill,pass\nPAT3,Toaster,fail\n')};
    for (const expected of ['1 asset added', 'No new assets. The appliances are already in this table or repeated in the file.']) {
      await page.getByRole('button', {name: 'Upload', exact: true}).click();
      const upload = page.getByRole('dialog', {name: 'Import PAT assets'});
      await upload.getByLabel('Appliance table', {exact: true}).setInputFiles(csv);
      await upload.getByRole('button', {name: 'Read table'}).click();
      await page.getByText(expected).first().waitFor({timeout: 60_000});
      await page.screenshot({path: path.join(artifactsDir('pat-testing-certificate'), `upload-${expected.startsWith('No') ? 'again' : 'first'}.png`)});
      await page.keyboard.press('Escape');
      await upload.waitFor({state: 'hidden'});
    }
    await poll(async () => ((await rowsOf())[0]![1] as unknown[][]).map((r) => [r[0], r[1]]), 60_000).toEqual([
      ['Kettle', 'PAT1'],
      ['Drill', 'PAT2'],
      ['Toaster', 'PAT3'],
    ]);
    await cellAt(page, 2, 0).waitFor();

    // The kettle's row saved as a snippet fills only the empty values of the imported toaster.
    const rowMenu = async (row: number, command: string) => {
      await cellAt(page, row, 0).click({button: 'right'});
      await page.locator('.kv-grid-menu').getByRole('menuitem', {name: command}).click();
    };
    await rowMenu(0, 'Save Row as Snippet...');
    const save = page.getByRole('dialog', {name: 'Save row as snippet'});
    await save.getByLabel('Template name').fill('Office kettle');
    await save.getByRole('button', {name: 'Save snippet'}).click();
    await poll(
      async () => (await sql`SELECT "title", "reportType", "fieldPath" FROM "snippets" WHERE "createdBy" = ${admin.id}`).map((r) => ({...r})),
      60_000,
    ).toEqual([{title: 'Office kettle', reportType: 'PAT', fieldPath: 'pat_appliance_template'}]);
    await rowMenu(2, 'Fill from Snippet...');
    const picker = page.getByRole('dialog', {name: 'Appliance Snippets'});
    await picker.getByRole('button', {name: /Office kettle/}).click({timeout: 60_000});
    await poll(async () => {
      const toaster = ((await rowsOf())[0]![1] as unknown[][])[2]!;
      return [toaster[0], toaster[1], toaster[4]];
    }, 60_000).toEqual(['Toaster', 'PAT3', '0.05']);

    // The drill's test date from the popover at its cell: Escape keeps the old date, a picked day is stored.
    const dateCell = cellAt(page, 1, 4);
    const datePopover = page.getByLabel('Appliance test date');
    await dateCell.click();
    await datePopover.waitFor();
    await page.keyboard.press('Escape');
    await datePopover.waitFor({state: 'hidden'});
    await dateCell.click();
    await page.getByRole('button', {name: /January 15th, 2025/}).waitFor();
    await page.screenshot({path: path.join(artifactsDir('pat-testing-certificate'), 'test-date-popover.png')});
    await page.getByRole('button', {name: /January 15th, 2025/}).click();
    await datePopover.waitFor({state: 'hidden'});
    await poll(async () => ((await rowsOf())[0]![1] as unknown[][]).map((r) => r[3]), 60_000).toEqual(['2025-01-31', '2025-01-15', '2025-01-31']);
    await page.getByText('15/01/2025').waitFor();

    // A photo of the kettle taken offline: on the row and the device through a reload, uploaded once back online.
    const kettle = String((((await reports())[0]!.appliance_schedule_tables as {rows: Row[]}[])[0]!.rows[0] as Row).id);
    const photo = await cameraPhoto(page, 800, 600);
    cutOff(true);
    await page.getByRole('button', {name: 'Kettle, 0 photos'}).click();
    const photos = page.getByRole('dialog', {name: 'Kettle'});
    await photos.getByLabel('Choose appliance photos').setInputFiles({name: 'kettle.jpg', mimeType: 'image/jpeg', buffer: photo});
    await photos.getByRole('img', {name: 'Photo 1 of Kettle'}).waitFor({timeout: 30_000});
    await page.keyboard.press('Escape');
    await photos.waitFor({state: 'hidden'});
    await page.reload();
    await page.getByRole('button', {name: 'Kettle, 1 photo'}).click({timeout: 60_000});
    await photos.getByRole('button', {name: 'Preview photo 1'}).click();
    await page.getByTestId('photo-viewer').getByRole('img', {name: 'Enlarged view'}).waitFor({timeout: 30_000});
    await page.getByTestId('photo-viewer').screenshot({path: path.join(artifactsDir('pat-testing-certificate'), 'photo-offline.png')});
    const uploads = async () =>
      (
        await sql`SELECT "target_id", "report_id" FROM "kelvanor_private"."photo_uploads" WHERE "company_id" = ${admin.companyId} AND "target_type" = 'pat-asset'`
      ).map((r) => ({...r}));
    expect(await uploads()).toEqual([]);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await photos.waitFor({state: 'hidden'});
    cutOff(false);
    await poll(async () => (((await reports())[0]!.appliance_schedule_tables as {rows: Row[]}[])[0]!.rows[0]!.photos as unknown[])?.length, 90_000).toBe(1);
    await poll(uploads, 120_000).toEqual([{target_id: kettle, report_id: id}]);
    // Uploaded, the device copy is gone: the full photo now comes from the server.
    await page.reload();
    await page.getByRole('button', {name: 'Kettle, 1 photo'}).waitFor({timeout: 60_000});
    await page.locator('.pat-appliance-schedule-grid').screenshot({path: path.join(artifactsDir('pat-testing-certificate'), 'photo-cell.png')});
    await page.getByRole('button', {name: 'Kettle, 1 photo'}).click();
    await photos.getByRole('button', {name: 'Preview photo 1'}).click();
    await page.getByTestId('photo-viewer').getByRole('img', {name: 'Enlarged view'}).waitFor({timeout: 30_000});
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await photos.waitFor({state: 'hidden'});

    // On a phone the row numbers are toggles for the touch bar: two tapped rows move down together.
    const phone = await stack.browser.newContext({viewport: {width: 390, height: 844}, hasTouch: true, isMobile: true});
    try {
      await app.serve(phone, () => offline);
      const touch = await phone.newPage();
      stack.track(touch);
      touch.on('pageerror', (error) => errors.push(error.message));
      await touch.goto(`${api()}/login`);
      await touch.fill('#email', admin.email);
      await touch.fill('#password', admin.password);
      await touch.getByRole('button', {name: 'Sign in'}).click();
      await touch.waitForURL(/\/dashboard$/, {timeout: 60_000});
      await goInApp(touch, `/pat-testing/${id}`);
      const bar = touch.locator('[data-touch-row-actions]');
      await bar.getByText('Tap a cell to manage, or row numbers to select.').waitFor({timeout: 60_000});
      const toggle = (n: number) => touch.getByRole('button', {name: `Select row ${n}`, exact: true});
      await toggle(1).tap();
      await poll(() => bar.getByRole('status').textContent()).toContain('Row 1');
      await toggle(2).tap();
      await poll(() => bar.getByRole('status').textContent()).toContain('2 rows selected');
      expect(await Promise.all([1, 2, 3].map((n) => toggle(n).getAttribute('aria-pressed')))).toEqual(['true', 'true', 'false']);
      expect(await bar.getByRole('button', {name: 'Fill from snippet…'}).isDisabled()).toBe(true);
      expect(await bar.getByRole('button', {name: 'Move selection up'}).isDisabled()).toBe(true);
      await touch.screenshot({path: path.join(artifactsDir('pat-testing-certificate'), 'touch-rows.png')});
      await bar.getByRole('button', {name: 'Move selection down'}).tap();
      await poll(async () => ((await rowsOf())[0]![1] as unknown[][]).map((r) => r[0]), 60_000).toEqual(['Toaster', 'Kettle', 'Drill']);
      // The moved rows stay chosen, now under the numbers 2 and 3.
      await poll(() => Promise.all([1, 2, 3].map((n) => toggle(n).getAttribute('aria-pressed')))).toEqual(['false', 'true', 'true']);
      await toggle(2).tap();
      await poll(() => bar.getByRole('status').textContent()).toContain('Row 3');
    } finally {
      await phone.close();
    }

    await page.getByRole('button', {name: 'Actions', exact: true}).click();
    await page.getByRole('menuitem', {name: 'Lock & Print PDF'}).click();
    const [download] = await Promise.all([
      page.waitForEvent('download', {timeout: 120_000}),
      page.getByRole('alertdialog').getByRole('button', {name: 'Lock Report'}).click(),
    ]);
    expect(download.suggestedFilename()).toBe(`12-High-St-Leeds-PAT-${serial}.pdf`);
    expect((await readFile(await download.path())).subarray(0, 5).toString('latin1')).toBe('%PDF-');
    const [row] = await sql`SELECT "lockReferenceNumber" FROM "pat_testing_reports" WHERE "id" = ${id}`;
    expect(row!.lockReferenceNumber).toBeTruthy();
    await page.getByText(String(row!.lockReferenceNumber)).first().waitFor({timeout: 30_000});
    await page.screenshot({path: path.join(artifactsDir('pat-testing-certificate'), 'locked.png'), fullPage: true});
    expect(errors).toEqual([]);
  });
});
