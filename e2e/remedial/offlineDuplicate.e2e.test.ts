// Duplicating from the certificates list while the browser is offline, in Debian's Chromium
// against the real stack: the copy is listed at once, once, from this device's journal, and
// reaches PostgreSQL once when the connection comes back.
import type {Browser, Page} from 'playwright-core';
import {describe, expect, inject, it} from 'vitest';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import type {Sql} from '../../server/src/db/pool.ts';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';
import {useStackSession} from '../support/stackSession.ts';

let browser: Browser;
let sql: Sql;
const SITE = '12 Ropery Street, Hull';

useStackSession((session) => ({browser, sql} = session));

interface Seeded {
  admin: TestAccount;
  eicr: string;
}

/** An EICR with a board of three circuits, their tests and two observations: a copy of a dozen rows. */
async function seed(): Promise<Seeded> {
  const admin = await createAccount(sql);
  const c = admin.companyId;
  const id = (name: string) => `${name}-${c.slice(0, 8)}`;
  const eicr = id('eicr');
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${id('client')}, ${admin.id}, 'Ropery Homes')`;
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number", "part1_details", "part3_details")
            VALUES (${eicr}, ${admin.id}, ${admin.id}, ${id('client')}, ${c}, '2026-03-05T10:00:00.000Z', ${SITE}, '26070-RS',
              ${sql.json({installationDetails: {address: SITE, addressLine1: '12 Ropery Street', city: 'Hull'}})},
              ${sql.json({overallAssessment: 'Satisfactory'})})`;
  await sql`INSERT INTO "distribution_boards" ("id", "reportId", "designation", "order") VALUES (${id('db')}, ${eicr}, 'DB1', 1)`;
  const circuits = [1, 2, 3].map((n) => ({id: id(`c${n}`), boardId: id('db'), circuitNumber: String(n), description: `Circuit ${n}`, order: n}));
  await sql`INSERT INTO "report_circuits" ${sql(circuits)}`;
  await sql`INSERT INTO "report_circuit_tests" ${sql(circuits.map((k) => ({id: k.id, circuitId: k.id, cont_R1R2: '0.4', ins_testVoltageVDC: '500'})))}`;
  await sql`INSERT INTO "report_observations" ${sql([
    {id: id('o1'), reportId: eicr, itemNo: '1', order: '1', linkedItemRef: 'manual', code: 'C3', observationText: 'No labels', photos: sql.json([])},
    {id: id('o2'), reportId: eicr, itemNo: '2', order: '2', linkedItemRef: 'manual', code: 'C3', observationText: 'Old cable', photos: sql.json([])},
  ] as never)}`;
  return {admin, eicr};
}

const reportsAt = async (companyId: string) =>
  (await sql<{id: string}[]>`SELECT "id" FROM "eicr_reports" WHERE "companyId" = ${companyId} AND "siteAddress" = ${SITE} ORDER BY "id"`).map((r) => r.id);

const rowsFor = (page: Page, id: string) => page.locator(`[data-row-id="${id}"]`).count();
const OFFLINE_MARK = 'Saved offline — will sync when online';
/** Whether the row carries the mark of work only this device holds. */
const isMarkedOffline = (page: Page, id: string) =>
  page
    .locator(`[data-row-id="${id}"]`)
    .getByLabel(OFFLINE_MARK)
    .count()
    .then((n) => n > 0);

describe('offline duplication from the certificates list in Chromium', {timeout: 300_000}, () => {
  it('lists the offline copy once at once, and it reaches PostgreSQL once when back online', async () => {
    const s = await seed();
    const page = await signInOnStack(browser, inject('apiUrl'), s.admin);
    try {
      // The report has been opened on this device, so its rows are in the local replica.
      await goInApp(page, `/eicr/${s.eicr}/step/1`);
      await page.waitForFunction((site) => (document.getElementById('installation-address') as HTMLInputElement | null)?.value === site, '12 Ropery Street', {
        timeout: 60_000,
      });
      await goInApp(page, '/certificates');
      const row = page.locator(`[data-row-id="${s.eicr}"]`);
      await row.waitFor({timeout: 60_000});

      await page.context().setOffline(true);
      await row.getByRole('button', {name: 'Open menu'}).click({timeout: 30_000});
      await page.getByRole('menuitem', {name: 'Duplicate'}).click();
      await page.locator('[data-sonner-toast]', {hasText: 'EICR duplicated successfully!'}).waitFor({timeout: 30_000});
      await page.waitForURL(/\/eicr\/[A-Za-z0-9_-]{21}\/step\/1$/, {timeout: 30_000});
      const copy = new URL(page.url()).pathname.split('/')[2]!;
      expect(await reportsAt(s.admin.companyId)).toEqual([s.eicr]);

      await goInApp(page, '/certificates');
      await expect.poll(() => rowsFor(page, copy), {timeout: 30_000}).toBe(1);
      expect(await isMarkedOffline(page, copy)).toBe(true);
      expect(await rowsFor(page, s.eicr)).toBe(1);

      await page.context().setOffline(false);
      await expect.poll(() => reportsAt(s.admin.companyId), {timeout: 60_000}).toEqual([s.eicr, copy].sort());
      const circuits = await sql`SELECT c."id" FROM "report_circuits" c JOIN "distribution_boards" b ON b."id" = c."boardId" WHERE b."reportId" = ${copy}`;
      expect(circuits).toHaveLength(3);
      // Once the server has confirmed it the device lets its copy go, and the list shows the server's row, once.
      await expect.poll(() => isMarkedOffline(page, copy), {timeout: 30_000}).toBe(false);
      expect(await rowsFor(page, copy)).toBe(1);
      expect(await reportsAt(s.admin.companyId)).toEqual([s.eicr, copy].sort());
    } finally {
      await page.context().setOffline(false);
      await page.context().close();
    }
  });
});
