// Opening an EICR of 40 boards x 30 circuits with 150 observations, from an
// in-app navigation to an interactive Details step (the overall assessment can
// be chosen and the site address is shown), in Chromium against a stack of its
// own: from the synced replica, and offline from the device's copy after a reload.
//
//   bash scripts/bench-editor [--samples 5] [--boards 40] [--circuits 30] [--observations 150]
import {mkdtemp, readFile, rm, stat} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {parseArgs} from 'node:util';
import type {Page} from 'playwright-core';
import {build} from 'vite';
import {launchChromium} from '../e2e/support/browser.ts';
import {startFaultProxy} from '../e2e/support/faultProxy.ts';
import {createPool} from '../server/src/db/pool.ts';
import {seedDemo} from '../server/src/seed/demo.ts';
import {startTestStack} from './stack/testStack.ts';

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = path.resolve(here, '../web');
const {values} = parseArgs({
  options: {
    samples: {type: 'string', default: '5'},
    boards: {type: 'string', default: '40'},
    circuits: {type: 'string', default: '30'},
    observations: {type: 'string', default: '150'},
  },
});
const samples = Number(values.samples);
const TYPES: Record<string, string> = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png', '.json': 'application/json'};
const SITE = '1 Benchmark Road, Leeds';

const median = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)] ?? Number.NaN;
const id = (prefix: string, n: number) => `${prefix}${String(n).padStart(6, '0')}`;

