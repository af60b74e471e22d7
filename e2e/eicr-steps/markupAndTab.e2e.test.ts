// The EICR editor's photo markup and the schedule's keyboard path in Debian's
// Chromium against the real stack (PostgreSQL, zero-cache, the API server and
// the production build it serves): taps on the canvas of an uploaded photo, the
// marked copy replacing the old reference on this device and on the server, and
// Tab reaching a schedule section that was not rendered.
import type {Browser, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';
import {launchChromium} from '../support/browser.ts';
import {cameraPhoto} from '../support/cameraPhoto.ts';
import {seedStepsCompany, seedStepsReport} from './stepsFixture.ts';

let browser: Browser;
let sql: Sql;
let admin: TestAccount;

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 2);
  admin = await createAccount(sql);
  await seedStepsCompany(sql, admin);
  browser = await launchChromium(['--disable-features=LocalNetworkAccessChecks']);
}, 240_000);

afterAll(async () => {
  await browser?.close();
  await sql?.end({timeout: 5});
});

const photosOf = async (reportId: string) =>
  (await sql`SELECT "id", "photos" FROM "report_observations" WHERE "reportId" = ${reportId}`) as unknown as {id: string; photos: string[] | null}[];

/** The only observation's photos once they all are server references (uploads finished), polled for up to a minute. */
async function uploadedPhotos(reportId: string, unlike?: string): Promise<{id: string; photos: string[]}> {
  let last: unknown;
  await expect
    .poll(
      async () => {
        const rows = await photosOf(reportId);
        last = rows;
        const photos = rows[0]?.photos ?? [];
        return rows.length === 1 && photos.length === 1 && photos[0]!.startsWith('/api/') && photos[0] !== unlike;
      },
      {timeout: 60_000, interval: 250, message: `uploaded photo in PostgreSQL (last ${JSON.stringify(last)})`},
    )
    .toBe(true);
  const [row] = await photosOf(reportId);
  return {id: row!.id, photos: row!.photos!};
}

/** The device's replacement record followed from ref to its newest reference, as every photo view reads it. */
const resolvedOnDevice = (page: Page, ref: string) =>
  page.evaluate((start) => {
    const map = JSON.parse(localStorage.getItem('kelvanor-photo-replacements') ?? '{}') as Record<string, {target?: string}>;
    const seen = new Set([start]);
    let current = start;
    for (let next = map[current]?.target; next && !seen.has(next); next = map[current]?.target) {
      seen.add(next);
      current = next;
    }
    return current;
  }, ref);

/** The markup canvas's pixel under the displayed point, in canvas pixels; throws if the canvas were tainted. */
const pixelAt = (page: Page, clientX: number, clientY: number) =>
  page.evaluate(
    ([x, y]) => {
      const canvas = document.querySelector<HTMLCanvasElement>('canvas[aria-label="Draw on photo"]')!;
      const rect = canvas.getBoundingClientRect();
      const cx = Math.floor(((x - rect.left) * canvas.width) / rect.width);
      const cy = Math.floor(((y - rect.top) * canvas.height) / rect.height);
      return [...canvas.getContext('2d')!.getImageData(cx, cy, 1, 1).data.slice(0, 3)];
    },
    [clientX, clientY] as const,
  );

