// Opening the EICR circuit schedule step on a 40-board report (40 x 30
// circuits) in Chromium against a stack of its own: the time to the first
// interactive grid (cold, with an empty local replica, and warm), and a board
// switch through the navigator until the new board's rows are painted. Last, a
// column fill over one board of many circuits: to the painted grid, and to the
// report's draft saved on this device (its IndexedDB transaction complete).
// Then opening the EIC step on a 40-board certificate of the same size, to its
// first interactive grid (the EIC draws its schedule card at once).
//
//   bash scripts/bench-schedule --step [--boards 40] [--circuits 30] [--switches 10] [--fill-circuits 1200]
import {mkdtemp, readFile, rm} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {parseArgs} from 'node:util';
import {build} from 'vite';
import {launchChromium} from '../e2e/support/browser.ts';
import {createPool} from '../server/src/db/pool.ts';
import {seedDemo} from '../server/src/seed/demo.ts';
import {NAME_HELPER, watchWrites, type BenchMarks} from './benchWatch.ts';
import {startTestStack} from './stack/testStack.ts';

const here = path.dirname(fileURLToPath(import.meta.url));
const HARNESS = '/schedule-harness/';
const TYPES: Record<string, string> = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.ttf': 'font/ttf', '.woff2': 'font/woff2'};
const {values} = parseArgs({
  options: {
    boards: {type: 'string', default: '40'},
    circuits: {type: 'string', default: '30'},
    switches: {type: 'string', default: '10'},
    'fill-circuits': {type: 'string', default: '1200'},
  },
});
const boardCount = Number(values.boards);
const circuitCount = Number(values.circuits);
const switches = Number(values.switches);
const fillCircuits = Number(values['fill-circuits']);

function median(list: number[]): number {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? Number.NaN;
}

