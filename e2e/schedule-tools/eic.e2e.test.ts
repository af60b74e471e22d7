// The EIC circuit schedule step in the app, in Chromium against the real
// stack (PostgreSQL, the API and zero-cache), with a fake MFT-X1 found from
// the step's Veltrace menu: a slow RCD is stored but not painted, a Ze reading goes to Part 5,
// faults offer nothing to log, the ventilation notes become the certificate's
// notes text, and deleted rows leave the synchronised tables.
import type {Browser, BrowserContext, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {goInApp} from '../certificates/stackPage.ts';
import {launchChromium} from '../support/browser.ts';
import {installFakeInstruments, mftX1Frame} from '../support/fakeInstruments.ts';

const run = `eic${Date.now().toString(36)}`;
const ids = {report: `${run}-r`, client: `${run}-client`, db1: `${run}-db1`};
const cid = (name: string) => `${run}-${name}`;

let browser: Browser;
let sql: Sql;
const poll = <T>(check: () => Promise<T> | T, options: {timeout?: number} = {}) => expect.poll(check, {timeout: 30_000, ...options});

const DEVICE = {opd_bsEn: '60898', opd_type: 'B', opd_ratingA: '32', opd_maxZsOhms: '1.37', maxDisconnectionTimeSecs: '0.4'};
// A general (non-delay) type A RCD: its trip limit is 300 ms.
const RCD = {rcd_bsEn: '61008', rcd_type: 'A', rcd_ratingA: '40', rcd_operatingCurrentMa: '30'};

async function seed(): Promise<void> {
  const [admin] = await sql<{id: string; companyId: string}[]>`SELECT "id", "companyId" FROM "user" WHERE lower("email") = lower(${inject('adminEmail')})`;
  if (!admin) throw new Error('demo admin missing');
  const part5 = {systemTypeAndEarthing: {tncs: true}, supplyProtectiveDevice: {}, liveConductors: {}, supplyParameters: {nominalVoltageToEarthV: '230'}};
  const client = {name: 'EIC Client', address: '4 Install Road', postcode: 'AB1 2CD'};
  await sql`INSERT INTO "client" ("id", "ownerId", "name", "address", "postcode") VALUES (${ids.client}, ${admin.id}, ${client.name}, ${client.address}, ${client.postcode})`;
  await sql`INSERT INTO "eic_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "certificateType", "certificateRevision", "part1_details", "part5_supply", "part6_particulars")
    VALUES (${ids.report}, ${admin.id}, ${admin.id}, ${ids.client}, ${admin.companyId}, ${new Date().toISOString()}, '4 Install Road', 'EIC', 'AM4',
      ${sql.json({clientDetails: client, installationDetails: {address: '4 Install Road', postcode: 'AB1 2CD'}})}, ${sql.json(part5)}, ${sql.json({})})`;
  await sql`INSERT INTO "distribution_boards" ("id", "eicReportId", "designation", "order", "phaseConfiguration") VALUES (${ids.db1}, ${ids.report}, 'DB1', 1, '1')`;
  const circuits: {id: string; number: string; description: string; circuit: Record<string, string>; test: Record<string, string>}[] = [
    {id: cid('c1'), number: '1', description: 'Sockets', circuit: {...DEVICE, ...RCD}, test: {}},
    {id: cid('c2'), number: '2', description: 'Shower', circuit: DEVICE, test: {cont_R1R2: '0.45', maxZsMeasuredOhms: '2.5'}},
    {id: cid('c3'), number: '3', description: 'Cooker', circuit: DEVICE, test: {maxZsMeasuredOhms: '0.6'}},
    {id: cid('c4'), number: '4', description: 'Immersion', circuit: DEVICE, test: {maxZsMeasuredOhms: '0.7'}},
    {id: cid('c5'), number: '5', description: 'Garage', circuit: DEVICE, test: {}},
  ];
  let order = 0;
  for (const c of circuits) {
    order++;
    await sql`INSERT INTO "report_circuits" ${sql({id: c.id, boardId: ids.db1, circuitNumber: c.number, description: c.description, order, ...c.circuit})}`;
    await sql`INSERT INTO "report_circuit_tests" ${sql({id: c.id, circuitId: c.id, ...c.test})}`;
  }
}

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 2);
  await seed();
  browser = await launchChromium(['--disable-features=LocalNetworkAccessChecks']);
}, 240_000);

afterAll(async () => {
  await browser?.close();
  await sql?.end({timeout: 5});
});

/** Signs in through the sign-in page and opens the certificate at its fourth step, the circuit schedule. */
async function openStep(context: BrowserContext): Promise<{page: Page; errors: string[]}> {
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${inject('apiUrl')}/login`);
  await page.fill('#email', inject('adminEmail'));
  await page.fill('#password', inject('adminPassword'));
  await page.getByRole('button', {name: 'Sign in'}).click();
  await page.waitForURL(/\/dashboard$/, {timeout: 60_000});
  await goInApp(page, `/eic/${ids.report}#step=4`);
  await page.getByText('Part 9A&B: Schedule of Circuit Details & Test Results').waitFor({timeout: 60_000});
  await page.locator('.circuit-schedule-grid .slick-cell', {hasText: 'Garage'}).first().waitFor({timeout: 60_000});
  return {page, errors};
}