const stack = await startTestStack('kelvanor-bench-editor-');
const outDir = await mkdtemp(path.join(tmpdir(), 'kelvanor-bench-editor-app-'));
const sql = createPool(stack.databaseUrl, 2);
const zero = await startFaultProxy({port: Number(new URL(stack.zeroUrl).port)});
const browser = await launchChromium(['--disable-features=LocalNetworkAccessChecks']);
try {
  const seed = await seedDemo(sql, stack.dataDir);
  const [admin] = await sql<{id: string; companyId: string}[]>`SELECT "id", "companyId" FROM "user" WHERE "email" = ${seed.email}`;
  const reportId = 'benchreport0000000001';
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES ('benchclient', ${admin!.id}, 'Bench Client')`;
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "siteAddress", "serial_number", "certificateRevision",
      "createdAt", "part1_details", "part2_details", "part3_details")
    VALUES (${reportId}, ${admin!.id}, ${admin!.id}, 'benchclient', ${admin!.companyId}, ${SITE}, 'BENCH-1', 'AM4', now(),
      ${sql.json({installationDetails: {addressLine1: '1 Benchmark Road', city: 'Leeds', address: SITE}, clientDetails: {name: 'Bench Client'}})},
      ${sql.json({inspectionDates: '2026-12-01'})}, ${sql.json({generalCondition: 'Fair'})})`;
  const boards = [], circuits = [], tests = [], observations = [];
  for (let b = 0; b < Number(values.boards); b++) {
    boards.push({id: id('benchboard', b), reportId, designation: `DB-${b + 1}`, order: b + 1, phaseConfiguration: '1'});
    for (let c = 0; c < Number(values.circuits); c++) {
      const circuitId = id(`benchc${b}x`, c);
      circuits.push({id: circuitId, boardId: id('benchboard', b), circuitNumber: String(c + 1), description: `Circuit ${c + 1}`, order: c + 1});
      tests.push({id: circuitId, circuitId, polarityOk: true});
    }
  }
  for (let o = 0; o < Number(values.observations); o++) {
    observations.push({id: id('benchobs', o), reportId, itemNo: String(o + 1), order: String(o + 1), linkedItemRef: 'manual', observationText: `Observation ${o + 1}`, code: 'C3', photos: sql.json([])});
  }
  await sql`INSERT INTO "distribution_boards" ${sql(boards)}`;
  for (let i = 0; i < circuits.length; i += 500) await sql`INSERT INTO "report_circuits" ${sql(circuits.slice(i, i + 500))}`;
  for (let i = 0; i < tests.length; i += 500) await sql`INSERT INTO "report_circuit_tests" ${sql(tests.slice(i, i + 500))}`;
  await sql`INSERT INTO "report_observations" ${sql(observations as never)}`;

  process.env.VITE_SYNC_SERVER_URL = zero.url;
  await build({configFile: path.join(webDir, 'vite.config.ts'), root: webDir, build: {outDir, emptyOutDir: true}, logLevel: 'error'});
  delete process.env.VITE_SYNC_SERVER_URL;

  let offline = false;
  const context = await browser.newContext({viewport: {width: 1440, height: 900}});
  await context.route(`${stack.apiUrl}/**`, async (route) => {
    const url = new URL(route.request().url());
    if (/^\/(api\/|health$|version\.json$)/.test(url.pathname)) {
      if (offline) await route.abort('internetdisconnected');
      else await route.continue();
      return;
    }
    const rel = path.normalize(decodeURIComponent(url.pathname)).replace(/^([/\\]|\.\.[/\\])+/, '');
    const file = path.join(outDir, rel);
    const isFile = rel !== '' && (await stat(file).then((s) => s.isFile(), () => false));
    await route.fulfill({body: await readFile(isFile ? file : path.join(outDir, 'index.html')), contentType: TYPES[path.extname(isFile ? file : 'x.html')] ?? 'application/octet-stream'});
  });
  const page = await context.newPage();
  await page.goto(`${stack.apiUrl}/login`);
  await page.fill('#email', seed.email);
  await page.fill('#password', seed.password ?? '');
  await page.getByRole('button', {name: 'Sign in'}).click();
  await page.waitForURL(/\/dashboard$/, {timeout: 120_000});

  const open = async (p: Page): Promise<number> => {
    await p.evaluate(() => {
      history.pushState(null, '', '/dashboard');
      dispatchEvent(new PopStateEvent('popstate'));
    });
    await p.getByTestId('placeholder-page').waitFor();
    const started = Date.now();
    await p.evaluate((to) => {
      history.pushState(null, '', to);
      dispatchEvent(new PopStateEvent('popstate'));
    }, `/eicr/${reportId}/step/1`);
    await p.waitForFunction((site) => {
      const address = document.getElementById('installation-address') as HTMLInputElement | null;
      const assessment = document.getElementById('part3_details-overallAssessment') as HTMLButtonElement | null;
      return !!address && address.value === site.split(',')[0] && !!assessment && !assessment.disabled;
    }, SITE, {timeout: 300_000, polling: 'raf'}).catch(async (error) => {
      await p.screenshot({path: path.join(tmpdir(), 'bench-editor-stalled.png'), fullPage: true});
      throw error;
    });
    return Date.now() - started;
  };

  const line = (name: string, list: number[]) => `${name}: first ${list[0]} ms, median ${median(list)} ms over ${list.length} (target < 2000 ms)`;
  console.log(`EICR of ${values.boards} boards x ${values.circuits} circuits, ${values.observations} observations`);
  const synced: number[] = [];
  for (let i = 0; i < samples; i++) synced.push(await open(page));
  console.log(line('from the synced replica', synced));
  // One edit leaves the device a copy of the report, as working on it does.
  await page.locator('[id="part3_details-generalCondition"]').fill('Fair, benchmark');
  await page.waitForTimeout(3_000);
  offline = true;
  zero.pause();
  await page.reload();
  await page.getByTestId('placeholder-page').waitFor({timeout: 120_000}).catch(() => undefined);
  const offlineTimes: number[] = [];
  try {
    for (let i = 0; i < samples; i++) offlineTimes.push(await open(page));
  } catch (error) {
    await page.screenshot({path: path.join(tmpdir(), 'bench-editor-offline.png'), fullPage: true});
    throw error;
  }
  console.log(line('offline from the device copy', offlineTimes));
} finally {
  await browser.close();
  await zero.close();
  await sql.end({timeout: 5});
  await stack.stop();
  await rm(outDir, {recursive: true, force: true});
}
