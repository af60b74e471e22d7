// "Lock" from the EICR editor in Chromium, against a stack of its own: from the click on the
// confirmation's "Lock Report" to the frame that shows "Report locked successfully!", both on the
// page's clock. Each report is opened, left to settle, then locked, in two kinds: one whose
// additional notes were already collapsed for print (nothing to send before the lock) and one
// whose lock collapses them (one edit synced before the lock). The reference, in the same run and
// from this process: the server's lock alone (one request) and one round trip of the sync push
// (one edit). Target: the editor's median within 3x the lock plus one push. Medians of RUNS runs
// (default 7).
// Run after building the web app (the stack serves web/dist):
//   source scripts/env.sh && bash scripts/build.sh && npm run bench:lock -w e2e
// KELVANOR_BENCH_PROFILE=<folder> adds one more lock with nothing to send under Chromium's
// tracing and CPU profiler, writes both there (open them in DevTools) and prints the page's
// main-thread tasks from the click to the answer shown.
import {randomUUID} from 'node:crypto';
import {mkdirSync, writeFileSync} from 'node:fs';
import path from 'node:path';
import type {Page} from 'playwright-core';
import {batchPushBody, PUSH_PATH} from '../../server/src/sync/pushTestKit.ts';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import {readOrCreateSecret} from '../../server/src/config/secrets.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {startTestStack} from '../../scripts/stack/testStack.ts';
import {launchChromium} from '../support/browser.ts';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';
import {lockReadyEicrParts} from '../editor/lockReadyEicr.ts';

const RUNS = Number(process.env.KELVANOR_BENCH_RUNS || 7);
const say = (line: string) => console.log(`[LockEditorBench] ${line}`);
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

const COLLAPSED_NOTES = {additionalNotesMode: 'general', generalAdditionalNotes: '', additionalNotes: ''};

