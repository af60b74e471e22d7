// Keystroke- and Enter-to-paint of the PAT appliance grid in Chromium, the
// appliance schedule card over its form state on the grid harness, against the
// circuit grid harness at the same number of rows in the same run.
//
//   bash scripts/bench-schedule --pat [--rows 1000] [--samples 60] [--trace enter.json]
//
// Both grids are built into one harness build; in each, a comments cell of the
// first row is typed into (editor open), then Enter opens the editor, one
// letter is typed and Enter commits it (through the grid's whole write path),
// row after row. Target: the appliance grid's median and p95 at most 1.2x the
// circuit grid's, per series.
//
// With --trace, the Enter series of each grid's first pass runs under a
// performance trace (frames, style, layout, paint, layerize; DevTools'
// Performance panel), one file per grid: enter.circuit.json and
// enter.appliance.json for --trace enter.json. Tracing slows the
// page, so a traced run's figures are no verdict.
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {parseArgs} from 'node:util';
import type {Browser, BrowserContext} from 'playwright-core';
import {installProbe, openHarness, pressSeries, stats, takeLatencies} from './gridProbe.ts';

const here = path.dirname(fileURLToPath(import.meta.url));
const configFile = path.resolve(here, '../e2e/grid/pat.vite.config.ts');
const {values} = parseArgs({
  options: {
    rows: {type: 'string', default: '1000'},
    samples: {type: 'string', default: '60'},
    trace: {type: 'string'},
  },
});
const rows = Number(values.rows);
const samples = Number(values.samples);
const RATIO = 1.2;
// The CPU profiler's samples say which script forced a layout, and for how long.
const TRACE_CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink', 'cc', 'disabled-by-default-v8.cpu_profiler'];

/** The trace file of one grid: its name before the last extension, `enter.json` -> `enter.appliance.json`. */
function traceFileOf(file: string, grid: string): string {
  const ext = path.extname(file);
  return `${file.slice(0, file.length - ext.length)}.${grid}${ext || '.json'}`;
}

interface Series {
  typing: number[];
  enter: number[];
}

/** Types into, then commits Enter after Enter on, the comments column of the grid on the page. */
async function measure(
  context: BrowserContext,
  url: string,
  commentsColumn: number,
  rowCount: number,
  trace?: {browser: Browser; file: string},
): Promise<Series> {
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(url);
  await page.waitForFunction((count) => {
    const grid = (window as unknown as {__grid?: {countRows(): number} | null}).__grid;
    return Boolean(grid && grid.countRows() === count);
  }, rowCount);
  await page.waitForSelector('.slick-cell');
  const cell = await page.evaluate((col) => {
    const grid = (window as unknown as {__grid: {getCell(r: number, c: number): HTMLElement | null}}).__grid;
    const rect = grid.getCell(0, col)?.getBoundingClientRect();
    return rect ? {x: rect.x + rect.width / 2, y: rect.y + rect.height / 2} : null;
  }, commentsColumn);
  if (!cell) throw new Error(`[bench-schedule --pat] no comments cell on ${url}`);
  await page.mouse.click(cell.x, cell.y);
  await installProbe(page);

  const letters = Array.from({length: samples}, (_, i) => 'abcdefghij'[i % 10] as string);
  await page.keyboard.press('Enter');
  await takeLatencies(page);
  const typing = await pressSeries(page, letters);
  await page.keyboard.press('Escape');
  await takeLatencies(page);

  const enter: number[] = [];
  if (trace) await trace.browser.startTracing(page, {path: trace.file, categories: TRACE_CATEGORIES});
  for (let i = 0; i < samples; i++) {
    await page.keyboard.press('Enter');
    await page.waitForTimeout(30);
    await page.keyboard.type('x');
    await takeLatencies(page);
    await page.keyboard.press('Enter');
    await page.waitForTimeout(30);
    enter.push(...(await takeLatencies(page, 'Enter')));
    await page.keyboard.press('ArrowDown');
    await page.waitForTimeout(30);
    await takeLatencies(page);
  }
  if (trace) {
    await trace.browser.stopTracing();
    console.log(`[bench-schedule --pat] trace of the Enter series written to ${trace.file}`);
  }
  await page.close();
  if (errors.length > 0) throw new Error(`[bench-schedule --pat] page errors on ${url}: ${errors.join('; ')}`);
  return {typing, enter};
}

function line(name: string, list: number[]): string {
  const {median, p95} = stats(list);
  return `${name.padEnd(34)} n=${String(list.length).padStart(3)}  median ${median.toFixed(1).padStart(6)} ms  p95 ${p95.toFixed(1).padStart(6)} ms`;
}

function verdict(name: string, appliance: number[], circuit: number[]): string {
  const a = stats(appliance);
  const c = stats(circuit);
  const median = a.median / c.median;
  const p95 = a.p95 / c.p95;
  const met = median <= RATIO && p95 <= RATIO;
  return `${name.padEnd(34)} median ${median.toFixed(2)}x  p95 ${p95.toFixed(2)}x of the circuit grid (target <= ${RATIO}x: ${met ? 'met' : 'NOT met'})`;
}

async function main(): Promise<void> {
  const {base, browser, close} = await openHarness(configFile, 'bench-schedule --pat');
  try {
    const context = await browser.newContext({viewport: {width: 1440, height: 900}});
    // Alternated, so neither grid always runs on a warmer browser.
    const traceOf = (grid: string) => (values.trace ? {browser, file: traceFileOf(values.trace, grid)} : undefined);
    const circuit = await measure(context, `${base}index.html?rows=${rows}&demo=1`, 8, rows, traceOf('circuit'));
    const appliance = await measure(context, `${base}pat/index.html?rows=${rows}`, 12, rows, traceOf('appliance'));
    const circuitAgain = await measure(context, `${base}index.html?rows=${rows}&demo=1`, 8, rows);
    const applianceAgain = await measure(context, `${base}pat/index.html?rows=${rows}`, 12, rows);
    const c = {typing: [...circuit.typing, ...circuitAgain.typing], enter: [...circuit.enter, ...circuitAgain.enter]};
    const a = {typing: [...appliance.typing, ...applianceAgain.typing], enter: [...appliance.enter, ...applianceAgain.enter]};

    console.log(`[bench-schedule --pat] Chromium ${browser.version()}, ${rows} rows in each grid, ${samples} samples per series and pass, two passes`);
    if (values.trace) console.log('[bench-schedule --pat] the first passes ran under a trace: these figures are no verdict');
    console.log(line('circuit grid: typing in the editor', c.typing));
    console.log(line('appliance grid: typing in the editor', a.typing));
    console.log(line('circuit grid: Enter (commit)', c.enter));
    console.log(line('appliance grid: Enter (commit)', a.enter));
    console.log(verdict('typing', a.typing, c.typing));
    console.log(verdict('Enter (commit)', a.enter, c.enter));
    console.log(
      '[bench-schedule --pat] the appliance card runs over an in-memory form state; the device store and journal behind the real provider are not in this figure.',
    );
  } finally {
    await close();
  }
}

main().catch((error: unknown) => {
  console.error('[bench-schedule --pat] failed:', error);
  process.exit(1);
});
