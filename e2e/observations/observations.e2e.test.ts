// The EICR observations step in Debian's Chromium over an in-memory form: the
// filters of an 11-observation report, a camera photo that survives a reload
// before the save, markup on a real canvas (a tap with the arrow leaves nothing,
// a tap with the pen a dot) and the saved observation with its marked JPEG.
import {mkdir, stat} from 'node:fs/promises';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import type {Browser, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, it} from 'vitest';
import {artifactsDir, launchChromium} from '../support/browser.ts';
import {cameraPhoto} from '../support/cameraPhoto.ts';
import {startHarness, type HarnessPage} from '../support/harness.ts';

const here = path.dirname(fileURLToPath(import.meta.url));
const configFile = path.join(here, 'vite.config.ts');
const artefacts = artifactsDir('observations');

let harness: HarnessPage | undefined;
let browser: Browser;
let baseUrl = '';

beforeAll(async () => {
  harness = await startHarness(configFile, 'observations');
  baseUrl = harness.baseUrl;
  browser = await launchChromium();
  await mkdir(artefacts, {recursive: true});
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await harness?.close();
});

async function open(reducedMotion: 'reduce' | 'no-preference' = 'reduce'): Promise<{page: Page; errors: string[]}> {
  const context = await browser.newContext({viewport: {width: 1280, height: 900}, reducedMotion});
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(baseUrl);
  await page.waitForSelector('[data-testid="observations-step"]');
  return {page, errors};
}

/** The stored image of a local photo reference, measured in the page. */
function storedImageSize(page: Page, ref: string) {
  return page.evaluate(async (localRef) => {
    const id = localRef.slice('local:'.length);
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const r = indexedDB.open('keyval-store');
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    const blob = await new Promise<Blob>((resolve, reject) => {
      const r = db.transaction('keyval').objectStore('keyval').get(`photo_${id}`);
      r.onsuccess = () => resolve(r.result as Blob);
      r.onerror = () => reject(r.error);
    });
    const bitmap = await createImageBitmap(blob);
    return {width: bitmap.width, height: bitmap.height, type: blob.type};
  }, ref);
}

const photoRefs = (page: Page) => page.locator('[data-photo-ref]').evaluateAll((tiles) => tiles.map((t) => t.getAttribute('data-photo-ref')!));