const cell = (page: Page, text: string) =>
  page.locator('.circuit-schedule-grid .slick-cell').filter({hasText: new RegExp(`^${text.replace(/[.+]/g, '\\$&')}$`)});
/** The grid draws only the columns in view: scrolls its viewports to the far right, where the test results are. */
const scrollGridRight = (page: Page) =>
  page.evaluate(() => {
    for (const viewport of document.querySelectorAll<HTMLElement>('.circuit-schedule-grid .slick-viewport')) {
      viewport.scrollLeft = viewport.scrollWidth;
      viewport.dispatchEvent(new Event('scroll'));
    }
  });
const toastText = (page: Page, text: string) => page.locator('[data-sonner-toast]').filter({hasText: text});
const notify = (page: Page, bytes: number[]) => page.evaluate((b) => window.__fakeInstruments.notify(b), bytes);
const part5 = async () =>
  (
    await sql<
      {part5_supply: {systemTypeAndEarthing?: unknown; supplyParameters?: Record<string, unknown>} | null}[]
    >`SELECT "part5_supply" FROM "eic_reports" WHERE "id" = ${ids.report}`
  )[0]?.part5_supply;

describe('the EIC circuit schedule step against the real stack', {timeout: 300_000}, () => {
  it('stores a 400 ms RCD trip unmarked, writes Ze to Part 5 once, and offers no observation for a fault', async () => {
    const context = await browser.newContext({viewport: {width: 1440, height: 900}});
    await installFakeInstruments(context);
    try {
      const {page, errors} = await openStep(context);
      expect(await page.getByText('Part 9A: Distribution Board (DB) Details').count()).toBe(1);

      const trigger = page.locator('[data-slot="veltrace-menu-trigger"]');
      await poll(() => trigger.isEnabled(), {timeout: 60_000}).toBe(true);
      await trigger.click();
      await page.getByRole('tab', {name: 'MFT-X1'}).click();
      await page.getByRole('menuitem', {name: 'Find my MFT-X1', exact: true}).click();
      await poll(() => trigger.textContent()).toContain('MFT-X1');
      await poll(async () => (await page.evaluate(() => window.__fakeInstruments.record())).subscriptions.length).toBeGreaterThan(0);

      // 400 ms on circuit 1 comes over range and is stored as ">300"; the EIC does not judge trip times, so it is not painted.
      await notify(page, mftX1Frame({kind: 6, rcdTenths: 4000, circuit: 1}));
      await poll(() => toastText(page, 'RCD Trip Time Updated').count()).toBe(1);
      await poll(async () => {
        await scrollGridRight(page);
        return cell(page, '>300').count();
      }).toBe(1);
      expect(await cell(page, '>300').getAttribute('class')).not.toMatch(/warning-cell/);
      await poll(
        async () =>
          (await sql<{rcd_operatingTimeMs: string | null}[]>`SELECT "rcd_operatingTimeMs" FROM "report_circuit_tests" WHERE "id" = ${cid('c1')}`)[0]
            ?.rcd_operatingTimeMs,
        {timeout: 60_000},
      ).toBe('>300');

      // The external loop reading goes to the certificate's Part 5, with its fault current.
      await notify(page, mftX1Frame({kind: 5, functionCode: 12, loopA: 28, faultCurrent: 190, circuit: 1}));
      await poll(() => toastText(page, 'Ze Updated in Part 5').count()).toBe(1);
      expect(await toastText(page, 'Ze Updated in Part 5').textContent()).toContain('0.28Ω, Ipf: 1.90kA');
      await poll(part5, {timeout: 60_000}).toMatchObject({
        systemTypeAndEarthing: {tncs: true},
        supplyParameters: {nominalVoltageToEarthV: '230', earthFaultLoopImpedanceZeOhms: '0.28', prospectiveFaultCurrentIpfKA: '1.90'},
      });
      await notify(page, mftX1Frame({kind: 5, functionCode: 12, loopA: 50, circuit: 1}));
      await poll(() => toastText(page, 'Ze already has a value in Part 5').count()).toBe(1);
      expect((await part5())?.supplyParameters?.earthFaultLoopImpedanceZeOhms).toBe('0.28');

      // The Zs fault of circuit 2 is painted and explained, with nothing to log.
      const zs = cell(page, '2.5');
      expect(await zs.getAttribute('class')).toMatch(/zs-warning-cell/);
      // A sync round trip may redraw the row under the pointer, which rightly
      // closes the popover; the pointer then comes back, as a user's would.
      const shown = () =>
        page.evaluate(() => {
          const popover = document.querySelector('[data-fault-popover]');
          return popover ? {text: popover.textContent ?? '', buttons: popover.querySelectorAll('button').length} : null;
        });
      await poll(async () => {
        if (!(await shown())) {
          await page.mouse.move(5, 5);
          await zs.hover();
        }
        return shown();
      }).toEqual({text: expect.stringContaining('Max Zs Exceeded'), buttons: 0});
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it('the ventilation schedule becomes the notes text of part 6', async () => {
    const context = await browser.newContext({viewport: {width: 1440, height: 900}});
    try {
      const {page, errors} = await openStep(context);
      await page.getByRole('button', {name: /Additional Notes & Comments/}).click();
      await page.getByRole('radio', {name: 'Ventilation schedule'}).click();
      await page.getByPlaceholder('Type room').fill('Kitchen');
      await page.getByLabel('Boost airflow').fill('13');
      await poll(
        async () =>
          (await sql<{part6_particulars: Record<string, unknown> | null}[]>`SELECT "part6_particulars" FROM "eic_reports" WHERE "id" = ${ids.report}`)[0]
            ?.part6_particulars,
        {timeout: 60_000},
      ).toMatchObject({
        additionalNotesMode: 'ventilation',
        additionalNotes: 'Ventilation Characteristics\n\n1. Kitchen - System not specified\n   Boost: 13 l/s | Trickle: Not specified',
      });
      expect(await page.getByLabel('Ventilation added').count()).toBe(1);
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it('deleting two rows removes their circuits and test records from PostgreSQL', async () => {
    const context = await browser.newContext({viewport: {width: 1440, height: 900}});
    try {
      const {page, errors} = await openStep(context);
      await cell(page, 'Cooker').click();
      await cell(page, 'Immersion').click({modifiers: ['Shift']});
      await cell(page, 'Immersion').click({button: 'right'});
      await page.locator('.kv-grid-menu').getByText('Delete 2 Rows').click();
      await poll(() => toastText(page, '2 rows deleted.').count()).toBe(1);
      await poll(() => cell(page, 'Cooker').count()).toBe(0);
      await poll(
        async () =>
          (await sql<{id: string; order: number}[]>`SELECT "id", "order" FROM "report_circuits" WHERE "boardId" = ${ids.db1} ORDER BY "order"`).map((c) => [
            c.id,
            c.order,
          ]),
        {timeout: 60_000},
      ).toEqual([
        [cid('c1'), 1],
        [cid('c2'), 2],
        [cid('c5'), 3],
      ]);
      expect(await sql`SELECT 1 FROM "report_circuit_tests" WHERE "id" IN (${cid('c3')}, ${cid('c4')})`).toHaveLength(0);
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it('signs the tester block alone in the member name and position, and takes an instrument from the register', async () => {
    const [admin] = await sql<
      {id: string; companyId: string; name: string}[]
    >`SELECT "id", "companyId", "name" FROM "user" WHERE lower("email") = lower(${inject('adminEmail')})`;
    await sql`UPDATE "user" SET "position" = 'Qualified Supervisor' WHERE "id" = ${admin!.id}`;
    await sql`INSERT INTO "testing_equipment" ("id", "ownerId", "companyId", "instrumentType", "make", "model", "serialNumber", "calibrationDate")
      VALUES (${cid('rcd')}, ${admin!.id}, ${admin!.companyId}, 'RCD Tester', 'Kewtech', 'KT65', 'RCD-EIC', '2025-01-10')
      ON CONFLICT DO NOTHING`;
    const summary = async () =>
      (await sql<{s: Record<string, Record<string, unknown>> | null}[]>`SELECT "part11b_test_summary" AS s FROM "eic_reports" WHERE "id" = ${ids.report}`)[0]
        ?.s;
    const context = await browser.newContext({viewport: {width: 1440, height: 900}});
    try {
      const {page, errors} = await openStep(context);
      const card = page.locator('#eicr-part-11b');
      await card.scrollIntoViewIfNeeded();
      expect(await card.getByText('Part 9B: Additional Test Details & Signatory').count()).toBe(1);
      await card.getByRole('button', {name: 'Sign As...'}).click();
      const option = page.getByRole('option', {name: new RegExp(admin!.name)});
      if (await option.isVisible().catch(() => false)) await option.click();
      await page.getByRole('button', {name: 'Single', exact: true}).click();
      await page.locator('#sign-as-date').fill('2026-06-01');
      await page.getByRole('button', {name: 'Sign Document'}).click();
      await poll(async () => (await summary())?.testedBy, {timeout: 60_000}).toMatchObject({
        name: admin!.name,
        position: 'Qualified Supervisor',
        date: '2026-06-01',
      });

      const rcd = card.locator('[id="part11b_test_summary-testInstruments-rcdSN"]');
      await rcd.click();
      await page.getByRole('option', {name: /Kewtech KT65 S\/N: RCD-EIC/}).click();
      await poll(() => card.getByRole('button', {name: /^Calibration overdue by \d+ days for Kewtech KT65$/}).count()).toBe(1);
      await poll(async () => (await summary())?.testInstruments?.rcdSN, {timeout: 60_000}).toBe('RCD-EIC');
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });
});
