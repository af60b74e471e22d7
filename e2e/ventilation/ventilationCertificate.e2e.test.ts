// The ventilation certificate in Debian's Chromium against the real stack: a
// stored record with trailing empty fan rows opens trimmed and the shorter
// record reaches PostgreSQL; "Lock & Print PDF" locks it and saves the site's
// VTC file straight from the lock's answer.
import {readFile} from 'node:fs/promises';
import path from 'node:path';
import {describe, expect, inject, it} from 'vitest';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';
import {appStack, poll, type Row} from '../details/appStack.ts';
import {artifactsDir} from '../support/browser.ts';

const stack = appStack('ventilation-certificate');
const api = () => inject('apiUrl');
const rowOf = async (id: string): Promise<Row> => (await stack.sql`SELECT * FROM "ventilation_test_reports" WHERE "id" = ${id}`)[0] as Row;
const ID = 'vtcE2eRecord000000001';

describe('Ventilation certificate on the real stack', {timeout: 300_000}, () => {
  it('opens a record trimmed and saved, and Lock & Print saves <site>-VTC-<serial>.pdf at once', async () => {
    const {admin, sql} = stack;
    await sql`UPDATE "company_profile" SET "schemeName" = 'NICEIC', "registrationNumber" = 'REG-123', "tradingTitle" = 'Mill Sparks' WHERE "id" = ${admin.companyId}`;
    const [client] = await sql`SELECT "id" FROM "client" WHERE "ownerId" = ${admin.id} LIMIT 1`;
    const fans = [{id: 'fanA', reference: 'Kitchen', manufacturer: 'Vent-Axia'}, {id: 'fanB'}, {id: 'fanC', model: '   '}];
    const measurements = [{id: 'mA', measuredExtractRateLs: '31'}, {id: 'mB'}];
    await sql`INSERT INTO "ventilation_test_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number",
      "part1_details", "part2_system_details", "part3_inspection", "part4_commissioning", "part5_declaration")
      VALUES (${ID}, ${admin.id}, ${admin.id}, ${client!.id}, ${admin.companyId}, ${new Date().toISOString()}, '12 High St, Leeds', '26123-VT',
        ${sql.json({clientDetails: {name: 'Mill Lane Lettings'}, contractorDetails: {}, installationDetails: {}})},
        ${sql.json({intermittentFans: fans, workDetails: 'New kitchen fan'})}, ${sql.json({})},
        ${sql.json({extractFanMeasurements: measurements, extractAirflowMeasurements: [{id: 'aA'}], supplyAirflowMeasurements: [{id: 'sA'}]})},
        ${sql.json({})})`;

    const page = await signInOnStack(stack.browser, api(), admin);
    stack.track(page);
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await goInApp(page, `/ventilation-test/${ID}`);
    await page.getByRole('heading', {name: 'Fan detail 1'}).waitFor({timeout: 60_000});
    expect(await page.getByRole('heading', {name: /^Fan detail \d$/}).count()).toBe(1);
    expect(await page.getByRole('heading', {name: /^Fan measurement \d$/}).count()).toBe(1);
    await poll(async () => {
      const row = await rowOf(ID);
      return [row.part2_system_details.intermittentFans, row.part4_commissioning.extractFanMeasurements, row.part2_system_details.workDetails];
    }, 60_000).toEqual([[fans[0]], [measurements[0]], 'New kitchen fan']);
    // The shown default of the measurement's reference is not stored.
    expect(await page.getByLabel('Fan reference').inputValue()).toBe('Extract fan 1');
    expect((await rowOf(ID)).part4_commissioning.extractFanMeasurements[0].fanReference).toBeUndefined();
    await page.screenshot({path: path.join(artifactsDir('ventilation-certificate'), 'trimmed.png'), fullPage: true});

    await page.getByRole('button', {name: 'Actions', exact: true}).click();
    await page.getByRole('menuitem', {name: 'Lock & Print PDF'}).click();
    await page.getByRole('alertdialog').getByText('Lock this ventilation certificate?').waitFor();
    const [download] = await Promise.all([
      page.waitForEvent('download', {timeout: 120_000}),
      page.getByRole('alertdialog').getByRole('button', {name: 'Lock certificate'}).click(),
    ]);
    expect(download.suggestedFilename()).toBe('12-High-St-Leeds-VTC-26123-VT.pdf');
    expect((await readFile(await download.path())).subarray(0, 5).toString('latin1')).toBe('%PDF-');
    const row = await rowOf(ID);
    expect(row.lockReferenceNumber).toBeTruthy();
    await page.getByText(String(row.lockReferenceNumber)).first().waitFor({timeout: 30_000});
    await page.screenshot({path: path.join(artifactsDir('ventilation-certificate'), 'locked.png'), fullPage: true});
    expect(errors).toEqual([]);
  });
});
