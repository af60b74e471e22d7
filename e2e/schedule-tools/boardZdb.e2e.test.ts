// The board card of the EICR circuit schedule step in the app, in Chromium
// against the real stack (PostgreSQL, the API and zero-cache): a main board's
// Zdb above the typical TN-S maximum is marked, and its warning is logged as a
// C2 observation linked to the board's Zdb that reaches PostgreSQL.
import path from 'node:path';
import type {Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {goInApp} from '../certificates/stackPage.ts';
import {artifactsDir, launchChromium} from '../support/browser.ts';

const run = `zdb${Date.now().toString(36)}`;
const report = `${run}-r`;
const board = `${run}-db1`;
const OBSERVATION_TEXT =
  "The TN-S earthing system origin distribution board earth fault loop impedance (Zdb) of 0.95Ω exceeds the distributor's typical maximum value of 0.8Ω. This requires investigation and reporting to the DNO.";

let sql: Sql;
let browser: Awaited<ReturnType<typeof launchChromium>>;

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 2);
  const [admin] = await sql<{id: string; companyId: string}[]>`SELECT "id", "companyId" FROM "user" WHERE lower("email") = lower(${inject('adminEmail')})`;
  if (!admin) throw new Error('demo admin missing');
  const part7 = {systemTypeAndEarthing: {tns: true}, supplyParameters: {nominalVoltageLineToEarthV: '230'}};
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${`${run}-client`}, ${admin.id}, 'Zdb Client')`;
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "part7_supply_earthing")
    VALUES (${report}, ${admin.id}, ${admin.id}, ${`${run}-client`}, ${admin.companyId}, ${new Date().toISOString()}, '8 Origin Way', ${sql.json(part7)})`;
  await sql`INSERT INTO "distribution_boards" ("id", "reportId", "designation", "location", "order", "phaseConfiguration") VALUES (${board}, ${report}, 'DB1', 'Hall cupboard', 1, '1')`;
  await sql`INSERT INTO "report_circuits" ${sql({id: `${run}-c1`, boardId: board, circuitNumber: '1', description: 'Lights', order: 1})}`;
  await sql`INSERT INTO "report_circuit_tests" ${sql({id: `${run}-c1`, circuitId: `${run}-c1`})}`;
  browser = await launchChromium(['--disable-features=LocalNetworkAccessChecks']);
});

afterAll(async () => {
  await browser?.close();
  await sql?.end({timeout: 5});
});

const poll = <T>(check: () => Promise<T> | T) => expect.poll(check, {timeout: 60_000});
const toastText = (page: Page, text: string) => page.locator('[data-sonner-toast]').filter({hasText: text});

describe('the board Zdb in the EICR schedule step', {timeout: 240_000}, () => {
  it('a Zdb over the TN-S limit shows its warning and logs "P11A - Zdb" as a C2 in PostgreSQL', async () => {
    const context = await browser.newContext({viewport: {width: 1440, height: 900}});
    const page = await context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    try {
      await page.goto(`${inject('apiUrl')}/login`);
      await page.fill('#email', inject('adminEmail'));
      await page.fill('#password', inject('adminPassword'));
      await page.getByRole('button', {name: 'Sign in'}).click();
      await page.waitForURL(/\/dashboard$/, {timeout: 60_000});
      await goInApp(page, `/eicr/${report}/step/5`);

      const zdb = page.getByRole('textbox', {name: 'Zdb (Ω)', exact: true});
      await zdb.waitFor({timeout: 60_000});
      const warning = page.getByRole('button', {name: 'View Zdb (Ω) validation warning'});
      // At the limit nothing is marked; just above it the field is.
      await zdb.fill('0.8');
      await poll(() => zdb.getAttribute('aria-invalid')).toBeNull();
      expect(await warning.count()).toBe(0);
      await zdb.fill('0.95');
      await poll(() => zdb.getAttribute('aria-invalid')).toBe('true');

      await warning.click();
      const card = page.locator('[data-slot="popover-content"]');
      await card.getByText('Origin Zdb Too High').waitFor();
      expect(await card.textContent()).toContain('0.95Ω');
      await page.screenshot({path: path.join(artifactsDir('schedule-tools'), 'board-zdb-warning.png')});
      await card.getByRole('button', {name: 'Log as Observation (C2)'}).click();
      await poll(() => toastText(page, 'Recorded C2 defect for DB1 Zdb').count()).toBe(1);

      await poll(async () => {
        const rows = await sql<{code: string; linkedItemRef: string; observationText: string; locationReference: string}[]>`
          SELECT "code", "linkedItemRef", "observationText", "locationReference" FROM "report_observations" WHERE "reportId" = ${report}`;
        return rows.map((o) => ({...o}));
      }).toEqual([{code: 'C2', linkedItemRef: 'P11A - Zdb', observationText: OBSERVATION_TEXT, locationReference: 'DB1'}]);
      expect((await sql<{zdbOhms: string}[]>`SELECT "zdbOhms" FROM "distribution_boards" WHERE "id" = ${board}`)[0]?.zdbOhms).toBe('0.95');
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });
});
