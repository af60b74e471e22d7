// Steps 2 to 4 of the EICR editor in Debian's Chromium against the real stack
// (PostgreSQL, zero-cache, the API server and the production build it serves):
// what the inspector does in each step lands in PostgreSQL as typed, and an
// observation made in one step is the same row, with the same id, in the others.
import type {Browser, Page} from 'playwright-core';
import path from 'node:path';
import {afterAll, afterEach, beforeAll, describe, expect, inject, it} from 'vitest';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';
import {artifactsDir, launchChromium} from '../support/browser.ts';
import {cameraPhoto} from '../support/cameraPhoto.ts';
import {seedStepsCompany, seedStepsReport, type SeededReport} from './stepsFixture.ts';

let browser: Browser;
let sql: Sql;
let admin: TestAccount;
const api = () => inject('apiUrl');
const poll = <T>(read: () => Promise<T> | T, timeout = 30_000) => expect.poll(read, {timeout, interval: 250});

/** The first value that passes, read again every 250 ms. */
async function until<T>(read: () => Promise<T>, ok: (value: T) => boolean, what: string, ms = 30_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = await read();
    if (ok(value)) return value;
    if (Date.now() > end) throw new Error(`[steps e2e] timed out waiting for ${what}; last value: ${JSON.stringify(value)?.slice(0, 1000)}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 2);
  admin = await createAccount(sql);
  await seedStepsCompany(sql, admin);
  browser = await launchChromium(['--disable-features=LocalNetworkAccessChecks']);
}, 240_000);

// The page of the running test, shot when it fails so the state can be seen.
let current: Page | undefined;
const shots = artifactsDir('eicr-steps-stack');
afterEach(async (context) => {
  if (context.task.result?.state === 'fail' && current && !current.isClosed()) {
    await current
      .screenshot({path: path.join(shots, `${context.task.name.slice(0, 40).replace(/[^A-Za-z0-9]+/g, '-')}.png`), fullPage: true})
      .catch(() => undefined);
  }
  current = undefined;
});

afterAll(async () => {
  await browser?.close();
  await sql?.end({timeout: 5});
});

interface Opened {
  page: Page;
  errors: string[];
}

const STEP_BUTTONS = {2: '2. Observations', 3: '3. Summary', 4: '4. Inspection Schedule'} as const;

/** Opens a step of the report: by address for another report, through the stepper within the open one. */
async function openStep(report: SeededReport, step: 2 | 3 | 4, page?: Page): Promise<Opened> {
  const p = page ?? (await signInOnStack(browser, api(), admin));
  current = p;
  const errors: string[] = [];
  if (!page) p.on('pageerror', (error) => errors.push(error.message));
  if (page && new URL(p.url()).pathname.startsWith(`/eicr/${report.id}/`)) await p.getByRole('button', {name: STEP_BUTTONS[step]}).click();
  else await goInApp(p, `/eicr/${report.id}/step/${step}`);
  if (step === 2) await p.getByTestId('observations-step').waitFor({timeout: 60_000});
  // The cards take input only once the report is open for editing.
  else if (step === 3) await p.locator('#eicr-part-7:not([data-frozen])').waitFor({timeout: 60_000});
  else await p.getByRole('button', {name: 'Domestic'}).waitFor({timeout: 60_000});
  return {page: p, errors};
}

const observationRows = async (reportId: string) =>
  (await sql`SELECT "id", "code", "linkedItemRef", "observationText", "photos", "itemNo" FROM "report_observations"
             WHERE "reportId" = ${reportId} ORDER BY "order"::int`) as unknown as {
    id: string;
    code: string;
    linkedItemRef: string | null;
    observationText: string;
    photos: string[] | null;
    itemNo: string;
  }[];
const observationIds = async (reportId: string) => (await observationRows(reportId)).map((r) => r.id);
const linkRows = async (reportId: string) =>
  (await sql`SELECT "observationId" FROM "remedial_links" WHERE "eicrReportId" = ${reportId}`).map((r) => String(r.observationId));
const minorWorksExists = async (id: string) => (await sql`SELECT 1 FROM "minor_works_reports" WHERE "id" = ${id}`).length === 1;
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const reportRow = async (id: string): Promise<Record<string, any>> => (await sql`SELECT * FROM "eicr_reports" WHERE "id" = ${id}`)[0] as Record<string, any>;
const entriesAt = async (id: string, path: string) => {
  const tree = (await reportRow(id)).part9_inspection_schedule?.scheduleOfItemsInspected ?? {};
  return path.split('.').reduce<unknown>((node, key) => (node as Record<string, unknown> | undefined)?.[key], tree) as
    {id: string; outcome: string}[] | undefined;
};
const RCD_4_13 = 'distributionEquipment_4_0.rcdsForFaultProtection_4_13';

const cards = (page: Page) => page.locator('[data-testid="observation-list"] [data-observation-id]');
const card = (page: Page, id: string) => page.locator(`[data-observation-id="${id}"]`);

async function cardMenu(page: Page, id: string, item: string): Promise<void> {
  await card(page, id)
    .getByRole('button', {name: /^Actions for observation/})
    .click();
  await page.getByRole('menuitem', {name: item}).click();
}

describe('EICR observations step on the real stack', {timeout: 300_000}, () => {
  it('filters show above 10, "Kitchen" and "kitchen " are one location, a filter left empty falls back, severity groups in code order', async () => {
    const report = await seedStepsReport(sql, admin, {extraLocation: 'Loft'});
    const {page, errors} = await openStep(report, 2);
    await poll(() => cards(page).count()).toBe(12);
    const filters = page.getByRole('region', {name: 'Filter observations'});
    await filters.getByText('12 observations').waitFor();

    await page.getByRole('combobox', {name: 'Location'}).click();
    const options = (await page.getByRole('option').allTextContents()).map((o) => o.trim());
    expect(options.filter((o) => o.toLowerCase() === 'kitchen')).toHaveLength(1);
    await page.getByRole('option', {name: 'Loft', exact: true}).click();
    await poll(() => cards(page).count()).toBe(1);

    // The one Loft observation goes: the filter falls back to every location, the panel stays at 11.
    await cardMenu(page, report.obs.loft!, 'Delete');
    await page.getByRole('alertdialog').getByRole('button', {name: 'Delete'}).click();
    await filters.getByText('11 observations').waitFor();
    await expect(page.getByRole('combobox', {name: 'Location'}).textContent()).resolves.toBe('All locations');
    await poll(() => cards(page).count()).toBe(11);
    await poll(() => observationIds(report.id)).not.toContain(report.obs.loft);

    // Grouped by severity: C1, C2, C3, FI, N/A, then codes the list does not know.
    await page.getByRole('button', {name: 'Group by severity'}).click();
    await page.locator('[data-testid="observation-list"][data-group-by="severity"]').waitFor();
    const codes = await cards(page).evaluateAll((list) => list.map((c) => c.getAttribute('data-code')));
    const rank = (code: string | null) => {
      const i = ['C1', 'C2', 'C3', 'FI', 'N/A'].indexOf(code ?? '');
      return i < 0 ? 5 : i;
    };
    expect(codes.map(rank)).toEqual([...codes.map(rank)].sort((a, b) => a - b));
    expect(codes.at(-1)).toBe('X9');
    expect(new Set(codes)).toEqual(new Set(['C1', 'C2', 'C3', 'FI', 'N/A', 'X9']));

    // One more delete leaves 10: the filter panel goes.
    await cardMenu(page, report.obs.improvement, 'Delete');
    await page.getByRole('alertdialog').getByRole('button', {name: 'Delete'}).click();
    await filters.waitFor({state: 'detached'});
    await poll(() => observationIds(report.id).then((ids) => ids.length)).toBe(10);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('a bulk delete of three, one with a remedial link, removes the rows and the link and keeps the Minor Works', async () => {
    const report = await seedStepsReport(sql, admin);
    const {page, errors} = await openStep(report, 2);
    await poll(() => cards(page).count()).toBe(11);
    const chosen = [report.obs.scheduleC2, report.obs.kitchen, report.obs.improvement];
    for (const id of chosen) await card(page, id).getByRole('checkbox').check();
    await page.getByRole('button', {name: 'Delete (3)'}).click();
    await page.getByRole('button', {name: 'Delete 3 Items'}).click();
    await poll(async () => (await observationIds(report.id)).filter((id) => chosen.includes(id))).toEqual([]);
    await poll(() => linkRows(report.id)).toEqual([]);
    expect(await minorWorksExists(report.minorWorksId)).toBe(true);
    // The coded schedule entry behind the linked observation goes with it (and does not bring it back), and the numbers close up.
    await poll(() => entriesAt(report.id, RCD_4_13)).toEqual([expect.objectContaining({outcome: 'OK'})]);
    await poll(async () => (await observationRows(report.id)).map((r) => r.itemNo)).toEqual(['1', '2', '3', '4', '5', '6', '7', '8']);
    expect(await observationIds(report.id)).not.toContain(report.obs.scheduleC2);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('"Delete Completely" and the dialog\'s own delete remove the link too; "Keep as Manual Note" keeps the id and leaves the item "OK"', async () => {
    const report = await seedStepsReport(sql, admin, {linkKitchen: true});
    const {page, errors} = await openStep(report, 2);
    await poll(() => cards(page).count()).toBe(11);
    const dialog = page.getByTestId('observation-dialog');
    const setNotApplicable = async (id: string) => {
      await card(page, id).getByRole('button', {name: 'Edit observation'}).click();
      await dialog.getByRole('tab', {name: 'N/A'}).click();
      await dialog.getByRole('button', {name: 'Update Observation'}).click();
      await page.getByText('Remove Link to Schedule?').waitFor();
      await expect(page.getByText(/Item 4\.13/).count()).resolves.toBeGreaterThan(0);
    };

    await setNotApplicable(report.obs.scheduleC2);
    await page.getByRole('button', {name: 'Delete Completely'}).click();
    await poll(() => observationIds(report.id)).not.toContain(report.obs.scheduleC2);
    await poll(() => linkRows(report.id)).toEqual([report.obs.kitchen]);
    await poll(() => entriesAt(report.id, RCD_4_13)).toEqual([expect.objectContaining({outcome: 'OK'})]);

    await card(page, report.obs.kitchen).getByRole('button', {name: 'Edit observation'}).click();
    await dialog.getByRole('button', {name: 'Delete', exact: true}).click();
    await page.getByRole('alertdialog').getByRole('button', {name: 'Delete Observation'}).click();
    await poll(() => observationIds(report.id)).not.toContain(report.obs.kitchen);
    await poll(() => linkRows(report.id)).toEqual([]);
    expect(await minorWorksExists(report.minorWorksId)).toBe(true);

    // The second report's schedule-linked C2 is kept as a note: same id, no entry, the item back to "OK".
    const other = await seedStepsReport(sql, admin);
    await openStep(other, 2, page);
    await poll(() => cards(page).count()).toBe(11);
    await setNotApplicable(other.obs.scheduleC2);
    await page.getByRole('button', {name: 'Keep as Manual Note'}).click();
    await dialog.waitFor({state: 'detached'});
    await poll(async () => (await observationRows(other.id)).find((r) => r.id === other.obs.scheduleC2)?.code).toBe('N/A');
    const kept = (await observationRows(other.id)).find((r) => r.id === other.obs.scheduleC2)!;
    expect(kept.linkedItemRef).not.toBe('4.13');
    expect(kept.observationText).toBe('No RCD for fault protection on the garage circuit');
    await poll(() => entriesAt(other.id, RCD_4_13)).toEqual([expect.objectContaining({outcome: 'OK'})]);
    expect(errors).toEqual([]);
    await page.context().close();
  });
});

describe('EICR summary step on the real stack', {timeout: 300_000}, () => {
  const part8 = async (id: string) => (await reportRow(id)).part8_earthing_arrangements?.protectiveBondingConnections?.gasPipes;

  it('a coded Gas Pipes status is saved before the dialog, C1 chosen there is stored in both places, N/A asks and deletes it', async () => {
    const report = await seedStepsReport(sql, admin, {empty: true});
    const {page, errors} = await openStep(report, 3);
    const dialog = page.getByTestId('observation-dialog');
    const gas = page.locator('#eicr-part-8 [data-status-key]').filter({hasText: 'Gas Pipes'});
    const code = async (choice: string, fromCoded = false) => {
      await gas.getByRole('button', {name: 'Add status or observation'}).click();
      await page.getByRole('menuitem', {name: choice}).click();
      // A coded status is only changed after the question; this code's observation was never saved, so nothing goes.
      if (fromCoded) {
        await page.getByRole('alertdialog').getByText('Are you sure you want to change the status of this observation?').waitFor();
        await page.getByRole('button', {name: 'Confirm Change'}).click();
      }
      await dialog.waitFor();
    };

    await code('C2 - Potentially Dangerous');
    await poll(() => part8(report.id)).toBe('C2');
    await dialog.getByRole('button', {name: 'Cancel'}).click();
    await dialog.waitFor({state: 'detached'});
    expect(await observationRows(report.id)).toEqual([]);
    expect(await part8(report.id)).toBe('C2');

    await code('C2 - Potentially Dangerous', true);
    await dialog.getByRole('tab', {name: 'C1'}).click();
    await dialog.getByRole('button', {name: 'Add Observation'}).click();
    await dialog.waitFor({state: 'detached'});
    await poll(async () => (await observationRows(report.id)).map((r) => [r.code, r.linkedItemRef, r.itemNo])).toEqual([
      ['C1', 'P8 - Bonding: Gas Pipes', '1'],
    ]);
    expect(await part8(report.id)).toBe('C1');
    await poll(async () => (await reportRow(report.id)).part5_summary?.immediateRemedialActionItems).toBe('1');

    await gas.getByRole('button', {name: 'Edit observation C1'}).click();
    await page.getByRole('heading', {name: 'Edit Observation'}).waitFor();
    await dialog.getByRole('button', {name: 'Cancel'}).click();

    // Beside a coded status the quick button is N/A: the confirmation says the observation goes, then it is deleted; SAT follows.
    await gas.getByRole('button', {name: 'Set as not applicable'}).click();
    const confirmation = page.getByRole('alertdialog');
    await confirmation.getByText('Changing this status will delete this observation. This action cannot be undone.').waitFor();
    await page.waitForTimeout(300);
    await page.screenshot({path: path.join(shots, 'status-change-deletes-observation.png')});
    await confirmation.getByRole('button', {name: 'Confirm Change'}).click();
    await poll(() => observationRows(report.id)).toEqual([]);
    await poll(() => part8(report.id)).toBe('N/A');
    await gas.getByRole('button', {name: 'Set as satisfactory'}).click();
    await poll(() => part8(report.id)).toBe(true);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('Ze "0,81" on TN-S logs the External Ze observation; a C2 on TN-C-S (PME) deleted in step 2 resets the status; AM3 has one TN-C-S row', async () => {
    const report = await seedStepsReport(sql, admin, {empty: true});
    const {page, errors} = await openStep(report, 3);
    await page.locator('#part7-supply-ze').fill('0,81');
    await page.getByRole('button', {name: 'View External earth fault loop impedance, Ze (Ω) validation warning'}).click();
    await page.locator('[data-slot="popover-content"]').getByRole('button', {name: 'Log as Observation (C2)'}).click();
    await poll(async () => (await observationRows(report.id)).map((r) => [r.code, r.linkedItemRef])).toEqual([['C2', 'P7 - External Ze']]);
    await poll(async () => (await reportRow(report.id)).part7_supply_earthing?.supplyParameters?.externalEarthFaultLoopImpedanceZeOhms).toBe('0,81');

    const pme = await seedStepsReport(sql, admin, {empty: true, part7: {systemTypeAndEarthing: {tncsPme: true}}});
    await openStep(pme, 3, page);
    const row = page.locator('#eicr-part-7 [data-status-key]').filter({hasText: 'PME'});
    await row.getByRole('button', {name: 'Add status or observation'}).click();
    await page.getByRole('menuitem', {name: 'C2 - Potentially Dangerous'}).click();
    const dialog = page.getByTestId('observation-dialog');
    await dialog.getByRole('button', {name: 'Add Observation'}).click();
    await dialog.waitFor({state: 'detached'});
    await poll(async () => (await observationRows(pme.id)).map((r) => r.linkedItemRef)).toEqual(['P7 - System Type: TN-C-S (PME)']);
    const system = async () => (await reportRow(pme.id)).part7_supply_earthing?.systemTypeAndEarthing?.tncsPme;
    expect(await system()).toBe('C2');
    const observationId = (await observationRows(pme.id))[0]!.id;

    await openStep(pme, 2, page);
    await cardMenu(page, observationId, 'Delete');
    await page.getByRole('alertdialog').getByRole('button', {name: 'Delete'}).click();
    await poll(() => observationRows(pme.id)).toEqual([]);
    await poll(system).toBe(true);

    const am3 = await seedStepsReport(sql, admin, {empty: true, revision: 'AM3'});
    await openStep(am3, 3, page);
    const rows = await page.locator('#eicr-part-7 [data-status-key]').allTextContents();
    expect(rows.filter((t) => t.startsWith('TN-C-S'))).toHaveLength(1);
    await expect(page.getByLabel('Breaking capacity (kA)').count()).resolves.toBe(0);
    expect(errors).toEqual([]);
    await page.context().close();
  });
});

describe('EICR schedule of inspections step on the real stack', {timeout: 300_000}, () => {
  /** The virtualised sections mount as they scroll near, so the page is wheeled down to them. */
  async function scrollToSection(page: Page, section: string) {
    const target = page.locator(`[data-virtual-section="${section}"]`);
    for (let i = 0; i < 40 && (await target.count()) === 0; i++) {
      await page.mouse.wheel(0, 600);
      await page.waitForTimeout(100);
    }
    await target.waitFor();
    return target;
  }

  it('C2 on 4.13 from the "+" menu is in step 2 with the entry\'s id; "Mark all N/A" keeps [LIM, C2]; "Domestic" on TT sets 4.13 OK', async () => {
    const kept = 'lim-c2-' + Date.now().toString(36);
    const report = await seedStepsReport(sql, admin, {
      empty: true,
      part7: {systemTypeAndEarthing: {tt: true}},
      schedule: {
        distributionEquipment_4_0: {
          securityOfFixing_4_2: [
            {id: `${kept}-l`, outcome: 'LIM'},
            {id: kept, outcome: 'C2', comment: 'Board loose on its fixings'},
          ],
        },
      },
    });
    await sql`INSERT INTO "report_observations" ("id", "reportId", "observationText", "code", "linkedItemRef", "itemNo", "order")
              VALUES (${kept}, ${report.id}, 'Board loose on its fixings', 'C2', '4.2', '1', '1')`;
    const {page, errors} = await openStep(report, 4);
    await page.getByRole('button', {name: 'Domestic'}).click();
    await poll(async () => (await entriesAt(report.id, RCD_4_13))?.map((e) => e.outcome)).toEqual(['OK']);
    expect((await entriesAt(report.id, 'distributionEquipment_4_0.securityOfFixing_4_2'))?.map((e) => e.outcome)).toEqual(['LIM', 'C2']);

    const s4 = await scrollToSection(page, 'distributionEquipment');
    const item = s4.locator('[data-schedule-item="4.13"]');
    await item.scrollIntoViewIfNeeded();
    await item.hover();
    await item.getByRole('button', {name: 'Add status or observation'}).click();
    await page.getByRole('menuitem', {name: 'C2 - Potentially Dangerous'}).click();
    const dialog = page.getByTestId('observation-dialog');
    await dialog.getByPlaceholder('Describe the observation...').fill('No RCD on the garage sub-main');
    await dialog.getByRole('button', {name: 'Add Observation'}).click();
    await dialog.waitFor({state: 'detached'});
    const entries = await until(
      () => entriesAt(report.id, RCD_4_13),
      (list) => !!list?.some((e) => e.outcome === 'C2'),
      'the C2 entry of 4.13',
    );
    expect(entries!.map((e) => e.outcome)).toEqual(['C2']);
    const entry = entries![0]!;
    await poll(async () => (await observationRows(report.id)).find((r) => r.id === entry.id)?.linkedItemRef).toBe('4.13');

    await s4.getByRole('button', {name: /Bulk Fill Section/}).click();
    await page.getByRole('menuitem', {name: 'Mark all N/A'}).click();
    await poll(async () => (await entriesAt(report.id, 'distributionEquipment_4_0.adequacyOfWorkingSpace_4_1'))?.map((e) => e.outcome)).toEqual(['NA']);
    expect((await entriesAt(report.id, 'distributionEquipment_4_0.securityOfFixing_4_2'))?.map((e) => e.outcome)).toEqual(['LIM', 'C2']);
    expect((await entriesAt(report.id, RCD_4_13))?.map((e) => [e.id, e.outcome])).toEqual([[entry.id, 'C2']]);

    await openStep(report, 2, page);
    await card(page, entry.id).waitFor();
    await expect(card(page, entry.id).textContent()).resolves.toContain('No RCD on the garage sub-main');
    await expect(card(page, kept).count()).resolves.toBe(1);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('an admin saves the current checklist and applies it on a second EICR; a coded item survives the preset and "Reset"', async () => {
    const first = await seedStepsReport(sql, admin, {
      empty: true,
      schedule: {distributionEquipment_4_0: {adequacyOfWorkingSpace_4_1: [{id: 'ws-' + Date.now().toString(36), outcome: 'LIM'}]}},
    });
    const {page, errors} = await openStep(first, 4);
    const name = `Flats ${Date.now().toString(36)}`;
    await page.getByRole('button', {name: 'Checklist presets'}).click();
    await page.getByRole('menuitem', {name: 'Save current checklist…'}).click();
    await page.getByLabel('Preset name').fill(name);
    await page.getByRole('button', {name: 'Save preset'}).click();
    const [row] = await until(
      () => sql`SELECT "content" FROM "snippets" WHERE "companyId" = ${admin.companyId} AND "title" = ${name}`,
      (rows) => rows.length === 1,
      'the preset snippet',
    );
    const saved = JSON.parse(String(row!.content)) as {version: number; items: Record<string, string>};
    expect(saved.version).toBe(1);
    expect(saved.items['distributionEquipment_4_0.adequacyOfWorkingSpace_4_1']).toBe('LIM');

    const second = await seedStepsReport(sql, admin);
    await openStep(second, 4, page);
    await page.getByRole('button', {name: 'Checklist presets'}).click();
    await page.getByRole('menuitem', {name: new RegExp(name)}).click();
    await poll(async () => (await entriesAt(second.id, 'distributionEquipment_4_0.adequacyOfWorkingSpace_4_1'))?.map((e) => e.outcome)).toEqual(['LIM']);
    expect((await entriesAt(second.id, RCD_4_13))?.map((e) => [e.id, e.outcome])).toEqual([[second.obs.scheduleC2, 'C2']]);

    await page.getByRole('button', {name: 'Reset', exact: true}).click();
    await poll(async () => (await entriesAt(second.id, 'distributionEquipment_4_0.adequacyOfWorkingSpace_4_1'))?.map((e) => e.outcome)).toEqual(['OK']);
    expect((await entriesAt(second.id, RCD_4_13))?.map((e) => [e.id, e.outcome])).toEqual([[second.obs.scheduleC2, 'C2']]);
    expect(await observationIds(second.id)).toContain(second.obs.scheduleC2);
    expect(errors).toEqual([]);
    await page.context().close();
  });
});

describe('observation photos on the real stack', {timeout: 360_000}, () => {
  const refs = (page: Page) =>
    page
      .getByTestId('observation-dialog')
      .locator('[data-photo-ref]')
      .evaluateAll((tiles) => tiles.map((t) => t.getAttribute('data-photo-ref')!));
  const loadedWidth = (page: Page) =>
    page
      .getByTestId('observation-dialog')
      .locator('[data-photo-ref] img')
      .first()
      .evaluate(async (img: HTMLImageElement) => {
        await img.decode().catch(() => undefined);
        return img.naturalWidth;
      });

  it('a camera photo survives a reload before the save, is uploaded, marked up and replaced, and its delete detaches it', async () => {
    const report = await seedStepsReport(sql, admin, {empty: true});
    const {page, errors} = await openStep(report, 2);
    const dialog = page.getByTestId('observation-dialog');
    const text = 'Scorched terminal at the cooker switch';
    await page.getByRole('button', {name: 'Add Manually'}).click();
    await dialog.getByPlaceholder('Describe the observation...').fill(text);
    await dialog.getByLabel('Take an observation photo').setInputFiles({name: 'camera.jpg', mimeType: 'image/jpeg', buffer: await cameraPhoto(page)});
    await dialog.locator('[data-photo-ref] img').waitFor();
    const [local] = await refs(page);
    expect(local).toMatch(/^local:/);

    // The page reloads before the save: the reopened dialog has the comment and the photo.
    await page.waitForTimeout(500);
    await page.reload();
    await page.getByTestId('observations-step').waitFor({timeout: 60_000});
    await page.getByRole('button', {name: 'Add Manually'}).click();
    await dialog.locator('[data-photo-ref] img').waitFor();
    expect(await dialog.getByPlaceholder('Describe the observation...').inputValue()).toBe(text);
    expect(await refs(page)).toEqual([local]);
    await dialog.getByRole('button', {name: 'Add Observation'}).click();
    await dialog.waitFor({state: 'detached'});

    const uploaded = await until(
      () => observationRows(report.id),
      (rows) => rows.length === 1 && !!rows[0]!.photos?.[0]?.startsWith('/api/'),
      'the uploaded photo',
      60_000,
    );
    expect(uploaded[0]!.observationText).toBe(text);
    const first = uploaded[0]!.photos![0]!;
    const id = uploaded[0]!.id;

    // Markup of the uploaded photo: the marked JPEG replaces it on the server.
    await card(page, id).getByRole('button', {name: 'Edit observation'}).click();
    await dialog.locator('[data-photo-ref] img').waitFor();
    expect(await loadedWidth(page)).toBe(1024);
    await dialog.getByRole('button', {name: 'Click to enlarge'}).click();
    const viewer = page.getByTestId('photo-viewer');
    await viewer.getByRole('button', {name: 'Mark up'}).click();
    await viewer.getByRole('button', {name: 'Pen'}).click();
    const canvas = viewer.getByLabel('Draw on photo');
    await page.waitForFunction(() => !document.querySelector('[aria-label="Draw on photo"]')?.classList.contains('invisible'));
    const box = (await canvas.boundingBox())!;
    await page.mouse.move(box.x + 60, box.y + 60);
    await page.mouse.down();
    await page.mouse.move(box.x + 160, box.y + 120, {steps: 5});
    await page.mouse.up();
    await viewer.getByRole('button', {name: 'Save photo'}).click();
    await viewer.waitFor({state: 'detached'});
    const [marked] = await refs(page);
    expect(marked).not.toBe(first);
    await dialog.getByRole('button', {name: 'Update Observation'}).click();
    await dialog.waitFor({state: 'detached'});
    const replaced = await until(
      () => observationRows(report.id),
      (rows) => {
        const photo = rows[0]?.photos?.[0];
        return rows[0]?.photos?.length === 1 && !!photo?.startsWith('/api/') && photo !== first;
      },
      'the marked photo on the server',
      60_000,
    );
    const second = replaced[0]!.photos![0]!;

    // The marked photo is at most 1024 px wide; deleting it detaches it on the server.
    await card(page, id).getByRole('button', {name: 'Edit observation'}).click();
    await dialog.locator('[data-photo-ref] img').waitFor();
    expect(await loadedWidth(page)).toBeLessThanOrEqual(1024);
    const detach = page.waitForResponse((r) => r.url().endsWith('/api/assets/detach-observation-photo'));
    await dialog.getByRole('button', {name: 'Remove photo'}).click();
    await page.getByRole('button', {name: 'Delete Photo'}).click();
    expect((await detach).status()).toBe(200);
    await poll(async () => (await observationRows(report.id))[0]?.photos ?? []).toEqual([]);
    await dialog.getByRole('button', {name: 'Update Observation'}).click();
    await dialog.waitFor({state: 'detached'});
    await poll(async () => (await observationRows(report.id))[0]?.photos ?? []).toEqual([]);
    expect(second).not.toBe(first);
    expect(errors).toEqual([]);
    await page.context().close();
  });
});

describe('section templates on the real stack', {timeout: 300_000}, () => {
  it('an admin saves a supply device template; another member of the company finds it in the picker, without Save, and applies it', async () => {
    const report = await seedStepsReport(sql, admin, {empty: true});
    const {page, errors} = await openStep(report, 3);
    const part7 = page.locator('#eicr-part-7');
    await part7.getByPlaceholder('Enter BS standard').fill('1361');
    await part7.getByPlaceholder('Enter device type').fill('2');
    await part7.getByPlaceholder('Enter current rating').fill('100');
    await page.getByTitle('Fill supply protective device fields').click();
    await page.getByTitle('Save current form as template').click();
    const name = `Cut-out ${Date.now().toString(36)}`;
    await page.getByPlaceholder('Template name...').fill(name);
    await page.getByPlaceholder('Template name...').press('Enter');
    const [row] = await until(
      () => sql`SELECT * FROM "snippets" WHERE "title" = ${name}`,
      (rows) => rows.length === 1,
      'the template row',
    );
    expect(row).toMatchObject({
      companyId: admin.companyId,
      createdBy: admin.id,
      reportType: 'EICR',
      fieldPath: 'part7_supply_earthing.supplyProtectiveDevice.*',
      premiseType: 'dwelling',
    });
    expect(JSON.parse(String(row!.content))).toEqual({bsEn: '1361', type: '2', ratedCurrentA: '100'});
    await page.context().close();

    const member = await createAccount(sql);
    await sql`UPDATE "user" SET "companyId" = ${admin.companyId}, "role" = 'employee' WHERE "id" = ${member.id}`;
    const other = await seedStepsReport(sql, admin, {empty: true});
    const memberPage = await signInOnStack(browser, api(), member);
    current = memberPage;
    await openStep(other, 3, memberPage);
    await memberPage.getByTitle('Fill supply protective device fields').click();
    await memberPage.getByRole('button', {name: new RegExp(name)}).waitFor({timeout: 30_000});
    await expect(memberPage.getByTitle('Save current form as template').count()).resolves.toBe(0);
    await memberPage.getByRole('button', {name: new RegExp(name)}).click();
    await poll(async () => (await reportRow(other.id)).part7_supply_earthing?.supplyProtectiveDevice).toEqual({bsEn: '1361', type: '2', ratedCurrentA: '100'});
    expect((await reportRow(other.id)).part7_supply_earthing?.systemTypeAndEarthing).toEqual({tns: true});
    expect(errors).toEqual([]);
    await memberPage.context().close();
  });
});
