// Kills every process of the browser a set time after the last key press and
// counts the keys that the relaunch lacks. Chromium runs on a persistent
// profile against a stack of its own, with the app served from disk and the
// API and sync cut while typing, so a typed word exists only on the device
// when Chromium is SIGKILLed: no unload, no flush. After each kill Chromium
// is launched again on the same profile, the report is opened offline from
// the device's copy, and the field's text is compared with what was typed.
//
//   bash scripts/bench-kill [--runs 25] [--delays 0,20,50,100] [--boards 40] [--circuits 30]
//
// Prints, per delay, the keys lost in total and the runs that lost any.
import {execFileSync} from 'node:child_process';
import {mkdtemp, rm} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {parseArgs} from 'node:util';
import type {BrowserContext, Page} from 'playwright-core';
import {launchChromiumProfile} from '../e2e/support/browser.ts';
import {buildOfflineApp} from '../e2e/support/offlineApp.ts';
import {createPool} from '../server/src/db/pool.ts';
import {seedDemo} from '../server/src/seed/demo.ts';
import {startTestStack} from './stack/testStack.ts';

const {values} = parseArgs({
  options: {
    runs: {type: 'string', default: '25'},
    delays: {type: 'string', default: '0,20,50,100'},
    boards: {type: 'string', default: '40'},
    circuits: {type: 'string', default: '30'},
  },
});
const runs = Number(values.runs);
const delays = values.delays.split(',').map(Number);
const FIELD = '[id="part3_details-generalCondition"]';
const id = (prefix: string, n: number) => `${prefix}${String(n).padStart(6, '0')}`;

const stack = await startTestStack('kelvanor-bench-kill-');
const sql = createPool(stack.databaseUrl, 2);
const app = await buildOfflineApp(stack.apiUrl, stack.zeroUrl);
const profile = await mkdtemp(path.join(process.env.TMPDIR || tmpdir(), 'kelvanor-bench-kill-profile-'));
let offline = false;

function profilePids(): string[] {
  try {
    return execFileSync('pgrep', ['-f', '--', `--user-data-dir=${profile}`], {encoding: 'utf8'})
      .trim()
      .split('\n')
      .filter(Boolean);
  } catch {
    return [];
  }
}

function killAll(): void {
  for (const pid of profilePids()) {
    try {
      process.kill(Number(pid), 'SIGKILL');
    } catch {
      // Already gone with its parent.
    }
  }
}

/** Waits until no process of the profile is left, and clears the lock a dead Chromium leaves, as Chromium itself would. */
async function chromiumGone(): Promise<void> {
  const end = Date.now() + 30_000;
  while (profilePids().length) {
    if (Date.now() > end) throw new Error("[bench-kill] the profile's Chromium did not exit");
    await new Promise((r) => setTimeout(r, 100));
  }
  await Promise.all(['SingletonLock', 'SingletonSocket', 'SingletonCookie'].map((name) => rm(path.join(profile, name), {force: true})));
}

async function launch(): Promise<{context: BrowserContext; page: Page}> {
  const context = await launchChromiumProfile(profile, {viewport: {width: 1440, height: 900}}, ['--disable-features=LocalNetworkAccessChecks']);
  await app.serve(context, () => offline);
  const page = context.pages()[0] ?? (await context.newPage());
  return {context, page};
}

const setOffline = (next: boolean) => {
  offline = next;
  if (next) app.zero.pause();
  else app.zero.resume();
};