async function main(): Promise<void> {
  const stack = await startTestStack('kelvanor-bench-step-');
  const sql = createPool(stack.databaseUrl, 2);
  const outDir = await mkdtemp(path.join(tmpdir(), 'kelvanor-bench-step-'));
  const browser = await launchChromium(['--disable-features=LocalNetworkAccessChecks']);
  try {
    const seed = await seedDemo(sql, stack.dataDir);
    const [admin] = await sql<{id: string}[]>`SELECT "id" FROM "user" WHERE lower("email") = lower(${seed.email})`;
    const reportId = 'bench-step-report';
    await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES ('bench-step-client', ${admin!.id}, 'Bench client')`;
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "part7_supply_earthing")
      VALUES (${reportId}, ${admin!.id}, ${admin!.id}, 'bench-step-client', ${seed.companyId}, ${new Date().toISOString()}, '1 Bench Road', ${sql.json({systemTypeAndEarthing: {tncs: true}})})`;
    // The 40-board report, and a report of its own with one board for the column fill.
    const fillReportId = 'bench-step-fill';
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "part7_supply_earthing")
      VALUES (${fillReportId}, ${admin!.id}, ${admin!.id}, 'bench-step-client', ${seed.companyId}, ${new Date().toISOString()}, '2 Bench Road', ${sql.json({systemTypeAndEarthing: {tncs: true}})})`;
    const eicId = 'bench-step-eic';
    await sql`INSERT INTO "eic_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "certificateType", "part5_supply")
      VALUES (${eicId}, ${admin!.id}, ${admin!.id}, 'bench-step-client', ${seed.companyId}, ${new Date().toISOString()}, '3 Bench Road', 'EIC', ${sql.json({systemTypeAndEarthing: {tncs: true}})})`;
    for (let b = 0; b < boardCount; b++) {
      const boardId = `bench-eic-db-${b}`;
      await sql`INSERT INTO "distribution_boards" ("id", "eicReportId", "designation", "order", "phaseConfiguration", "numWays") VALUES (${boardId}, ${eicId}, ${`DB${b + 1}`}, ${b + 1}, '1', ${circuitCount})`;
      const circuits = Array.from({length: circuitCount}, (_, c) => ({
        id: `bench-eic-c-${b}-${c}`,
        boardId,
        circuitNumber: String(c + 1),
        description: `Circuit ${c + 1}`,
        order: c + 1,
        opd_bsEn: '60898',
        opd_type: 'B',
        opd_ratingA: '16',
        opd_maxZsOhms: '2.73',
        maxDisconnectionTimeSecs: '0.4',
      }));
      await sql`INSERT INTO "report_circuits" ${sql(circuits)}`;
      await sql`INSERT INTO "report_circuit_tests" ${sql(circuits.map((c) => ({id: c.id, circuitId: c.id, cont_R1R2: '0.45', maxZsMeasuredOhms: '0.8'})))}`;
    }
    for (let b = 0; b <= boardCount; b++) {
      const boardId = `bench-db-${b}`;
      const fill = b === boardCount;
      const count = fill ? fillCircuits : circuitCount;
      await sql`INSERT INTO "distribution_boards" ("id", "reportId", "designation", "order", "phaseConfiguration", "numWays") VALUES (${boardId}, ${fill ? fillReportId : reportId}, ${`DB${b + 1}`}, ${fill ? 1 : b + 1}, '1', ${count})`;
      const circuits = Array.from({length: count}, (_, c) => ({
        id: `bench-c-${b}-${c}`,
        boardId,
        circuitNumber: String(c + 1),
        description: `Circuit ${c + 1}`,
        order: c + 1,
        opd_bsEn: '60898',
        opd_type: 'B',
        opd_ratingA: '16',
        opd_maxZsOhms: '2.73',
        maxDisconnectionTimeSecs: '0.4',
      }));
      for (let i = 0; i < circuits.length; i += 500) {
        const slice = circuits.slice(i, i + 500);
        await sql`INSERT INTO "report_circuits" ${sql(slice)}`;
        await sql`INSERT INTO "report_circuit_tests" ${sql(slice.map((c) => ({id: c.id, circuitId: c.id, cont_R1R2: '0.45', maxZsMeasuredOhms: '0.8'})))}`;
      }
    }

    process.env.VITE_SYNC_SERVER_URL = stack.zeroUrl;
    try {
      await build({configFile: path.join(here, '../e2e/schedule/vite.config.ts'), build: {outDir}, logLevel: 'error'});
    } finally {
      delete process.env.VITE_SYNC_SERVER_URL;
    }
    const context = await browser.newContext({viewport: {width: 1440, height: 900}});
    await context.route(`${stack.apiUrl}${HARNESS}**`, async (route) => {
      const rel = new URL(route.request().url()).pathname.slice(HARNESS.length) || 'index.html';
      const file = path.join(outDir, path.normalize(rel).replace(/^(\.\.[/\\])+/, ''));
      const body = await readFile(file).catch(() => readFile(path.join(outDir, 'index.html')));
      await route.fulfill({body, contentType: TYPES[path.extname(file)] ?? 'application/octet-stream'});
    });
    await context.addInitScript({content: NAME_HELPER});
    await context.addInitScript(watchWrites);
    const page = await context.newPage();
    const address = `${stack.apiUrl}${HARNESS}?report=${reportId}`;
    await page.goto(address);
    await page.evaluate(
      async ({email, password}) => {
        const res = await fetch('/api/login', {
          method: 'POST',
          headers: {'Content-Type': 'application/x-www-form-urlencoded'},
          body: new URLSearchParams({username: email, password}).toString(),
          credentials: 'include',
        });
        const body = (await res.json()) as {access_token?: string};
        if (!body.access_token) throw new Error('sign-in failed');
        localStorage.setItem('kelvanor-auth-token', body.access_token);
      },
      {email: seed.email, password: seed.password ?? ''},
    );

    const open = async (): Promise<number> => {
      const start = Date.now();
      await page.goto(address);
      await page.waitForSelector('[data-deferred-section="circuit schedule"], .circuit-schedule-grid', {timeout: 120_000});
      await page
        .locator('[data-deferred-section="circuit schedule"]')
        .scrollIntoViewIfNeeded()
        .catch(() => undefined);
      await page.waitForFunction(
        (n) => (window as unknown as {__scheduleGrid?: () => {countRows(): number} | null}).__scheduleGrid?.()?.countRows() === n,
        circuitCount,
        {timeout: 120_000, polling: 'raf'},
      );
      return Date.now() - start;
    };
    const cold = await open();
    const warm: number[] = [];
    for (let i = 0; i < 3; i++) warm.push(await open());
    console.log(`[bench-schedule --step] EICR step opened: ${cold} ms cold, ${warm.join(', ')} ms warm`);

    const openEic = async (): Promise<number> => {
      const start = Date.now();
      await page.goto(`${stack.apiUrl}${HARNESS}?eic=${eicId}`);
      await page.waitForSelector('[data-testid="eic-circuit-schedule-step"] .circuit-schedule-grid', {timeout: 120_000});
      await page.waitForFunction(
        (n) => (window as unknown as {__scheduleGrid?: () => {countRows(): number} | null}).__scheduleGrid?.()?.countRows() === n,
        circuitCount,
        {timeout: 120_000, polling: 'raf'},
      );
      return Date.now() - start;
    };
    const eicCold = await openEic();
    console.log(`[bench-schedule --step] Opening the EIC step, first: ${eicCold} ms`);
    const eicWarm: number[] = [];
    for (let i = 0; i < 3; i++) eicWarm.push(await openEic());
    console.log(`[bench-schedule --step] Opening the EIC step, warm: ${eicWarm.join(', ')} ms`);
    // Back to the EICR report, its grid mounted, for the board switches.
    await open();

    const switchTimes: number[] = [];
    const longest: number[] = [];
    for (let i = 0; i < switches; i++) {
      const target = (i * 7 + 3) % boardCount;
      await page.getByRole('button', {name: /Open board navigator/}).click();
      await page.getByRole('dialog').locator('li').first().waitFor();
      const took = await page.evaluate(
        ({target, circuit}) =>
          new Promise<number>((resolve) => {
            const buttons = [...document.querySelectorAll<HTMLButtonElement>('[role="dialog"] li > button')];
            const button = buttons.find((b) => b.querySelector('.font-medium')?.textContent === `DB${target + 1}`);
            const start = performance.now();
            const tasks: number[] = [];
            new PerformanceObserver((list) => list.getEntries().forEach((e) => tasks.push(Math.round(e.duration)))).observe({type: 'longtask'});
            (window as unknown as {__tasks: number[]}).__tasks = tasks;
            button?.click();
            const wanted = `bench-c-${target}-${circuit}`;
            const check = () => {
              const grid = (window as unknown as {__scheduleGrid?: () => {getSourceDataAtRow(r: number): {id?: string} | undefined} | null}).__scheduleGrid?.();
              if (grid?.getSourceDataAtRow(0)?.id === wanted) requestAnimationFrame(() => resolve(performance.now() - start));
              else requestAnimationFrame(check);
            };
            check();
          }),
        {target, circuit: 0},
      );
      switchTimes.push(took);
      longest.push(Math.max(0, ...(await page.evaluate(() => (window as unknown as {__tasks: number[]}).__tasks))));
      await page
        .getByRole('dialog')
        .waitFor({state: 'detached'})
        .catch(() => undefined);
    }
    // Column fill: one "columnFill" batch over every row of the big board.
    await page.goto(`${stack.apiUrl}${HARNESS}?report=${fillReportId}`);
    await page.waitForSelector('[data-deferred-section="circuit schedule"], .circuit-schedule-grid', {timeout: 120_000});
    await page
      .locator('[data-deferred-section="circuit schedule"]')
      .scrollIntoViewIfNeeded()
      .catch(() => undefined);
    await page.waitForFunction(
      (n) => (window as unknown as {__scheduleGrid?: () => {countRows(): number} | null}).__scheduleGrid?.()?.countRows() === n,
      fillCircuits,
      {timeout: 120_000, polling: 'raf'},
    );
    const fillPainted: number[] = [];
    const fillSaved: number[] = [];
    for (let run = 0; run < 5; run++) {
      await page.waitForTimeout(1_500);
      const painted = await page.evaluate(
        ({count, value}) =>
          new Promise<{start: number; painted: number}>((resolve) => {
            const grid = (
              window as unknown as {
                __scheduleGrid: () => {batch(fn: () => void): void; setDataAtRowProp(changes: [number, string, unknown][], source: string): void};
              }
            ).__scheduleGrid();
            const start = performance.now();
            grid.batch(() =>
              grid.setDataAtRowProp(
                Array.from({length: count}, (_, row): [number, string, unknown] => [row, 'wiringType', value]),
                'columnFill',
              ),
            );
            requestAnimationFrame(() => setTimeout(() => resolve({start, painted: performance.now() - start}), 0));
          }),
        {count: fillCircuits, value: run % 2 ? 'C' : 'B'},
      );
      fillPainted.push(painted.painted);
      const saved = await page.waitForFunction(
        (start) => {
          const at = (window as unknown as {__benchMarks: BenchMarks}).__benchMarks.draft.find((t) => t > start);
          return at === undefined ? null : at - start;
        },
        painted.start,
        {timeout: 60_000, polling: 20},
      );
      fillSaved.push(Number(await saved.jsonValue()));
    }

    console.log(`[bench-schedule --step] Chromium ${browser.version()}, ${boardCount} boards x ${circuitCount} circuits`);
    console.log(`open, empty replica (first interactive grid)  ${cold} ms`);
    console.log(`open, warm (median of ${warm.length})              ${median(warm)} ms  [${warm.join(', ')}]`);
    console.log(`Opening the EIC step, first (rows not yet local) ${eicCold} ms`);
    console.log(`Opening the EIC step, warm (median of ${eicWarm.length})     ${median(eicWarm)} ms  [${eicWarm.join(', ')}]`);
    console.log(
      `board switch to painted rows (median of ${switchTimes.length}) ${median(switchTimes).toFixed(1)} ms  max ${Math.max(...switchTimes).toFixed(1)} ms`,
    );
    console.log(`longest main-thread task in a switch (median)  ${median(longest)} ms`);
    console.log(
      `column fill over ${fillCircuits} circuits, to the painted grid (median of ${fillPainted.length})  ${median(fillPainted).toFixed(1)} ms  [${fillPainted.map((t) => t.toFixed(0)).join(', ')}]`,
    );
    console.log(
      `column fill over ${fillCircuits} circuits, to saved on this device (median of ${fillSaved.length})  ${median(fillSaved).toFixed(1)} ms  [${fillSaved.map((t) => t.toFixed(0)).join(', ')}]`,
    );
  } finally {
    await browser.close();
    await sql.end({timeout: 2});
    await stack.stop();
    await rm(outDir, {recursive: true, force: true});
  }
}

main().catch((error: unknown) => {
  console.error('[bench-schedule --step] failed:', error);
  process.exit(1);
});
