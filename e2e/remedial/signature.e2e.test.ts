// The signature pad and the positioning dialog in Debian's Chromium on a screen of device
// scale 2, as the account page uses them: the PNGs they hand back are measured in the page.
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import type {Browser, Page} from 'playwright-core';
import {afterAll, beforeAll, beforeEach, describe, expect, it} from 'vitest';
import {launchChromium} from '../support/browser.ts';
import {startHarness, type HarnessPage} from '../support/harness.ts';

const configFile = path.join(path.dirname(fileURLToPath(import.meta.url)), 'signature', 'vite.config.ts');
let harness: HarnessPage;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  harness = await startHarness(configFile, 'signature');
  browser = await launchChromium();
}, 120_000);
afterAll(async () => {
  await browser?.close();
  await harness?.close();
});
beforeEach(async () => {
  const context = await browser.newContext({deviceScaleFactor: 2, viewport: {width: 900, height: 700}});
  page = await context.newPage();
  await page.goto(harness.baseUrl);
  await page.getByLabel('Signature drawing area').waitFor();
});

const results = () => page.evaluate(() => window.signatureResults);

async function stroke(points: Array<[number, number]>, steps = 4) {
  const box = (await page.getByLabel('Signature drawing area').boundingBox())!;
  await page.mouse.move(box.x + points[0]![0], box.y + points[0]![1]);
  await page.mouse.down();
  for (const [x, y] of points.slice(1)) await page.mouse.move(box.x + x, box.y + y, {steps});
  await page.mouse.up();
}

describe('signature pad', () => {
  it('crops a drawn signature to its ink with an 8 px margin at device scale 2', async () => {
    expect(await page.getByLabel('Signature drawing area').evaluate((c: HTMLCanvasElement) => [c.width, c.height])).toEqual([800, 200]);
    await stroke([
      [100, 40],
      [200, 40],
    ]);
    await page.getByRole('button', {name: 'Save Signature'}).click();
    await page.waitForFunction(() => window.signatureResults.length === 1);
    const [saved] = await results();
    // 100 CSS px of line (200 device px) plus the round caps of a 3.5 px pen, plus 8 px each side.
    expect(saved!.width).toBeGreaterThanOrEqual(200 + 16);
    expect(saved!.width).toBeLessThanOrEqual(200 + 7 + 16 + 2);
    expect(saved!.height).toBeGreaterThanOrEqual(7 + 16 - 1);
    expect(saved!.height).toBeLessThanOrEqual(7 + 16 + 2);
  });

  it('a signature across the whole pad is kept within the canvas, at most 800 × 200', async () => {
    // Strokes that run off the pad: drawing stops where the pointer leaves it.
    await stroke(
      [
        [1, 50],
        [420, 50],
      ],
      100,
    );
    await stroke(
      [
        [200, 1],
        [200, 120],
      ],
      60,
    );
    await page.getByRole('button', {name: 'Save Signature'}).click();
    await page.waitForFunction(() => window.signatureResults.length === 1);
    expect(await results()).toEqual([expect.objectContaining({width: 800, height: 200})]);
  });

  it('a tap alone leaves Save disabled and nothing is saved', async () => {
    const box = (await page.getByLabel('Signature drawing area').boundingBox())!;
    await page.mouse.click(box.x + 50, box.y + 50);
    expect(await page.getByRole('button', {name: 'Save Signature'}).isDisabled()).toBe(true);
    expect(await page.getByText('Sign here with mouse or touch').isVisible()).toBe(true);
    expect(await results()).toEqual([]);
  });
});

describe('signature positioning', () => {
  it('gives a 600 × 100 PNG, and refuses an image dragged out of the area', async () => {
    await page.getByRole('button', {name: 'Choose image'}).click();
    const dialog = page.getByRole('dialog', {name: 'Position Your Signature'});
    await dialog.getByAltText('Signature to position').waitFor();
    await page.waitForFunction(() => (document.querySelector('img[alt="Signature to position"]') as HTMLImageElement | null)?.complete === true);
    await dialog.getByRole('button', {name: 'Use Signature'}).click();
    await page.waitForFunction(() => window.signatureResults.length === 1);
    const [placed] = await results();
    // A square fills the strip's height in its middle sixth; the sides stay transparent.
    expect(placed).toMatchObject({width: 600, height: 100});
    expect(placed!.opaque).toBeGreaterThan(100 * 95);
    expect(placed!.opaque).toBeLessThan(100 * 105);

    const area = (await dialog.getByAltText('Signature to position').locator('..').boundingBox())!;
    await page.mouse.move(area.x + area.width / 2, area.y + area.height / 2);
    await page.mouse.down();
    await page.mouse.move(area.x + area.width * 2, area.y + area.height / 2, {steps: 5});
    await page.mouse.up();
    await dialog.getByRole('button', {name: 'Use Signature'}).click();
    await dialog.getByRole('alert').filter({hasText: 'Could not create the cropped signature.'}).waitFor();
    expect(await results()).toHaveLength(1);
  });
});