describe('photo markup on the real stack', {timeout: 360_000}, () => {
  it('on an uploaded photo an arrow tap leaves no mark and a pen tap a dot; once uploaded, the old reference resolves to the marked photo', async () => {
    const report = await seedStepsReport(sql, admin, {empty: true});
    const page = await signInOnStack(browser, inject('apiUrl'), admin);
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await goInApp(page, `/eicr/${report.id}/step/2`);
    await page.getByTestId('observations-step').waitFor({timeout: 60_000});

    const dialog = page.getByTestId('observation-dialog');
    await page.getByRole('button', {name: 'Add Manually'}).click();
    await dialog.getByPlaceholder('Describe the observation...').fill('Cracked socket front plate');
    await dialog.getByLabel('Take an observation photo').setInputFiles({name: 'camera.jpg', mimeType: 'image/jpeg', buffer: await cameraPhoto(page)});
    await dialog.locator('[data-photo-ref] img').waitFor({timeout: 30_000});
    await dialog.getByRole('button', {name: 'Add Observation'}).click();
    await dialog.waitFor({state: 'detached', timeout: 30_000});
    const uploaded = await uploadedPhotos(report.id);
    const first = uploaded.photos[0]!;

    await page.locator(`[data-observation-id="${uploaded.id}"]`).getByRole('button', {name: 'Edit observation'}).click();
    await dialog.locator(`[data-photo-ref="${first}"] img`).waitFor({timeout: 30_000});
    await dialog.getByRole('button', {name: 'Click to enlarge'}).click();
    const viewer = page.getByTestId('photo-viewer');
    await viewer.getByRole('button', {name: 'Mark up'}).click();
    const canvas = viewer.getByLabel('Draw on photo');
    await page.waitForFunction(
      () => {
        const c = document.querySelector('canvas[aria-label="Draw on photo"]');
        return !!c && !c.classList.contains('invisible') && c.getBoundingClientRect().width > 0;
      },
      undefined,
      {timeout: 30_000},
    );
    const save = viewer.getByRole('button', {name: 'Save photo'});
    const undo = viewer.getByRole('button', {name: 'Undo'});
    const box = (await canvas.boundingBox())!;
    // The middle of the camera photo is its light panel, where a red dot stands out.
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    const untouched = await pixelAt(page, x, y);
    expect(Math.min(...untouched)).toBeGreaterThan(200);
    const beside = await pixelAt(page, x + box.width / 8, y);

    await viewer.getByRole('button', {name: 'Arrow'}).click();
    await page.mouse.click(x, y);
    expect(await pixelAt(page, x, y)).toEqual(untouched);
    expect(await save.isDisabled()).toBe(true);
    expect(await undo.isDisabled()).toBe(true);

    await viewer.getByRole('button', {name: 'Pen'}).click();
    await page.mouse.click(x, y);
    await expect.poll(() => undo.isDisabled(), {timeout: 10_000}).toBe(false);
    const [r, g, b] = await pixelAt(page, x, y);
    expect(r).toBeGreaterThan(200);
    expect(g).toBeLessThan(120);
    expect(b).toBeLessThan(120);
    // Beside the dot the photo is as it was: a tap marks a point, not a stroke.
    expect(await pixelAt(page, x + box.width / 8, y)).toEqual(beside);

    await save.click();
    await viewer.waitFor({state: 'detached', timeout: 30_000});
    const marked = await dialog.locator('[data-photo-ref]').first().getAttribute('data-photo-ref');
    expect(marked).toMatch(/^local:/);
    await dialog.getByRole('button', {name: 'Update Observation'}).click();
    await dialog.waitFor({state: 'detached', timeout: 30_000});

    const replaced = await uploadedPhotos(report.id, first);
    const second = replaced.photos[0]!;
    expect(replaced.id).toBe(uploaded.id);
    await expect.poll(() => resolvedOnDevice(page, first), {timeout: 30_000}).toBe(second);
    expect(await resolvedOnDevice(page, marked!)).toBe(second);
    expect(errors).toEqual([]);
    await page.context().close();
  });
});

describe('schedule of inspections keyboard path on the real stack', {timeout: 300_000}, () => {
  it('Tab from the last control of section 3 brings section 4 in and focuses it', async () => {
    const report = await seedStepsReport(sql, admin);
    const page = await signInOnStack(browser, inject('apiUrl'), admin);
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.setViewportSize({width: 1280, height: 700});
    await goInApp(page, `/eicr/${report.id}/step/4`);
    await page.getByRole('button', {name: 'Domestic'}).waitFor({timeout: 60_000});
    const section = (id: string) => page.locator(`[data-virtual-section="${id}"]`);
    await section('intakeEquipment').waitFor({timeout: 60_000});

    // Whatever scrolls the schedule (the window or a container of the editor) is moved.
    const scrollTo = (top: number | 'down') =>
      page.evaluate((to) => {
        let node = document.querySelector('[data-virtual-schedule]')?.parentElement ?? null;
        while (node && node !== document.body && node !== document.documentElement) {
          const overflowY = getComputedStyle(node).overflowY;
          if ((overflowY === 'auto' || overflowY === 'scroll') && node.scrollHeight > node.clientHeight) break;
          node = node.parentElement;
        }
        const scroller = node && node !== document.body && node !== document.documentElement ? node : null;
        const current = scroller ? scroller.scrollTop : window.scrollY;
        const top = to === 'down' ? current + 300 : to;
        if (scroller) scroller.scrollTo({top});
        else window.scrollTo({top});
      }, top);

    await expect
      .poll(
        async () => {
          if ((await section('methodsOfProtection').count()) === 0) await scrollTo('down');
          return section('methodsOfProtection').count();
        },
        {timeout: 30_000, interval: 250},
      )
      .toBe(1);
    // Focus holds section 3 while the view goes back to the top, so section 4 is no longer drawn.
    await page.evaluate(() => {
      const s3 = document.querySelector('[data-virtual-section="methodsOfProtection"]')!;
      const focusable = 'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), a[href], [tabindex="0"]';
      const controls = [...s3.querySelectorAll<HTMLElement>(focusable)].filter((el) => el.getClientRects().length > 0 && !el.closest('[inert]'));
      controls.at(-1)!.focus();
    });
    await scrollTo(0);
    await section('distributionEquipment').waitFor({state: 'detached', timeout: 30_000});
    expect(await section('methodsOfProtection').count()).toBe(1);

    await page.keyboard.press('Tab');
    await page.waitForFunction(
      () => document.activeElement?.closest('[data-virtual-section]')?.getAttribute('data-virtual-section') === 'distributionEquipment',
      undefined,
      {timeout: 30_000},
    );
    const focused = await page.evaluate(() => {
      const rect = document.activeElement!.getBoundingClientRect();
      return {top: rect.top, bottom: rect.bottom, height: window.innerHeight};
    });
    expect(focused.top).toBeGreaterThanOrEqual(0);
    expect(focused.bottom).toBeLessThanOrEqual(focused.height);
    expect(errors).toEqual([]);
    await page.context().close();
  });
});
