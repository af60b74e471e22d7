// The home page, the bell and the office pages against the real stack: the member's
// visits and jobs from PostgreSQL, a calibration reminder acknowledged in one browser
// that stays acknowledged after a reload and in a second browser, and the admin and
// client pages as a member sees them.
import {join} from 'node:path';
import type {Browser, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {artifactsDir, launchChromium} from '../support/browser.ts';
import {goInApp, seedMember, signedInPage} from './support.ts';

let browser: Browser;
let sql: Sql;
const api = () => inject('apiUrl');

beforeAll(async () => {
  browser = await launchChromium();
  sql = createPool(inject('databaseUrl'), 2);
});
afterAll(async () => {
  await browser?.close();
  await sql?.end({timeout: 5});
});

const localDay = (offset: number) => {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};
const shot = (page: Page, name: string) => page.screenshot({path: join(artifactsDir('dashboard'), `${name}.png`), fullPage: true});

describe('dashboard and bell in Chromium', {timeout: 240_000}, () => {
  it('lists the visit and job, and keeps an acknowledged calibration acknowledged across a reload and a second browser', async () => {
    const admin = await seedMember(sql, 'admin', 'Dana Admin');
    const c = (await sql<{companyId: string}[]>`SELECT "companyId" FROM "user" WHERE "id" = ${admin.id}`)[0]!.companyId;
    const client = `dash-client-${c.slice(0, 8)}`;
    await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${client}, ${admin.id}, 'Harbour Lettings')`;
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number", "scheduledDate")
      VALUES (${`dash-${c.slice(0, 8)}`}, ${admin.id}, ${admin.id}, ${client}, ${c}, now(), '8 Harbour Row, Whitby', '26353-DA', ${localDay(0)})`;
    const calibrated = new Date(Date.now() - 350 * 86_400_000).toISOString().slice(0, 10);
    const instrument = `dash-mft-${c.slice(0, 8)}`;
    await sql`INSERT INTO "testing_equipment" ("id", "ownerId", "companyId", "instrumentType", "make", "model", "serialNumber", "calibrationDate")
      VALUES (${instrument}, ${admin.id}, ${c}, 'Multifunction tester', 'Megger', 'MFT1741', 'MFT-9', ${calibrated})`;

    const page = await signedInPage(browser, api(), admin);
    const schedule = page.getByTestId('upcoming-schedule');
    await schedule.getByRole('link', {name: 'View report for 8 Harbour Row, Whitby scheduled Today'}).waitFor({timeout: 60_000});
    await expect.poll(() => schedule.textContent()).toContain('🔥 Today');
    await page.getByTestId('active-reports').getByRole('link', {name: 'View report for 8 Harbour Row, Whitby - Harbour Lettings'}).waitFor();
    await page.getByRole('heading', {name: 'My Active Jobs'}).waitFor();
    await shot(page, 'dashboard');

    await page.getByRole('button', {name: /^[1-9]\d* unread notifications$/}).click({timeout: 60_000});
    await page.getByText('Megger MFT1741').waitFor();
    await shot(page, 'bell');
    await page.getByRole('menuitem', {name: 'Acknowledge calibration of Megger MFT1741'}).click();
    await page.getByText('Megger MFT1741').waitFor({state: 'detached', timeout: 30_000});
    await expect
      .poll(
        async () =>
          (
            await sql`SELECT 1 FROM "instrument_calibration_notification_acks" WHERE "instrumentId" = ${instrument} AND "userId" = ${admin.id} AND "calibrationDate" = ${calibrated}`
          ).length,
        {timeout: 30_000},
      )
      .toBe(1);

    await page.reload();
    await page.getByRole('button', {name: /unread notifications$/}).click({timeout: 60_000});
    await page.getByText('Notifications', {exact: true}).waitFor();
    // Give the replica time to deliver the equipment row: the reminder must not come back.
    await page.waitForTimeout(2_000);
    expect(await page.getByText('Megger MFT1741').count()).toBe(0);

    const second = await signedInPage(browser, api(), admin);
    await second.getByRole('button', {name: /unread notifications$/}).click({timeout: 60_000});
    await second.getByText('Notifications', {exact: true}).waitFor();
    await second.waitForTimeout(2_000);
    expect(await second.getByText('Megger MFT1741').count()).toBe(0);

    // The open menu hides the page from the accessibility tree: close it first.
    await second.keyboard.press('Escape');
    // The charting library's chunk is fetched only once the volume card is on screen.
    const chartChunks: string[] = [];
    second.on('request', (request) => {
      if (/\/DashboardVolumeChart-[^/]*\.js$/.test(request.url())) chartChunks.push(request.url());
    });
    const viewport = second.viewportSize();
    await second.setViewportSize({width: 1280, height: 480}); // the volume card starts below the fold
    await goInApp(second, '/admin/dashboard');
    await second.getByRole('heading', {name: 'Admin Dashboard'}).waitFor({timeout: 30_000});
    await second.getByText(/events? in the last 12 calendar weeks$/).waitFor({timeout: 30_000});
    const volumeCard = second.getByRole('region', {name: /^New report volume/}).last();
    await volumeCard.getByText(/created in this range$/).waitFor({timeout: 30_000});
    expect(await volumeCard.evaluate((el) => el.getBoundingClientRect().top > window.innerHeight)).toBe(true);
    await second.waitForTimeout(1_000);
    expect(chartChunks).toEqual([]);
    await volumeCard.scrollIntoViewIfNeeded();
    await second.locator('svg[aria-label="New reports by month"]').waitFor({timeout: 30_000});
    expect(chartChunks).toHaveLength(1);
    await volumeCard.getByRole('tab', {name: 'Weekly'}).click();
    await second.locator('svg[aria-label="New reports by week"]').waitFor();
    await volumeCard.screenshot({path: join(artifactsDir('dashboard'), 'admin-volume-chart.png')});
    if (viewport) await second.setViewportSize(viewport);
    await shot(second, 'admin-dashboard');
    await goInApp(second, '/settings/clients');
    await second.getByText('Harbour Lettings').waitFor({timeout: 30_000});
    await second.getByRole('button', {name: 'Delete client'}).click();
    await second.getByText('Harbour Lettings has 1 associated report.').waitFor();
    await shot(second, 'clients-delete-refused');
    await second.getByRole('button', {name: 'Close'}).click();

    // On a phone-wide window the best matches show under the search field as it is typed.
    await second.setViewportSize({width: 390, height: 800});
    const search = second.getByRole('textbox', {name: /^Search clients/});
    await search.pressSequentially('harb');
    const suggestions = second.getByRole('listbox', {name: 'Client suggestions'});
    await suggestions.getByRole('option', {name: /Harbour Lettings/}).waitFor();
    await shot(second, 'clients-quick-suggestions');
    await search.press('Enter');
    expect(await search.inputValue()).toBe('Harbour Lettings');
    expect(await suggestions.count()).toBe(0);
    await page.context().close();
    await second.context().close();
  });
});
