// The EICR details Parts 2 to 4 in Debian's Chromium: typing the inspection
// date, quick-setting the next inspection, signing through "Sign As...", the
// field moves, and screenshots at desktop and phone widths for a look by eye.
import {mkdir, stat} from 'node:fs/promises';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import type {Browser, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, it} from 'vitest';
import {artifactsDir, launchChromium} from '../support/browser.ts';
import {startHarness, type HarnessPage} from '../support/harness.ts';

const here = path.dirname(fileURLToPath(import.meta.url));
const configFile = path.join(here, 'vite.config.ts');
const artefacts = artifactsDir('details');

let harness: HarnessPage | undefined;
let browser: Browser;
let baseUrl = '';

beforeAll(async () => {
  harness = await startHarness(configFile, 'details');
  baseUrl = harness.baseUrl;
  browser = await launchChromium();
  await mkdir(artefacts, {recursive: true});
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await harness?.close();
});

async function open(viewport: {width: number; height: number}, query = ''): Promise<{page: Page; errors: string[]}> {
  const context = await browser.newContext({viewport});
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${baseUrl}?${query}`);
  await page.waitForSelector('#eicr-part-4');
  return {page, errors};
}

async function shoot(page: Page, name: string): Promise<void> {
  const file = path.join(artefacts, `${name}.png`);
  await page.screenshot({path: file, fullPage: true});
  expect((await stat(file)).size).toBeGreaterThan(5_000);
}

/** The fields of the form's report these tests read. */
type ShownReport = {dateOfReport?: unknown; nextInspectionDate?: unknown; part4_details: {recommendation: {nextInspectionDate?: unknown}}};
const report = (page: Page) => page.evaluate(() => window.__report as ShownReport);

describe('EICR details Parts 2 to 4 in Chromium', {timeout: 120_000}, () => {
  it('takes the inspection date, quick-sets the next inspection and signs in bulk on that date', async () => {
    const {page, errors} = await open({width: 1440, height: 900});
    await page.locator('[id="part2_details-inspectionDates"]').click();
    await page.keyboard.type('01032024');
    expect((await report(page)).dateOfReport).toBe('2024-03-01');
    await page.getByRole('button', {name: 'Quick set next inspection'}).click();
    await page.getByRole('menuitem', {name: /5 Years/}).click();
    const afterQuickSet = await report(page);
    expect(afterQuickSet.nextInspectionDate).toBe('2029-03-01');
    expect(afterQuickSet.part4_details.recommendation.nextInspectionDate).toBe('2029-03-01');
    await shoot(page, 'details-1440');

    await page.getByRole('button', {name: 'Sign As...'}).first().click();
    await page.getByRole('option', {name: /Alan Brook/}).click();
    await shoot(page, 'details-sign-as-1440');
    await page.getByRole('button', {name: 'Sign Document'}).click();
    expect(await page.evaluate(() => window.__signed)).toEqual([['all', 'u1', '2024-03-01']]);

    // Shift+ArrowDown from the inspector's name goes to the signature field.
    await page.locator('#part4_details-declaration-inspectorName').click();
    await page.keyboard.press('Shift+ArrowDown');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('part4_details-declaration-inspectorSignature');
    expect(errors).toEqual([]);
  });

  it('fits a phone width and is dimmed when locked', async () => {
    const {page, errors} = await open({width: 390, height: 844});
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    expect(overflow).toBeLessThanOrEqual(0);
    await shoot(page, 'details-390');
    const locked = await open({width: 1440, height: 900}, 'locked');
    await expect(locked.page.locator('#eicr-part-3').getAttribute('data-frozen')).resolves.toBe('true');
    await shoot(locked.page, 'details-locked-1440');
    expect([...errors, ...locked.errors]).toEqual([]);
  });
});