try {
  const seed = await seedDemo(sql, stack.dataDir);
  const [admin] = await sql<{id: string; companyId: string}[]>`SELECT "id", "companyId" FROM "user" WHERE "email" = ${seed.email}`;
  const reportId = 'benchkillreport000001';
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES ('benchkillclient', ${admin!.id}, 'Bench Client')`;
  await sql`INSERT INTO "eicr_reports" ${sql({
    id: reportId,
    creatorId: admin!.id,
    assigneeId: admin!.id,
    clientId: 'benchkillclient',
    companyId: admin!.companyId,
    siteAddress: '1 Benchmark Road, Leeds',
    serial_number: 'KILL-1',
    certificateRevision: 'AM4',
    createdAt: new Date().toISOString(),
    part1_details: sql.json({installationDetails: {addressLine1: '1 Benchmark Road', city: 'Leeds'}, clientDetails: {name: 'Bench Client'}}),
    part3_details: sql.json({generalCondition: ''}),
  } as never)}`;
  const boards = [],
    circuits = [];
  for (let b = 0; b < Number(values.boards); b++) {
    boards.push({id: id('killboard', b), reportId, designation: `DB-${b + 1}`, order: b + 1, phaseConfiguration: '1'});
    for (let c = 0; c < Number(values.circuits); c++) {
      circuits.push({id: id(`killc${b}x`, c), boardId: id('killboard', b), circuitNumber: String(c + 1), description: `Circuit ${c + 1}`, order: c + 1});
    }
  }
  if (boards.length) await sql`INSERT INTO "distribution_boards" ${sql(boards)}`;
  for (let i = 0; i < circuits.length; i += 500) await sql`INSERT INTO "report_circuits" ${sql(circuits.slice(i, i + 500))}`;
  const tests = circuits.map((c) => ({id: c.id, circuitId: c.id, polarityOk: true}));
  for (let i = 0; i < tests.length; i += 500) await sql`INSERT INTO "report_circuit_tests" ${sql(tests.slice(i, i + 500))}`;
  const reportUrl = `${stack.apiUrl}/eicr/${reportId}/step/1`;

  // Signed in once, online, so that the device holds the session and the report.
  let {context, page} = await launch();
  await page.goto(`${stack.apiUrl}/login`);
  await page.fill('#email', seed.email);
  await page.fill('#password', seed.password ?? '');
  await page.getByRole('button', {name: 'Sign in'}).click();
  await page.waitForURL(/\/dashboard$/, {timeout: 120_000});
  await page.goto(reportUrl);
  await page.locator(FIELD).waitFor({timeout: 120_000});
  await page.waitForTimeout(3_000);
  setOffline(true);

  console.log(`EICR of ${values.boards} boards x ${values.circuits} circuits; ${runs} runs per delay, offline while typing`);
  let n = 0;
  for (const delay of delays) {
    let lostKeys = 0;
    let lossyRuns = 0;
    for (let run = 0; run < runs; run++) {
      const field = page.locator(FIELD);
      await field.waitFor({timeout: 120_000});
      // Let the previous launch settle (the device copy loaded, the editor idle) before typing.
      await page.waitForTimeout(1_000);
      const before = await field.inputValue();
      const word = ` k${n++}x`;
      await field.click();
      await page.keyboard.press('End');
      await page.keyboard.type(word);
      if (delay) await new Promise((r) => setTimeout(r, delay));
      killAll();
      await context.close().catch(() => undefined);
      await chromiumGone();

      ({context, page} = await launch());
      await page.goto(reportUrl);
      await page.locator(FIELD).waitFor({timeout: 120_000});
      const expected = before + word;
      const after = await page.locator(FIELD).inputValue();
      let kept = 0;
      while (kept < expected.length && expected[kept] === after[kept]) kept++;
      const lost = kept >= before.length ? expected.length - kept : word.length;
      if (lost) {
        lossyRuns++;
        console.log(`  ${delay} ms, run ${run + 1}: lost ${lost} of ${word.length} keys (shown ${JSON.stringify(after.slice(-12))})`);
      }
      // Whatever the relaunch shows is what the next run builds on.
      lostKeys += lost;
    }
    console.log(`kill ${delay} ms after the last key: ${lostKeys} keys lost in ${lossyRuns} of ${runs} runs (target at 50 ms and above: 0)`);
  }
  await context.close().catch(() => undefined);
  await chromiumGone();
} finally {
  killAll();
  await rm(profile, {recursive: true, force: true}).catch(() => undefined);
  await app.close();
  await sql.end({timeout: 5});
  await stack.stop();
}
