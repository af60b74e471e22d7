// Opening an EICR of 40 boards x 30 circuits with 150 observations, from an
// in-app navigation to an interactive Details step (the overall assessment can
// be chosen and the site address is shown), in Chromium against a stack of its
// own: from the synced replica, and offline from the device's copy after a reload.
// Then one keystroke in the mounted Details step: to the next frame, to the
// durable local draft (committed: first read back from another thread; and its
// IndexedDB transaction's complete event on the page) and to the planned
// save recorded in the write journal, with the longest main-thread task between.
// Last the lock round trip, from the confirmation to "Locked · <reference>": with
// nothing left to send, and straight after an edit that the server's copy needs
// (the lock is refused, waits for the sync, and asks again).
//
//   bash scripts/bench-editor [--samples 5] [--keystrokes 100] [--locks 3] [--boards 40] [--circuits 30] [--observations 150]
//                             [--profile keystrokes.cpuprofile] [--trace keystrokes.trace.json]
// A p99 needs a hundred keys at least: with fewer it is only the largest, which is
// the page's first edit (that one carries the draft's whole text and baseline).
// With --profile, the keystrokes run under the DevTools CPU profiler and the
// profile is written to the file (open it in Chromium's DevTools); with --trace, a
// performance trace of them (frames, style, layout, paint; DevTools' Performance panel).
import {writeFile} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {parseArgs} from 'node:util';
import type {Page} from 'playwright-core';
import {launchChromium} from '../e2e/support/browser.ts';
import {buildOfflineApp} from '../e2e/support/offlineApp.ts';
import {createPool} from '../server/src/db/pool.ts';
import {seedDemo} from '../server/src/seed/demo.ts';
import {startTestStack} from './stack/testStack.ts';
import {lockReadyEicrParts} from '../e2e/editor/lockReadyEicr.ts';
import {NAME_HELPER, watchWrites, type BenchMarks} from './benchWatch.ts';

const {values} = parseArgs({
  options: {
    samples: {type: 'string', default: '5'},
    keystrokes: {type: 'string', default: '100'},
    locks: {type: 'string', default: '3'},
    boards: {type: 'string', default: '40'},
    circuits: {type: 'string', default: '30'},
    profile: {type: 'string'},
    trace: {type: 'string'},
    observations: {type: 'string', default: '150'},
  },
});
const samples = Number(values.samples);
const SITE = '1 Benchmark Road, Leeds';

const median = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)] ?? Number.NaN;
const p95 = (list: number[]) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.ceil(list.length * 0.95) - 1)] ?? Number.NaN;
const ms = (value: number) => `${value.toFixed(1)} ms`;
// The save planner waits this long after the last edit before it plans the save.
const SAVE_DEBOUNCE_MS = 600;

const id = (prefix: string, n: number) => `${prefix}${String(n).padStart(6, '0')}`;