async function seedReport(sql: Sql, admin: TestAccount, notesCollapsed = false): Promise<string> {
  const id = `lock-bench-${randomUUID()}`;
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${`${id}-client`}, ${admin.id}, 'Lock Client')`;
  await sql`INSERT INTO "eicr_reports" ${sql({
    id,
    creatorId: admin.id,
    assigneeId: admin.id,
    clientId: `${id}-client`,
    companyId: admin.companyId,
    createdAt: new Date().toISOString(),
    siteAddress: '3 Lock Street, York',
    serial_number: `26351-${id.slice(-6).toUpperCase()}`,
    certificateRevision: 'AM4',
    part1_details: sql.json({installationDetails: {address: '3 Lock Street, York', addressLine1: '3 Lock Street', city: 'York'}}),
    ...(notesCollapsed ? {part6_details: sql.json(COLLAPSED_NOTES)} : {}),
    ...Object.fromEntries(Object.entries(lockReadyEicrParts('SAM SPARKS', 'Sam Sparks')).map(([key, value]) => [key, sql.json(value)])),
  } as never)}`;
  return id;
}

type TraceEvent = {name: string; ph: string; ts: number; dur?: number; pid: number; tid: number; args?: {data?: {url?: string; functionName?: string}}};

/** Starts Chromium's tracing and CPU profiler on the page; the returned function stops both and writes them to `dir`. */
async function startProfile(page: Page, dir: string): Promise<() => Promise<void>> {
  const cdp = await page.context().newCDPSession(page);
  const events: TraceEvent[] = [];
  cdp.on('Tracing.dataCollected', (data) => events.push(...(data.value as unknown as TraceEvent[])));
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', {interval: 100});
  await cdp.send('Profiler.start');
  await cdp.send('Tracing.start', {
    transferMode: 'ReportEvents',
    traceConfig: {includedCategories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink', 'loading', 'v8', 'toplevel']},
  });
  return async () => {
    const {profile} = await cdp.send('Profiler.stop');
    const traced = new Promise<void>((resolve) => cdp.once('Tracing.tracingComplete', () => resolve()));
    await cdp.send('Tracing.end');
    await traced;
    mkdirSync(dir, {recursive: true});
    writeFileSync(path.join(dir, 'lock.cpuprofile'), JSON.stringify(profile));
    writeFileSync(path.join(dir, 'lock.trace.json'), JSON.stringify({traceEvents: events}));
    // The renderer's main thread: the thread with the most click handling on it.
    const click = events.find((e) => e.name === 'EventDispatch' && JSON.stringify(e.args ?? {}).includes('click'));
    const main = events.filter((e) => click && e.pid === click.pid && e.tid === click.tid && e.ph === 'X' && (e.dur ?? 0) >= 1000);
    const start = click?.ts ?? 0;
    say(`profile in ${dir}; main-thread work of 1 ms or more from the click (ms from the click, duration):`);
    for (const e of main.filter((m) => m.ts >= start && ['RunTask', 'ThreadControllerImpl::RunTask'].every((n) => n !== m.name)).slice(0, 60)) {
      say(`  ${((e.ts - start) / 1000).toFixed(1).padStart(6)} ${((e.dur ?? 0) / 1000).toFixed(1).padStart(6)} ${e.name} ${e.args?.data?.functionName ?? ''}`);
    }
  };
}

async function main(): Promise<void> {
  say('starting PostgreSQL, the API server and zero-cache ...');
  const stack = await startTestStack('kelvanor-lock-editor-bench-');
  const sql = createPool(stack.databaseUrl, 2);
  const browser = await launchChromium();
  try {
    const admin = await createAccount(sql);
    await sql`UPDATE "company_profile" SET "schemeName" = 'NICEIC', "registrationNumber" = 'REG-123' WHERE "id" = ${admin.companyId}`;
    // A signed-in session of its own, as the page has: the server checks that a token's session is live.
    const login = await fetch(`${stack.apiUrl}/api/login`, {
      method: 'POST',
      headers: {'content-type': 'application/x-www-form-urlencoded'},
      body: new URLSearchParams({username: admin.email, password: admin.password}).toString(),
    });
    const token = ((await login.json()) as {access_token?: string}).access_token;
    if (!token) throw new Error(`sign-in failed: HTTP ${login.status}`);
    // The push comes as zero-cache sends it, with the key the stack gave it.
    const zeroKey = readOrCreateSecret(stack.dataDir, 'zero-api-key').value;
    const post = async (path: string, body: unknown) => {
      const started = performance.now();
      const res = await fetch(`${stack.apiUrl}${path}`, {
        method: 'POST',
        headers: {authorization: `Bearer ${token}`, 'content-type': 'application/json', 'x-api-key': zeroKey},
        body: JSON.stringify(body),
      });
      const text = await res.text();
      if (!res.ok) throw new Error(`${path}: HTTP ${res.status} ${text.slice(0, 200)}`);
      return performance.now() - started;
    };
    const push = (id: string) =>
      post(PUSH_PATH, batchPushBody([{table: 'eicr_reports', operation: 'update', data: {id, part6_details: {extentOfInspection: 'Whole installation'}}}]));

    const page = await signInOnStack(browser, stack.apiUrl, admin);
    /** One lock from the editor: confirm to the frame that shows the answer, on the page's clock. */
    const lockInEditor = async (notesCollapsed: boolean, profileDir?: string) => {
      const id = await seedReport(sql, admin, notesCollapsed);
      await goInApp(page, `/eicr/${id}`);
      const menu = page.getByRole('button', {name: 'More Actions'});
      await menu.waitFor({timeout: 60_000});
      await page.waitForTimeout(2000);
      await menu.click();
      await page.getByRole('menuitem', {name: 'Lock Report', exact: true}).click();
      const confirm = page.getByRole('alertdialog').getByRole('button', {name: 'Lock Report'});
      await confirm.waitFor({timeout: 30_000});
      await page.evaluate(() => {
        const marks: {clicked?: number; shown?: number} = {};
        (window as unknown as {lockMarks: typeof marks}).lockMarks = marks;
        document.addEventListener('click', () => (marks.clicked ??= performance.now()), {capture: true, once: true});
        const observer = new MutationObserver(() => {
          if (!document.body.textContent?.includes('Report locked successfully!')) return;
          observer.disconnect();
          requestAnimationFrame(() => (marks.shown = performance.now()));
        });
        observer.observe(document.body, {childList: true, subtree: true, characterData: true});
      });
      const stopProfile = profileDir ? await startProfile(page, profileDir) : undefined;
      await confirm.click();
      const marks = await page.waitForFunction(
        () => {
          const m = (window as unknown as {lockMarks: {clicked?: number; shown?: number}}).lockMarks;
          return m.clicked !== undefined && m.shown !== undefined ? m : null;
        },
        undefined,
        {timeout: 60_000},
      );
      const {clicked, shown} = (await marks.jsonValue()) as {clicked: number; shown: number};
      await stopProfile?.();
      const [row] = await sql`SELECT "lockReferenceNumber", "part6_details" FROM "eicr_reports" WHERE "id" = ${id}`;
      if (!row?.lockReferenceNumber) throw new Error('the page said locked but the server holds no lock');
      if ((row.part6_details as {additionalNotesMode?: string} | null)?.additionalNotesMode !== 'general')
        throw new Error('the lock went out before the collapsed notes reached the server');
      await goInApp(page, '/dashboard');
      return shown - clicked;
    };

    const settled: number[] = [];
    const collapsing: number[] = [];
    const lock: number[] = [];
    const pushes: number[] = [];
    // The first round warms the page's code, the connections and the server's JIT.
    for (let run = 0; run <= RUNS; run++) {
      const times = {settled: await lockInEditor(true), collapsing: await lockInEditor(false)};
      const other = await seedReport(sql, admin);
      const pushed = await push(other);
      const locked = await post('/api/reports/lock', {reportId: other, reportType: 'EICR'});
      if (run === 0) continue;
      settled.push(times.settled);
      collapsing.push(times.collapsing);
      pushes.push(pushed);
      lock.push(locked);
    }
    const profileDir = process.env.KELVANOR_BENCH_PROFILE;
    if (profileDir) say(`profiled lock, nothing to send: ${(await lockInEditor(true, path.resolve(profileDir))).toFixed(0)} ms`);
    const l = median(lock);
    const p = median(pushes);
    const target = 3 * l + p;
    say(
      `reference: the server's lock alone median ${l.toFixed(1)} ms, one sync push round trip median ${p.toFixed(1)} ms; target 3 x lock + push = ${target.toFixed(0)} ms`,
    );
    for (const [name, times] of [
      ['nothing to send before the lock', settled],
      ['the lock collapses the notes (one edit synced first)', collapsing],
    ] as const) {
      const e = median(times);
      say(
        `editor, ${name}, ${RUNS} runs: median ${e.toFixed(0)} ms (runs ${times.map((t) => t.toFixed(0)).join(', ')}), ${(e / target).toFixed(2)}x the target`,
      );
    }
  } finally {
    await browser.close();
    await sql.end({timeout: 2});
    await stack.stop();
  }
}

main().catch((error: unknown) => {
  console.error('[LockEditorBench] failed:', error instanceof Error ? error.message : error);
  process.exit(1);
});
