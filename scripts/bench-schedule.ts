// Keystroke-to-paint and column fill of the schedule grid in Chromium, on the
// grid harness page (the grid wired as a schedule step wires it), against a
// blank page with one input in the same run as the floor.
//
//   bash scripts/bench-schedule [--rows 500] [--samples 60] [--fill-rows 1200]
//
// A latency runs from the keydown's timeStamp to a message posted from the
// next requestAnimationFrame, so it includes the wait for the next frame.
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {parseArgs} from 'node:util';
import {installProbe, openHarness, pressSeries, stats, takeLatencies} from './gridProbe.ts';

const here = path.dirname(fileURLToPath(import.meta.url));
const configFile = path.resolve(here, '../e2e/grid/vite.config.ts');
const {values} = parseArgs({
  options: {
    rows: {type: 'string', default: '500'},
    samples: {type: 'string', default: '60'},
    'fill-rows': {type: 'string', default: '1200'},
  },
});
const rows = Number(values.rows);
const samples = Number(values.samples);
const fillRows = Number(values['fill-rows']);

function line(name: string, list: number[], floor?: {p95: number}): string {
  const {median, p95} = stats(list);
  const target = floor ? `  target median <= 16, p95 <= ${(floor.p95 + 16).toFixed(1)}: ${median <= 16 && p95 <= floor.p95 + 16 ? 'met' : 'NOT met'}` : '';
  return `${name.padEnd(28)} n=${String(list.length).padStart(3)}  median ${median.toFixed(1).padStart(6)} ms  p95 ${p95.toFixed(1).padStart(6)} ms${target}`;
}

async function main(): Promise<void> {
  const {base, browser, close} = await openHarness(configFile, 'bench-schedule');
  try {
    const context = await browser.newContext({viewport: {width: 1440, height: 900}});
    const letters = Array.from({length: samples}, (_, i) => 'abcdefghij'[i % 10] as string);

    // The floor: a blank page with one input.
    const blank = await context.newPage();
    await blank.setContent('<!doctype html><input id="field" style="font-size:16px">');
    await blank.focus('#field');
    await installProbe(blank);
    const floorTyping = await pressSeries(blank, letters);
    const floorArrows = await pressSeries(
      blank,
      Array.from({length: samples}, (_, i) => (i % 2 ? 'ArrowLeft' : 'ArrowRight')),
    );
    const floorEnter = await pressSeries(
      blank,
      Array.from({length: samples}, () => 'Enter'),
    );
    const floor = stats([...floorTyping, ...floorArrows, ...floorEnter]);
    await blank.close();

    const page = await context.newPage();
    await page.goto(`${base}?rows=${rows}&demo=1`);
    await page.waitForFunction(() => Boolean((window as unknown as {__grid?: unknown}).__grid));
    await page.waitForSelector('.slick-cell');
    const cell = await page.evaluate(() => {
      const grid = (window as unknown as {__grid: {getCell(r: number, c: number): HTMLElement | null}}).__grid;
      const rect = grid.getCell(0, 8)?.getBoundingClientRect();
      return rect ? {x: rect.x + rect.width / 2, y: rect.y + rect.height / 2} : null;
    });
    if (!cell) throw new Error('[bench-schedule] no comments cell');
    await page.mouse.click(cell.x, cell.y);
    await installProbe(page);

    // Typing into an open editor.
    await page.keyboard.press('Enter');
    await takeLatencies(page);
    const typing = await pressSeries(page, letters);
    await page.keyboard.press('Escape');
    await takeLatencies(page);
    // Arrows that move the selection down the board and back, scrolling as they go.
    const arrows = await pressSeries(
      page,
      Array.from({length: samples}, (_, i) => (Math.floor(i / 20) % 2 ? 'ArrowUp' : 'ArrowDown')),
    );
    // Enter: open the editor, then commit a typed value (which writes through the step's pipeline).
    const enter: number[] = [];
    for (let i = 0; i < Math.ceil(samples / 2); i++) {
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
    await page.close();

    // Column fill over many circuits: one batch, timed to the painted frame.
    const fillPage = await context.newPage();
    await fillPage.goto(`${base}?rows=${fillRows}&demo=1`);
    await fillPage.waitForFunction(() => Boolean((window as unknown as {__grid?: unknown}).__grid));
    await fillPage.waitForSelector('.slick-cell');
    const fills: number[] = [];
    for (let run = 0; run < 7; run++) {
      fills.push(
        await fillPage.evaluate(
          ({count, value}) =>
            new Promise<number>((resolve) => {
              const grid = (
                window as unknown as {
                  __grid: {batch(fn: () => void): void; setDataAtRowProp(changes: [number, string, unknown][], source: string): void};
                }
              ).__grid;
              const start = performance.now();
              grid.batch(() =>
                grid.setDataAtRowProp(
                  Array.from({length: count}, (_, row): [number, string, unknown] => [row, 'wiringType', value]),
                  'columnFill',
                ),
              );
              requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
            }),
          {count: fillRows, value: run % 2 ? 'C' : 'B'},
        ),
      );
    }
    await fillPage.close();

    const version = browser.version();
    console.log(`[bench-schedule] Chromium ${version}, ${rows} rows (fill: ${fillRows} rows), ${samples} samples per series`);
    console.log(line('floor (blank page, all keys)', [...floorTyping, ...floorArrows, ...floorEnter]));
    console.log(line('typing in the editor', typing, floor));
    const typingRatio = stats(typing).median / floor.median;
    console.log(`typing median / floor median: ${typingRatio.toFixed(2)}x (target <= 1.5x: ${typingRatio <= 1.5 ? 'met' : 'NOT met'})`);
    console.log(line('arrow keys', arrows, floor));
    console.log(line('Enter (commit)', enter, floor));
    console.log(line(`column fill ${fillRows} rows`, fills));
    console.log('[bench-schedule] "saved on this device" and the 40-board opening need the schedule step, which this page does not have.');
  } finally {
    await close();
  }
}

main().catch((error: unknown) => {
  console.error('[bench-schedule] failed:', error);
  process.exit(1);
});
