// Observations step benchmark in Debian's Chromium, on the step's harness page with
// 300 observations (six codes, 40 locations, every third with photos), motion off.
// Reports, as the median of 5 page loads (targets in brackets):
//   - the first render of step 2, from the page's render call to the first frame after mount (1.5 s);
//   - a severity filter change and a group-by-location toggle, from the click to the last
//     change inside the step (100 ms);
//   - select-all and the bulk delete of 300, from the confirming click until no card is left.
// Run: source scripts/env.sh && cd e2e && node --import tsx observations/observations.bench.ts
import {mkdtemp, rm} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import type {Page} from 'playwright-core';
import {build, preview} from 'vite';
import {launchChromium} from '../support/browser.ts';

const say = (line: string) => console.log(`[ObservationsBench] ${line}`);
const here = path.dirname(fileURLToPath(import.meta.url));
const configFile = path.join(here, 'vite.config.ts');
const RUNS = 5;
const SETTLE_MS = 700;

declare global {
  interface Window {
    __t0?: number;
    __last?: number;
  }
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

/** Milliseconds from the next pointer release to the step's last DOM change after it. */
async function timeClick(page: Page, click: () => Promise<void>): Promise<number> {
  await page.evaluate(() => {
    window.__t0 = 0;
    window.__last = 0;
  });
  await click();
  await page.waitForTimeout(SETTLE_MS);
  return page.evaluate(() => Math.max(0, (window.__last ?? 0) - (window.__t0 ?? 0)));
}

async function once(page: Page, url: string) {
  await page.goto(url);
  await page.waitForFunction(() => window.__firstRenderMs !== undefined && document.querySelectorAll('[data-observation-id]').length === 300);
  const firstRender = await page.evaluate(() => window.__firstRenderMs!);
  await page.evaluate(() => {
    // Pointer release, not click: the select picks its option on release, before any click.
    document.addEventListener(
      'pointerup',
      () => {
        window.__t0 = performance.now();
      },
      true,
    );
    new MutationObserver(() => {
      window.__last = performance.now();
    })
      // The step only: the select's own closing (in a portal) is not the list settling.
      .observe(document.querySelector('[data-testid="observations-step"]')!, {subtree: true, childList: true, attributes: true, characterData: true});
  });

  await page.getByRole('combobox', {name: 'Severity'}).click();
  // The filter is settled when the list holds the 50 C2 cards and a frame has been drawn.
  // A string, so that the bundler's helpers for named functions stay out of the page.
  const settled = page.evaluate<number>(`new Promise((resolve) => {
    window.__t0 = 0;
    (function poll() {
      const t0 = window.__t0 || 0;
      if (t0 > 0 && document.querySelectorAll('[data-observation-id]').length === 50) {
        requestAnimationFrame(() => resolve(performance.now() - t0));
      } else {
        requestAnimationFrame(poll);
      }
    })();
  })`);
  await page.getByRole('option', {name: 'Urgent (C2)'}).click();
  const filter = await settled;
  await page.getByRole('button', {name: 'Clear'}).click();
  await page.waitForTimeout(SETTLE_MS);
  const group = await timeClick(page, () => page.getByRole('button', {name: 'Group by location'}).click());

  await page.getByRole('checkbox', {name: 'Select observation 1', exact: true}).click();
  await page.getByRole('checkbox', {name: 'Select All'}).click();
  await page.getByRole('button', {name: 'Delete (300)'}).click();
  await page.evaluate(() => {
    window.__t0 = 0;
  });
  await page.getByRole('button', {name: 'Delete 300 Items'}).click();
  await page.waitForFunction(() => document.querySelectorAll('[data-observation-id]').length === 0, undefined, {timeout: 20_000});
  const bulk = await page.evaluate(() => performance.now() - (window.__t0 ?? 0));
  return {firstRender, filter, group, bulk};
}

async function main() {
  const outDir = await mkdtemp(path.join(tmpdir(), 'kelvanor-observations-bench-'));
  say('building the harness page ...');
  await build({configFile, build: {outDir}, logLevel: 'error'});
  const server = await preview({configFile, build: {outDir}, preview: {host: '127.0.0.1', port: 0, strictPort: false}, logLevel: 'error'});
  const address = server.httpServer.address();
  if (!address || typeof address === 'string') throw new Error('preview server has no port');
  const browser = await launchChromium();
  try {
    const context = await browser.newContext({viewport: {width: 1280, height: 900}, reducedMotion: 'reduce'});
    const page = await context.newPage();
    const runs: Awaited<ReturnType<typeof once>>[] = [];
    for (let i = 0; i < RUNS; i++) runs.push(await once(page, `http://127.0.0.1:${address.port}/?count=300`));
    const pick = (key: keyof Awaited<ReturnType<typeof once>>) => median(runs.map((r) => r[key])).toFixed(1);
    say(`first render of step 2 with 300 observations: ${pick('firstRender')} ms (target 1500 ms)`);
    say(`severity filter change until settled: ${pick('filter')} ms (target 100 ms)`);
    say(`group by location until settled: ${pick('group')} ms (target 100 ms)`);
    say(`bulk delete of 300 until the last card left: ${pick('bulk')} ms`);
  } finally {
    await browser.close();
    await new Promise<void>((resolve) => server.httpServer.close(() => resolve()));
    await rm(outDir, {recursive: true, force: true});
  }
}

main().catch((error: unknown) => {
  console.error(error);
  process.exitCode = 1;
});
