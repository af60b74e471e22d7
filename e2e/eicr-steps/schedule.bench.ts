// Schedule-of-inspections benchmark in Debian's Chromium, on the steps'
// harness page (the real form state and step; persistence kept in the page).
// The report holds 300 observations: 100 coded schedule entries, 200 manual
// ones, mixed codes, 40 locations, photos. Prints, median of 15 runs each:
//   1. first render of step 4: navigation start to the first section drawn;
//   2. one badge change through updateScheduleAndSummary: a click on "Lim"
//      until the row shows its LIM badge (target under 200 ms).
// Run: source scripts/env.sh && node --import tsx e2e/eicr-steps/schedule.bench.ts
import {mkdtemp, rm} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {build, preview} from 'vite';
import {launchChromium} from '../support/browser.ts';

const RUNS = 15;
const say = (line: string) => console.log(`[ScheduleBench] ${line}`);
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

async function main() {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const configFile = path.join(here, 'vite.config.ts');
  const outDir = await mkdtemp(path.join(tmpdir(), 'kelvanor-schedule-bench-'));
  await build({configFile, build: {outDir}, logLevel: 'error'});
  const server = await preview({configFile, build: {outDir}, preview: {host: '127.0.0.1', port: 0}, logLevel: 'error'});
  const address = server.httpServer.address();
  if (!address || typeof address === 'string') throw new Error('no preview port');
  const url = `http://127.0.0.1:${address.port}/?step=schedule&seed=300`;
  const browser = await launchChromium();
  const firstRender: number[] = [];
  const badge: number[] = [];
  try {
    for (let run = 0; run < RUNS; run++) {
      const page = await (await browser.newContext({viewport: {width: 1440, height: 900}})).newPage();
      await page.goto(url);
      await page.waitForSelector('[data-virtual-section="intakeEquipment"]');
      firstRender.push(
        await page.evaluate(() => {
          const entry = performance.getEntriesByType('navigation')[0] as PerformanceNavigationTiming | undefined;
          return performance.now() - (entry?.startTime ?? 0);
        }),
      );
      const paint = await page.evaluate(
        () =>
          new Promise<number>((resolve) => {
            const row = document.querySelector('[data-schedule-item="1.2"]')!;
            const lim = row.querySelector<HTMLButtonElement>('button[aria-label="Set as Limitation"]')!;
            const started = performance.now();
            const observer = new MutationObserver(() => {
              if (row.querySelector('button[aria-label="Modify status LIM"]')) {
                observer.disconnect();
                resolve(performance.now() - started);
              }
            });
            observer.observe(row, {subtree: true, childList: true, attributes: true});
            setTimeout(() => resolve(Number.NaN), 10_000);
            lim.click();
          }),
      );
      if (Number.isNaN(paint)) throw new Error('the LIM badge did not appear within 10 s');
      badge.push(paint);
      await page.context().close();
    }
  } finally {
    await browser.close();
    await new Promise<void>((resolve) => server.httpServer.close(() => resolve()));
    await rm(outDir, {recursive: true, force: true});
  }
  say(`step 4 first render with 300 observations: median ${median(firstRender).toFixed(0)} ms over ${RUNS} loads`);
  say(
    `badge change through updateScheduleAndSummary until re-render: median ${median(badge).toFixed(1)} ms, worst ${Math.max(...badge).toFixed(1)} ms (target 200 ms)`,
  );
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
