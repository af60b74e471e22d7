// The emergency lighting logbook in Debian's Chromium against the real stack: a new site
// logbook, fittings added under a building filter, a pasted block, an annual test and a
// failure with its reason recorded as an open fault and closed by a dated passing retest,
// all read back from PostgreSQL.
import {join} from 'node:path';
import type {Browser, Page} from 'playwright-core';
import {describe, expect, inject, it} from 'vitest';
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import type {Sql} from '../../server/src/db/pool.ts';
import {artifactsDir} from '../support/browser.ts';
import {useStackSession} from '../support/stackSession.ts';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';

let browser: Browser;
let sql: Sql;
useStackSession((session) => ({browser, sql} = session));

// A 2 x 2 red PNG.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGP4z8AARAwQCgAf7gP9i18U1AAAAABJRU5ErkJggg==';

const mod = process.platform === 'darwin' ? 'Meta' : 'Control';

async function until<T>(what: string, read: () => Promise<T>, done: (value: T) => boolean, timeout = 60_000): Promise<T> {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await read();
    if (done(value)) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(value)}`);
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

/** A data cell of the register grid (row and column count from 0, the row header aside). */
async function clickRegisterCell(page: Page, row: number, column: number): Promise<void> {
  const cells = page.locator(`.pat-appliance-schedule-grid .slick-cell.l${column + 1}`);
  if ((await cells.count()) === 0) {
    const html = await page.locator('.pat-appliance-schedule-grid').innerHTML();
    throw new Error(`no register cells: ${html.slice(0, 3000)}`);
  }
  await cells.nth(row).click();
}

describe('the emergency lighting logbook', {timeout: 300_000}, () => {
  it('a new site logbook, ten fittings under Building 2, a pasted block, an annual test, an open fault and its retest', async () => {
    const admin = await createAccount(sql);
    const clientId = `elc-${admin.companyId.slice(0, 8)}`;
    await sql`INSERT INTO "client" ("id", "ownerId", "name", "email") VALUES (${clientId}, ${admin.id}, 'Depot Holdings', 'office@depot.test')`;
    const page = await signInOnStack(browser, inject('apiUrl'), admin);
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], {origin: inject('apiUrl')});

    await goInApp(page, '/certificates');
    await goInApp(page, '/emergency-lighting/logbooks');
    await page.getByRole('heading', {name: 'Emergency Lighting Logbooks'}).waitFor({timeout: 60_000});
    await page.getByText('No site logbooks are available on this device yet.').waitFor();
    await page.getByRole('button', {name: 'New site logbook'}).click();
    await page.locator('#client-select').click();
    await page.getByRole('option', {name: /Depot Holdings/}).click();
    await page.locator('#installation-address').fill('1 Depot Road');
    await page.getByRole('button', {name: 'Save site logbook'}).click();
    await page.waitForURL(/\/emergency-lighting\/logbooks\/(?!new)[^/]+$/, {timeout: 30_000});
    const logbookId = new URL(page.url()).pathname.split('/').pop()!;
    const [logbook] = await until(
      'the logbook row',
      () => sql`SELECT "clientId", "siteAddress" FROM "el_logbooks" WHERE "id" = ${logbookId}`,
      (rows) => rows.length === 1,
    );
    expect(logbook).toMatchObject({clientId, siteAddress: '1 Depot Road'});

    // One fitting moved to Building 2, then ten more added under that filter.
    await page.getByRole('button', {name: 'Add fitting'}).click();
    await page.getByRole('button', {name: 'New fitting · Edit details'}).click();
    const dialog = page.getByRole('dialog', {name: 'Fitting details'});
    await dialog.getByLabel('Building / area').fill('Building 2');
    await dialog.getByRole('button', {name: 'Done'}).click();
    await until(
      'the fitting in Building 2',
      () => sql`SELECT "details" FROM "el_lighting_assets" WHERE "logbookId" = ${logbookId}`,
      (rows) => rows.some((row) => row.details.group === 'Building 2'),
    );
    await page.getByLabel('Filter building / area').selectOption('Building 2');
    await page.getByRole('button', {name: 'Add 10 fittings'}).click();
    const assets = () => sql`SELECT "id", "details", "createdAt" FROM "el_lighting_assets" WHERE "logbookId" = ${logbookId} ORDER BY "createdAt", "id"`;
    await until('eleven fittings in Building 2', assets, (rows) => rows.length === 11 && rows.every((row) => row.details.group === 'Building 2'));
    await page.locator('.pat-appliance-schedule-grid .slick-row').nth(10).waitFor();

    // A block pasted into the register: asset numbers, groups, locations and types of all eleven.
    const block = Array.from({length: 11}, (_, i) => [`EL-${String(i + 1).padStart(2, '0')}`, 'Building 2', `Corridor ${i + 1}`, 'Bulkhead']);
    await clickRegisterCell(page, 0, 0);
    await page.evaluate((text) => navigator.clipboard.writeText(text), block.map((line) => line.join('\t')).join('\n'));
    await page.keyboard.press(`${mod}+v`);
    const pasted = await until('the pasted block', assets, (rows) => rows.every((row) => row.details.assetNumber && row.details.fittingType === 'Bulkhead'));
    expect(pasted.map((row) => row.details.assetNumber)).toEqual(block.map((line) => line[0]));
    await page.screenshot({path: join(artifactsDir('el-logbook'), 'register.png'), fullPage: true});

    // The annual test: one result per fitting, in register order.
    await page.getByRole('tab', {name: 'Visit history'}).click();
    await page.getByRole('button', {name: 'Start annual duration test'}).click();
    await page.waitForURL(/\/el-logbook\/[^/]+$/, {timeout: 30_000});
    const visitId = new URL(page.url()).pathname.split('/').pop()!;
    await expect(page.getByTestId('result-row').count()).resolves.toBe(11);
    expect(await page.getByTestId('result-row').nth(0).locator('td').nth(1).textContent()).toBe('EL-01');
    const [visit] = await until(
      'the visit row',
      () => sql`SELECT "visit_details", "serial_number" FROM "el_logbook_reports" WHERE "id" = ${visitId}`,
      (rows) => rows.length === 1,
    );
    expect(visit!.visit_details.testType).toBe('ANNUAL');
    expect(visit!.serial_number).toMatch(/^ELL-[0-9A-F]{8}$/);

    // A failure with its reason is an open fault.
    await page.getByLabel('Result for EL-03').selectOption('FAIL');
    await page.getByTestId('result-row').nth(2).getByRole('button', {name: 'Fault / photo'}).click();
    const checks = page.getByRole('dialog', {name: 'EL-03 — checks and fault details'});
    await checks.getByLabel('Fault / exclusion reason').fill('Lamp does not light');
    await checks.getByRole('button', {name: 'Done'}).click();
    await page.getByText('EL-03 · Open fault').waitFor();
    expect(await page.getByTestId('outstanding-faults').textContent()).toBe('1');
    const faults = await until(
      'the fault row',
      () => sql`SELECT "details", "reportId" FROM "el_lighting_faults" WHERE "logbookId" = ${logbookId}`,
      (rows) => rows.length === 1 && rows[0]!.details.reason === 'Lamp does not light',
    );
    expect(faults[0]).toMatchObject({reportId: visitId, details: {failureDate: visit!.visit_details.testDate}});

    // A photo picked from a file shows as a thumbnail at once and uploads while online.
    const faultEntry = page.getByTestId('fault-entry').first();
    await faultEntry.getByRole('button', {name: 'Add photo'}).click();
    await page
      .getByRole('dialog', {name: 'Add Photo'})
      .getByTestId('photo-file-input')
      .setInputFiles({name: 'lamp.png', mimeType: 'image/png', buffer: Buffer.from(PNG, 'base64')});
    await faultEntry.getByAltText('Lighting fault or repair evidence').waitFor();
    const photos = await until(
      'the uploaded photo reference',
      () => sql`SELECT "photos" FROM "el_lighting_faults" WHERE "logbookId" = ${logbookId}`,
      (rows) => (rows[0]?.photos ?? []).length === 1,
    );
    expect(photos[0]!.photos[0]).toMatch(/^local:|^\//);
    await faultEntry.getByRole('button', {name: 'Remove pending photo'}).waitFor({state: 'detached', timeout: 60_000});
    await faultEntry.getByAltText('Lighting fault or repair evidence').waitFor();

    // A repair with a dated passing retest closes the fault.
    await page.getByRole('button', {name: 'Log repair / retest'}).click();
    const repair = page.getByRole('dialog', {name: 'Repair and retest'});
    await repair.getByLabel('Work carried out').fill('Replaced lamp and battery');
    await repair.getByLabel('Retest date').click();
    await page.keyboard.type('20122026');
    await repair.getByLabel('Retest outcome').selectOption('PASS');
    await repair.getByRole('button', {name: 'Save repair'}).click();
    await page.getByText('EL-03 · Retested 2026-12-20').waitFor();
    expect(await page.getByTestId('outstanding-faults').textContent()).toBe('0');
    const [saved] = await until(
      'the repair row',
      () => sql`SELECT "details", "reportId" FROM "el_lighting_repairs" WHERE "logbookId" = ${logbookId}`,
      (rows) => rows.length === 1,
    );
    expect(saved).toMatchObject({
      reportId: visitId,
      details: {work: 'Replaced lamp and battery', retestDate: '2026-12-20', retestOutcome: 'PASS', engineer: 'Test Member'},
    });
    await page.screenshot({path: join(artifactsDir('el-logbook'), 'visit.png'), fullPage: true});
    await page
      .getByTestId('fault-entry')
      .first()
      .screenshot({path: join(artifactsDir('el-logbook'), 'fault.png')});
    await page.context().close();
  });
});
