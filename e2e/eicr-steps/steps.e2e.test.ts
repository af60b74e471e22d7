// The EICR summary and schedule-of-inspections steps in Debian's Chromium, on
// the real form state: status rows and their observations, the Ze warning,
// the revision's rows, the virtualised schedule with Tab across sections,
// presets and bulk fill, with screenshots for a look by eye.
import {mkdir, stat} from 'node:fs/promises';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import type {Browser, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, it} from 'vitest';
import {artifactsDir, launchChromium} from '../support/browser.ts';
import {startHarness, type HarnessPage} from '../support/harness.ts';

const here = path.dirname(fileURLToPath(import.meta.url));
const configFile = path.join(here, 'vite.config.ts');
const artefacts = artifactsDir('eicr-steps');

let harness: HarnessPage | undefined;
let browser: Browser;
let baseUrl = '';

beforeAll(async () => {
  harness = await startHarness(configFile, 'eicr-steps');
  baseUrl = harness.baseUrl;
  browser = await launchChromium();
  await mkdir(artefacts, {recursive: true});
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await harness?.close();
});

async function open(query: string, viewport = {width: 1440, height: 900}): Promise<{page: Page; errors: string[]}> {
  const context = await browser.newContext({viewport});
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${baseUrl}?${query}`);
  await page.waitForFunction(() => window.__report !== undefined);
  return {page, errors};
}

async function shoot(page: Page, name: string): Promise<void> {
  const file = path.join(artefacts, `${name}.png`);
  await page.screenshot({path: file, fullPage: true});
  expect((await stat(file)).size).toBeGreaterThan(5_000);
}

// eslint-disable-next-line @typescript-eslint/no-explicit-any
const report = (page: Page) => page.evaluate(() => window.__report as Record<string, any>);

describe('EICR summary step in Chromium', {timeout: 120_000}, () => {
  it('C2 on Gas Pipes is written before the dialog, C1 chosen in the dialog is stored in both places, SAT asks and deletes', async () => {
    const {page, errors} = await open('step=summary&system=tns');
    const gas = page.locator('#eicr-part-8 [data-status-key]').filter({hasText: 'Gas Pipes'});
    await gas.getByRole('button', {name: 'Add status or observation'}).click();
    await page.getByRole('menuitem', {name: 'C2 - Potentially Dangerous'}).click();
    await page.getByRole('dialog', {name: 'Observation'}).waitFor();
    expect((await report(page)).part8_earthing_arrangements.protectiveBondingConnections.gasPipes).toBe('C2');
    await expect(page.getByTestId('dialog-text').textContent()).resolves.toBe('P8 - Bonding: Gas Pipes Bonding Connection: Gas Pipes');
    await page.getByRole('button', {name: 'Save as C1'}).click();
    await page.getByRole('dialog', {name: 'Observation'}).waitFor({state: 'detached'});
    const saved = await report(page);
    expect(saved.part8_earthing_arrangements.protectiveBondingConnections.gasPipes).toBe('C1');
    expect(saved.observations).toMatchObject([{code: 'C1', linkedItemRef: 'P8 - Bonding: Gas Pipes', itemNo: '1'}]);
    expect(saved.part5_summary.immediateRemedialActionItems).toBe('1');
    await shoot(page, 'summary-coded-1440');

    await gas.getByRole('button', {name: 'Edit observation C1'}).click();
    await expect(page.getByTestId('dialog-mode').textContent()).resolves.toBe('edit');
    await page.getByRole('button', {name: 'Close dialog'}).click();

    await gas.getByRole('button', {name: 'Set as not applicable'}).click();
    // The change deletes the saved C1 observation, and the confirmation says so.
    await page.getByText('Changing this status will delete this observation. This action cannot be undone.').waitFor();
    await page.getByRole('button', {name: 'Confirm Change'}).click();
    await page.waitForFunction(() => (window.__report as {observations: unknown[]}).observations.length === 0);
    expect((await report(page)).part8_earthing_arrangements.protectiveBondingConnections.gasPipes).toBe('N/A');
    expect(errors).toEqual([]);
  });

  it('a Ze of "0,81" on TN-S warns and "Log" adds the External Ze observation; AM3 has one TN-C-S row', async () => {
    const {page, errors} = await open('step=summary&system=tns');
    await page.locator('#part7-supply-ze').fill('0,81');
    await page.getByRole('button', {name: 'View External earth fault loop impedance, Ze (Ω) validation warning'}).click();
    // A full-page screenshot resizes the page and closes the warning, so it is taken after the log.
    await page.locator('[data-slot="popover-content"]').getByRole('button', {name: 'Log as Observation (C2)'}).click();
    await page.getByText('Observation logged').waitFor();
    expect((await report(page)).observations).toMatchObject([{code: 'C2', linkedItemRef: 'P7 - External Ze'}]);
    await shoot(page, 'summary-ze-logged-1440');

    const am3 = await open('step=summary&revision=AM3', {width: 390, height: 844});
    const rows = await am3.page.locator('#eicr-part-7 [data-status-key]').allTextContents();
    expect(rows.filter((t) => t.startsWith('TN-C-S'))).toHaveLength(1);
    await expect(am3.page.getByLabel('Breaking capacity (kA)').count()).resolves.toBe(0);
    const overflow = await am3.page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    expect(overflow).toBeLessThanOrEqual(0);
    await shoot(am3.page, 'summary-am3-390');
    expect([...errors, ...am3.errors]).toEqual([]);
  });
});

describe('EICR schedule of inspections step in Chromium', {timeout: 120_000}, () => {
  it('Tab from the last control of section 3 brings section 4 in and focuses it', async () => {
    const {page, errors} = await open('step=schedule', {width: 1280, height: 700});
    const section = (id: string) => page.locator(`[data-virtual-section="${id}"]`);
    await expect(section('distributionEquipment').count()).resolves.toBe(0);
    // Scroll section 3 in, focus its last control, then go back up: section 3 stays (it holds focus), section 4 goes.
    await page.evaluate(() => window.scrollTo({top: 1000}));
    await section('methodsOfProtection').waitFor();
    await page.evaluate(() => {
      const s3 = document.querySelector('[data-virtual-section="methodsOfProtection"]')!;
      const buttons = [...s3.querySelectorAll<HTMLElement>('button:not([disabled])')].filter((b) => b.getClientRects().length > 0);
      buttons.at(-1)!.focus();
      window.scrollTo({top: 0});
    });
    await section('distributionEquipment').waitFor({state: 'detached'});
    const renderedBefore = await section('distributionEquipment').count();
    await page.keyboard.press('Tab');
    await page.waitForFunction(
      () => document.activeElement?.closest('[data-virtual-section]')?.getAttribute('data-virtual-section') === 'distributionEquipment',
    );
    expect(renderedBefore).toBe(0);
    expect(errors).toEqual([]);
  });

  it('C2 on 4.13 from the "+" menu, "Mark all N/A" keeps it, and "Domestic" keeps it too', async () => {
    const {page, errors} = await open('step=schedule&system=tt', {width: 1280, height: 900});
    const s4 = page.locator('[data-virtual-section="distributionEquipment"]');
    await page.evaluate(() => window.scrollTo({top: 1500}));
    await s4.waitFor();
    const item = s4.locator('[data-schedule-item="4.13"]');
    await item.scrollIntoViewIfNeeded();
    await item.hover();
    await item.getByRole('button', {name: 'Add status or observation'}).click();
    await page.getByRole('menuitem', {name: 'C2 - Potentially Dangerous'}).click();
    await page.getByRole('button', {name: 'Save as C2'}).click();
    await page.waitForFunction(() => (window.__report as {observations: unknown[]}).observations.length === 1);
    const [observation] = (await report(page)).observations;
    type ScheduleEntries = {part9_inspection_schedule: {scheduleOfItemsInspected: {distributionEquipment_4_0: {rcdsForFaultProtection_4_13: unknown}}}};
    const entries = (r: object) =>
      (r as ScheduleEntries).part9_inspection_schedule.scheduleOfItemsInspected.distributionEquipment_4_0.rcdsForFaultProtection_4_13;
    expect(entries(await report(page))).toEqual([expect.objectContaining({id: observation.id, outcome: 'C2'})]);
    expect(observation.linkedItemRef).toBe('4.13');

    await s4.getByRole('button', {name: /Bulk Fill Section/}).click();
    await page.getByRole('menuitem', {name: 'Mark all N/A'}).click();
    await page.getByText('Section 4.0 set to N/A').waitFor();
    const afterBulk = await report(page);
    expect(entries(afterBulk)).toEqual([expect.objectContaining({id: observation.id, outcome: 'C2'})]);
    expect(afterBulk.part9_inspection_schedule.scheduleOfItemsInspected.distributionEquipment_4_0.securityOfFixing_4_2).toEqual([
      expect.objectContaining({outcome: 'NA'}),
    ]);

    await page.evaluate(() => window.scrollTo({top: 0}));
    await page.getByRole('button', {name: 'Domestic'}).click();
    await page.getByText('Domestic preset applied').waitFor();
    const afterPreset = await report(page);
    expect(entries(afterPreset)).toEqual([expect.objectContaining({id: observation.id, outcome: 'C2'})]);
    expect(afterPreset.observations).toHaveLength(1);
    await shoot(page, 'schedule-1280');
    expect(errors).toEqual([]);
  });
});