describe('EICR observations step in Chromium', {timeout: 180_000}, () => {
  it('shows filters for 11 observations with one "Kitchen" option', async () => {
    const {page, errors} = await open();
    await expect(page.locator('[data-observation-id]').count()).resolves.toBe(11);
    const filters = page.getByRole('region', {name: 'Filter observations'});
    await filters.getByText('11 observations').waitFor();
    await page.getByRole('combobox', {name: 'Location'}).click();
    const options = await page.getByRole('option').allTextContents();
    // One option for both spellings, labelled as the first of them in list order (the C3 "kitchen " numbers first).
    const kitchen = options.filter((o) => o.trim().toLowerCase() === 'kitchen');
    expect(kitchen).toEqual(['kitchen']);
    await page.getByRole('option', {name: 'kitchen', exact: true}).click();
    await expect(page.locator('[data-observation-id]').count()).resolves.toBe(2);
    await page.screenshot({path: path.join(artefacts, 'filtered.png'), fullPage: true});
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it.each([
    {motion: 'no-preference' as const, fade: '0.15s'},
    {motion: 'reduce' as const, fade: '0s'},
  ])('with motion $motion, cards settle over $fade and grouping by location names each row down a rail', async ({motion, fade}) => {
    const {page, errors} = await open(motion);
    const list = page.getByTestId('observation-list');
    const card = list.locator('.observation-motion').first();
    await expect.poll(() => card.evaluate((el) => getComputedStyle(el).opacity)).toBe('1');
    expect(await card.evaluate((el) => [el.getAttribute('data-open'), getComputedStyle(el).transitionDuration.split(',')[0]])).toEqual(['true', fade]);
    expect(await list.locator('.observation-location-rail').count()).toBe(0);
    expect(await list.getAttribute('data-location-grouped')).toBe('false');

    await page.getByRole('button', {name: 'Group by location'}).click();
    await expect.poll(() => list.getAttribute('data-location-grouped')).toBe('true');
    const rail = list.locator('.observation-location-rail').first();
    await expect.poll(() => rail.evaluate((el) => getComputedStyle(el).opacity)).toBe('1');
    const drawn = await rail.evaluate((el) => {
      const s = getComputedStyle(el);
      const name = getComputedStyle(el.querySelector('.observation-location-name')!);
      return {
        width: el.getBoundingClientRect().width,
        border: s.borderRightWidth,
        fade: s.transitionDuration,
        name: {mode: name.writingMode, size: name.fontSize, weight: name.fontWeight, cut: name.textOverflow},
      };
    });
    expect(drawn).toEqual({width: 24, border: '1px', fade, name: {mode: 'vertical-rl', size: '11px', weight: '500', cut: 'ellipsis'}});
    // Every row names its place, the unplaced one too.
    const names = await list.locator('.observation-location-name').allTextContents();
    expect(names).toHaveLength(11);
    expect(names).toContain('No location');
    await page.screenshot({path: path.join(artefacts, `grouped-by-location-${motion}.png`), fullPage: true});
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('keeps a new photo across a reload, marks it up on a 1024 px canvas and saves the marked JPEG', async () => {
    const {page, errors} = await open();
    const photo = await cameraPhoto(page);
    await page.getByRole('button', {name: 'Add Manually'}).click();
    const dialog = page.getByTestId('observation-dialog');
    await dialog.getByPlaceholder('Describe the observation...').fill('Scorched terminal at the cooker switch');
    await dialog.getByLabel('Take an observation photo').setInputFiles({name: 'camera.jpg', mimeType: 'image/jpeg', buffer: photo});
    await dialog.locator('[data-photo-ref] img').waitFor();
    const [original] = await photoRefs(page);
    expect(original).toMatch(/^local:/);
    expect(await storedImageSize(page, original!)).toEqual({width: 1024, height: 768, type: 'image/jpeg'});

    // The page reloads before the save; the reopened editor offers the same draft.
    await page.waitForTimeout(300);
    await page.reload();
    await page.waitForSelector('[data-testid="observations-step"]');
    await page.getByRole('button', {name: 'Add Manually'}).click();
    await dialog.locator('[data-photo-ref] img').waitFor();
    expect(await dialog.getByPlaceholder('Describe the observation...').inputValue()).toBe('Scorched terminal at the cooker switch');
    expect(await photoRefs(page)).toEqual([original]);

    await dialog.getByRole('button', {name: 'Click to enlarge'}).click();
    const viewer = page.getByTestId('photo-viewer');
    await viewer.getByRole('button', {name: 'Mark up'}).click();
    const canvas = viewer.getByLabel('Draw on photo');
    await viewer.getByRole('button', {name: 'Pen'}).waitFor();
    await page.waitForFunction(() => !document.querySelector('[aria-label="Draw on photo"]')?.classList.contains('invisible'));
    expect(await canvas.evaluate((c: HTMLCanvasElement) => [c.width, c.height])).toEqual([1024, 768]);
    const box = (await canvas.boundingBox())!;
    const tap = async (x: number, y: number) => {
      await page.mouse.move(box.x + x, box.y + y);
      await page.mouse.down();
      await page.mouse.up();
    };
    const save = viewer.getByRole('button', {name: 'Save photo'});
    await tap(40, 40);
    expect(await save.isDisabled()).toBe(true);
    await viewer.getByRole('button', {name: 'Pen'}).click();
    await tap(60, 60);
    expect(await save.isDisabled()).toBe(false);
    // The dot is drawn in the pen colour at the tap.
    const dot = await canvas.evaluate(
      (c: HTMLCanvasElement, at) => {
        const ctx = c.getContext('2d')!;
        const x = Math.round(at.x * (c.width / c.getBoundingClientRect().width));
        const y = Math.round(at.y * (c.height / c.getBoundingClientRect().height));
        return [...ctx.getImageData(x, y, 1, 1).data];
      },
      {x: 60, y: 60},
    );
    expect(dot[0]).toBeGreaterThan(200);
    expect(dot[2]).toBeLessThan(120);
    await save.click();
    await viewer.waitFor({state: 'detached'});
    const [marked] = await photoRefs(page);
    expect(marked).toMatch(/^local:/);
    expect(marked).not.toBe(original);
    expect((await storedImageSize(page, marked!)).width).toBeLessThanOrEqual(1024);

    await dialog.getByRole('button', {name: 'Add Observation'}).click();
    await dialog.waitFor({state: 'detached'});
    await expect(page.locator('[data-observation-id]').count()).resolves.toBe(12);
    const saved = await page.evaluate(() =>
      (window.__report as {observations: {observationText: string; photos: string[]}[]}).observations.find((o) => o.observationText.startsWith('Scorched')),
    );
    expect(saved?.photos).toEqual([marked]);
    await page.screenshot({path: path.join(artefacts, 'saved.png'), fullPage: true});
    expect((await stat(path.join(artefacts, 'saved.png'))).size).toBeGreaterThan(5_000);
    expect(errors).toEqual([]);
    await page.context().close();
  });
});
