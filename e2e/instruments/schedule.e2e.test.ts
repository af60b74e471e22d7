// The live link in the EICR editor itself, against the real stack: a fake
// MFT-X1 (the page's Web Bluetooth replaced by test frames) is found from the
// Veltrace menu of the circuit schedule step, and the readings it sends land
// in the matched rows and reach PostgreSQL, as on site.
import path from 'node:path';
import type {Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {goInApp} from '../certificates/stackPage.ts';
import {artifactsDir, launchChromium} from '../support/browser.ts';
import {installFakeInstruments, mftX1Frame} from '../support/fakeInstruments.ts';

const run = `live${Date.now().toString(36)}`;
const report = `${run}-r`;
const board = `${run}-db1`;
const circuit = (n: number) => `${run}-c${n}`;
const DEVICE = {opd_bsEn: '60898', opd_type: 'B', opd_ratingA: '32', opd_maxZsOhms: '1.37', maxDisconnectionTimeSecs: '0.4'};

let sql: Sql;
let browser: Awaited<ReturnType<typeof launchChromium>>;

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 2);
  const [admin] = await sql<{id: string; companyId: string}[]>`SELECT "id", "companyId" FROM "user" WHERE lower("email") = lower(${inject('adminEmail')})`;
  if (!admin) throw new Error('demo admin missing');
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${`${run}-client`}, ${admin.id}, 'Live Link Client')`;
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress")
    VALUES (${report}, ${admin.id}, ${admin.id}, ${`${run}-client`}, ${admin.companyId}, ${new Date().toISOString()}, '3 Meter Row')`;
  await sql`INSERT INTO "distribution_boards" ("id", "reportId", "designation", "order", "phaseConfiguration") VALUES (${board}, ${report}, 'DB1', 1, '1')`;
  for (const n of [1, 2]) {
    const rcd = n === 2 ? {rcd_bsEn: '61008', rcd_type: 'S', rcd_ratingA: '40', rcd_operatingCurrentMa: '100'} : {};
    await sql`INSERT INTO "report_circuits" ${sql({id: circuit(n), boardId: board, circuitNumber: String(n), description: n === 1 ? 'Lights' : 'Sockets', order: n, ...DEVICE, ...rcd})}`;
    await sql`INSERT INTO "report_circuit_tests" ${sql({id: circuit(n), circuitId: circuit(n)})}`;
  }
  browser = await launchChromium(['--disable-features=LocalNetworkAccessChecks']);
});

afterAll(async () => {
  await browser?.close();
  await sql?.end({timeout: 5});
});

const testRow = async (n: number) => (await sql<Record<string, unknown>[]>`SELECT * FROM "report_circuit_tests" WHERE "id" = ${circuit(n)}`)[0];
const notify = (page: Page, bytes: number[]) => page.evaluate((b) => window.__fakeInstruments.notify(b), bytes);

describe('the live link in the EICR schedule step', {timeout: 240_000}, () => {
  it('a fake MFT-X1 found from the menu writes its readings into the matched rows and PostgreSQL', async () => {
    const context = await browser.newContext({viewport: {width: 1440, height: 900}});
    await installFakeInstruments(context);
    const page = await context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    page.on('console', (m) => {
      if (m.type() === 'error') errors.push(m.text());
    });
    try {
      await page.goto(`${inject('apiUrl')}/login`);
      await page.fill('#email', inject('adminEmail'));
      await page.fill('#password', inject('adminPassword'));
      await page.getByRole('button', {name: 'Sign in'}).click();
      await page.waitForURL(/\/dashboard$/, {timeout: 60_000});
      await goInApp(page, `/eicr/${report}/step/5`);

      const trigger = page.locator('[data-slot="veltrace-menu-trigger"]');
      // The grid's section mounts as it comes near the viewport, as the electrician scrolls to it.
      await expect
        .poll(
          async () => {
            await page.mouse.wheel(0, 600);
            return trigger.count();
          },
          {timeout: 60_000},
        )
        .toBe(1);
      await trigger.waitFor({timeout: 60_000}).catch(async (error) => {
        await page.screenshot({path: path.join(artifactsDir('instruments'), 'schedule-no-menu.png'), fullPage: true});
        throw new Error(`no instrument menu on the schedule step; page errors: ${JSON.stringify(errors)}`, {cause: error});
      });
      await expect.poll(() => trigger.isEnabled(), {timeout: 60_000}).toBe(true);
      await trigger.click();
      await page.getByRole('tab', {name: 'MFT-X1'}).click();
      await page.getByRole('menuitem', {name: 'Find my MFT-X1', exact: true}).click();
      await expect.poll(() => trigger.textContent(), {timeout: 30_000}).toContain('MFT-X1');
      await expect.poll(async () => (await page.evaluate(() => window.__fakeInstruments.record())).subscriptions.length, {timeout: 30_000}).toBeGreaterThan(0);

      // R1+R2 and a 24 ms trip on circuit 1, then a 350 ms trip on circuit 2, which the
      // instrument sends as over range: it lands as ">300" and leaves the button flag.
      await notify(page, mftX1Frame({kind: 1, functionCode: 9, continuity: 45, circuit: 1}));
      await notify(page, mftX1Frame({kind: 6, rcdTenths: 240, circuit: 1}));
      await notify(page, mftX1Frame({kind: 6, rcdTenths: 3500, circuit: 2}));
      await expect
        .poll(
          async () => {
            const [one, two] = await Promise.all([testRow(1), testRow(2)]);
            return [one?.cont_R1R2, one?.rcd_operatingTimeMs, one?.rcd_testButtonOk ?? null, two?.rcd_operatingTimeMs, two?.rcd_testButtonOk ?? null];
          },
          {timeout: 90_000},
        )
        .toEqual(['0.45', '24.0', 'true', '>300', null]);

      // A second continuity reading for the same cell is refused and leaves the first.
      await notify(page, mftX1Frame({kind: 1, functionCode: 9, continuity: 60, circuit: 1}));
      await expect.poll(() => page.getByText(/already has a value/).count(), {timeout: 30_000}).toBeGreaterThan(0);
      await page.screenshot({path: path.join(artifactsDir('instruments'), 'schedule-live-link.png')});
      expect((await testRow(1))?.cont_R1R2).toBe('0.45');
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });
});