const stack = await startTestStack('kelvanor-bench-editor-');
const sql = createPool(stack.databaseUrl, 2);
const app = await buildOfflineApp(stack.apiUrl, stack.zeroUrl, {readable: !!values.profile});
const browser = await launchChromium(['--disable-features=LocalNetworkAccessChecks']);
try {
  const seed = await seedDemo(sql, stack.dataDir);
  const [admin] = await sql<{id: string; companyId: string}[]>`SELECT "id", "companyId" FROM "user" WHERE "email" = ${seed.email}`;
  const reportId = 'benchreport0000000001';
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES ('benchclient', ${admin!.id}, 'Bench Client')`;
  // Every detail a lock asks for is filled in, so that the lock goes straight to the confirmation.
  const parts = lockReadyEicrParts('BENCH INSPECTOR', 'Bench Inspector');
  await sql`INSERT INTO "eicr_reports" ${sql({
    id: reportId,
    creatorId: admin!.id,
    assigneeId: admin!.id,
    clientId: 'benchclient',
    companyId: admin!.companyId,
    siteAddress: SITE,
    serial_number: 'BENCH-1',
    certificateRevision: 'AM4',
    createdAt: new Date().toISOString(),
    part1_details: sql.json({installationDetails: {addressLine1: '1 Benchmark Road', city: 'Leeds', address: SITE}, clientDetails: {name: 'Bench Client'}}),
    ...Object.fromEntries(Object.entries(parts).map(([key, value]) => [key, sql.json(value)])),
    part3_details: sql.json({...parts.part3_details, generalCondition: 'Fair'}),
  } as never)}`;
  const boards = [],
    circuits = [],
    tests = [],
    observations = [];
  for (let b = 0; b < Number(values.boards); b++) {
    boards.push({id: id('benchboard', b), reportId, designation: `DB-${b + 1}`, order: b + 1, phaseConfiguration: '1'});
    for (let c = 0; c < Number(values.circuits); c++) {
      const circuitId = id(`benchc${b}x`, c);
      circuits.push({id: circuitId, boardId: id('benchboard', b), circuitNumber: String(c + 1), description: `Circuit ${c + 1}`, order: c + 1});
      tests.push({id: circuitId, circuitId, polarityOk: true});
    }
  }
  for (let o = 0; o < Number(values.observations); o++) {
    observations.push({
      id: id('benchobs', o),
      reportId,
      itemNo: String(o + 1),
      order: String(o + 1),
      linkedItemRef: 'manual',
      observationText: `Observation ${o + 1}`,
      code: 'C3',
      photos: sql.json([]),
    });
  }
  await sql`INSERT INTO "distribution_boards" ${sql(boards)}`;
  for (let i = 0; i < circuits.length; i += 500) await sql`INSERT INTO "report_circuits" ${sql(circuits.slice(i, i + 500))}`;
  for (let i = 0; i < tests.length; i += 500) await sql`INSERT INTO "report_circuit_tests" ${sql(tests.slice(i, i + 500))}`;
  await sql`INSERT INTO "report_observations" ${sql(observations as never)}`;

  let offline = false;
  const context = await browser.newContext({viewport: {width: 1440, height: 900}});
  await context.addInitScript({content: NAME_HELPER});
  await context.addInitScript(watchWrites);
  await app.serve(context, () => offline);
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
    // Off the editor (the dashboard is whichever page the role has): the next open mounts it afresh.
    await p.locator('#installation-address').waitFor({state: 'detached', timeout: 60_000});
    const started = Date.now();
    await p.evaluate((to) => {
      history.pushState(null, '', to);
      dispatchEvent(new PopStateEvent('popstate'));
    }, `/eicr/${reportId}/step/1`);
    await p
      .waitForFunction(
        (site) => {
          const address = document.getElementById('installation-address') as HTMLInputElement | null;
          const assessment = document.getElementById('part3_details-overallAssessment') as HTMLButtonElement | null;
          return !!address && address.value === site.split(',')[0] && !!assessment && !assessment.disabled;
        },
        SITE,
        {timeout: 300_000, polling: 'raf'},
      )
      .catch(async (error) => {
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

  // One keystroke at a time, each after the previous one's save has been recorded and the page is quiet.
  const field = page.locator('[id="part3_details-generalCondition"]');
  await field.click();
  await page.keyboard.press('End');
  await page.evaluate(() => (window as unknown as {__benchMarks: BenchMarks}).__benchMarks.openReader?.('kelvanor-draft-recovery'));
  const frames: number[] = [],
    drafts: number[] = [],
    completes: number[] = [],
    draftStarts: number[] = [],
    saves: number[] = [],
    tasks: number[] = [];
  const profiler = values.profile ? await page.context().newCDPSession(page) : null;
  if (profiler) {
    await profiler.send('Profiler.enable');
    await profiler.send('Profiler.setSamplingInterval', {interval: 200});
    await profiler.send('Profiler.start');
  }
  // A performance trace shows what the CPU profile cannot: frames, style, layout and paint.
  if (values.trace)
    await browser.startTracing(page, {
      path: values.trace,
      categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8.execute', 'blink', 'IndexedDB'],
    });
  for (let i = 0; i < Number(values.keystrokes); i++) {
    await page.waitForTimeout(1_500);
    await page.keyboard.press(i % 2 === 0 ? 'x' : 'Backspace');
    const sample = await page
      .waitForFunction(
        () => {
          const m = (
            window as unknown as {
              __benchMarks: BenchMarks;
            }
          ).__benchMarks;
          const complete = m.draft.find((t) => t > m.key);
          // The reader's answers can arrive out of order: the earliest after the key.
          const committed = Math.min(...m.committed.filter((t) => t > m.key));
          const started = m.draftStarts.find((t) => t > m.key);
          const journal = m.journal.find((t) => t > m.key);
          if (complete === undefined || started === undefined || journal === undefined || !Number.isFinite(committed) || !m.frame) return null;
          const longest = Math.max(0, ...m.tasks.filter((t) => t.end > m.key && t.start < journal).map((t) => t.end - t.start));
          return {frame: m.frame - m.key, draft: committed - m.key, complete: complete - m.key, started: started - m.key, journal: journal - m.key, longest};
        },
        null,
        {timeout: 30_000, polling: 50},
      )
      .then(
        (handle) => handle.jsonValue(),
        async (error) => {
          const marks = await page.evaluate(() => {
            const m = (window as unknown as {__benchMarks: BenchMarks}).__benchMarks;
            return {key: m.key, frame: m.frame, drafts: m.draft.slice(-3), committed: m.committed.slice(-3), journal: m.journal.slice(-3)};
          });
          console.error('[bench-editor] no draft or journal write after the keystroke:', JSON.stringify(marks));
          throw error;
        },
      );
    frames.push(sample!.frame);
    drafts.push(sample!.draft);
    completes.push(sample!.complete);
    draftStarts.push(sample!.started);
    saves.push(sample!.journal);
    tasks.push(sample!.longest);
  }
  if (values.trace) await browser.stopTracing();
  if (profiler) {
    const {profile} = await profiler.send('Profiler.stop');
    await writeFile(values.profile!, JSON.stringify(profile));
    await profiler.detach();
    console.log(`CPU profile of the keystrokes written to ${values.profile}`);
  }
  // The floor: the same keys and the same probe on a blank page with one text area, in the same run.
  const blank = await context.newPage();
  await blank.setContent('<!doctype html><textarea id="field" style="font-size:16px"></textarea>');
  // Writing the document dropped the init script's listeners: the probe goes in again.
  await blank.evaluate(NAME_HELPER);
  await blank.evaluate(watchWrites);
  await blank.focus('#field');
  const floor: number[] = [];
  for (let i = 0; i < Number(values.keystrokes); i++) {
    await blank.waitForTimeout(200);
    await blank.keyboard.press(i % 2 === 0 ? 'x' : 'Backspace');
    const handle = await blank.waitForFunction(
      () => {
        const m = (window as unknown as {__benchMarks: {key: number; frame: number}}).__benchMarks;
        return m.frame ? m.frame - m.key : null;
      },
      null,
      {timeout: 10_000, polling: 20},
    );
    floor.push((await handle.jsonValue())!);
  }
  await blank.close();
  const spread = (list: number[]) => `median ${ms(median(list))}, p95 ${ms(p95(list))}`;
  console.log(`one keystroke in the mounted Details step, ${frames.length} samples:`);
  console.log(
    `  to the next frame: ${spread(frames)}; blank page floor, same probe: ${spread(floor)};` +
      ` ratio ${(median(frames) / median(floor)).toFixed(1)}x (target: median within 2x the floor, p95 <= 16 ms:` +
      ` ${median(frames) <= 2 * median(floor) && p95(frames) <= 16 ? 'met' : 'NOT met'})`,
  );
  const p99 = (list: number[]) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.ceil(list.length * 0.99) - 1)] ?? Number.NaN;
  console.log(
    `  to the durable local draft (committed, as read back from another thread): ${spread(drafts)}, p99 ${ms(p99(drafts))}` +
      ` (target: median <= 16 ms, p99 <= 50 ms: ${median(drafts) <= 16 && p99(drafts) <= 50 ? 'met' : 'NOT met'})`,
  );
  console.log(`    of which the wait before its write starts: ${spread(draftStarts)}, p99 ${ms(p99(draftStarts))}`);
  console.log(`    its transaction's complete event on the page, after the render and frames: ${spread(completes)}, p99 ${ms(p99(completes))}`);
  console.log(
    `  to the planned save in the journal: ${spread(saves)}, of which ${SAVE_DEBOUNCE_MS} ms is the save debounce;` +
      ` planning and journal write after it: median ${ms(median(saves) - SAVE_DEBOUNCE_MS)}`,
  );
  console.log(`  longest main-thread task from the key to the journal: ${spread(tasks)} (target < 50 ms)`);

  // The lock round trip. After an edit, the server's copy lacks the overall assessment until the
  // edit arrives, so the first lock request is refused and the second follows the sync.
  let lockPosts = 0;
  // When the first lock request left and when its answer arrived: the editor's
  // own time before and after it, apart from the server's.
  let lockSent = 0;
  let lockAnswered = 0;
  const isLockPost = (request: {method(): string; url(): string}) => request.method() === 'POST' && request.url().endsWith('/api/reports/lock');
  page.on('request', (request) => {
    if (!isLockPost(request)) return;
    lockPosts++;
    if (!lockSent) lockSent = Date.now();
  });
  page.on('requestfinished', (request) => {
    if (isLockPost(request)) lockAnswered = Date.now();
  });
  const menuAction = async (item: string, confirm: string) => {
    await page.getByRole('button', {name: /More Actions/}).click();
    await page.getByRole('menuitem', {name: item}).click();
    const button = page.getByRole('alertdialog').getByRole('button', {name: confirm});
    await button.waitFor();
    return button;
  };
  interface LockRun {
    took: number;
    posts: number;
    beforeRequest: number;
    server: number;
    afterAnswer: number;
  }
  const lockRoundTrip = async (afterEdit: boolean): Promise<LockRun> => {
    const assessment = page.locator('[id="part3_details-overallAssessment"]');
    if (afterEdit) {
      await sql`UPDATE "eicr_reports" SET "part3_details" = "part3_details" - 'overallAssessment' WHERE "id" = ${reportId}`;
      await page.waitForFunction(() => !document.getElementById('part3_details-overallAssessment')?.textContent?.includes('Satisfactory'), null, {
        timeout: 60_000,
      });
      await page.waitForTimeout(1_000);
      await assessment.click();
      await page.getByRole('option', {name: 'Satisfactory', exact: true}).click();
    }
    const confirm = await menuAction('Lock Report', 'Lock Report');
    lockPosts = 0;
    lockSent = 0;
    lockAnswered = 0;
    const started = Date.now();
    await confirm.click();
    await page.getByText(/^Locked · /).waitFor({timeout: 60_000});
    const shown = Date.now();
    const result = {
      took: shown - started,
      posts: lockPosts,
      beforeRequest: lockSent - started,
      server: lockAnswered - lockSent,
      afterAnswer: shown - lockAnswered,
    };
    await (await menuAction('Unlock Report', 'Unlock Report')).click();
    await page.getByText(/^Locked · /).waitFor({state: 'detached', timeout: 60_000});
    await page.waitForFunction(() => !(document.getElementById('part3_details-generalCondition') as HTMLTextAreaElement | null)?.disabled, null, {
      timeout: 30_000,
    });
    await page.waitForTimeout(1_000);
    return result;
  };
  for (const afterEdit of [false, true]) {
    const runs: LockRun[] = [];
    for (let i = 0; i < Number(values.locks); i++) runs.push(await lockRoundTrip(afterEdit));
    const took = runs.map((r) => r.took);
    const part = (key: 'beforeRequest' | 'server' | 'afterAnswer') => median(runs.map((r) => r[key]));
    console.log(
      `lock round trip ${afterEdit ? 'straight after an edit the server still lacks' : 'with nothing to send'}: ` +
        `median ${median(took)} ms over ${took.length} (${took.join(', ')} ms; lock requests ${runs.map((r) => r.posts).join(', ')})`,
    );
    console.log(
      `  of which, medians: confirmation to the lock request ${part('beforeRequest')} ms, from the request to its last answer ${part('server')} ms,` +
        ` from the answer to "Locked" shown ${part('afterAnswer')} ms`,
    );
  }
  // One edit leaves the device a copy of the report, as working on it does.
  await page.locator('[id="part3_details-generalCondition"]').fill('Fair, benchmark');
  await page.waitForTimeout(3_000);
  offline = true;
  app.zero.pause();
  await page.reload();
  await page
    .getByTestId('placeholder-page')
    .waitFor({timeout: 120_000})
    .catch(() => undefined);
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
  await app.close();
  await sql.end({timeout: 5});
  await stack.stop();
}
