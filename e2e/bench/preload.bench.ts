// Company preload and full certificate download in Chromium against a stack of
// its own, on the sync harness page (the app's own sync providers), with
// zero-cache behind a fault proxy. The company holds 500 EICRs of 2 boards x 10
// circuits with tests and 3 observations each. Prints:
//   1. sign-in (the form's button pressed) to the company preload complete
//      (target < 5 s), then checks offline that the lists answer from the replica;
//   2. the full certificate download, the time of each data set and the total
//      (target < 60 s), the hydration time of the largest set and the time to
//      read it back from the replica; the empty EIC test set (target < 100 ms)
//      within the download and the same chain on its own afterwards, beside
//      an empty one-table set.
// Run after `bash scripts/setup.sh`:
//   source scripts/env.sh && npm run bench:preload -w e2e
import {randomUUID} from 'node:crypto';
import {mkdtemp, readFile, rm} from 'node:fs/promises';
import {loadavg, tmpdir} from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {build} from 'vite';
import {Zero} from '@rocicorp/zero';
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import {TokenService} from '../../server/src/auth/tokens.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {mutators} from '../../web/data/mutators.ts';
import {namedQueries} from '../../web/data/queries.ts';
import {syncSchema} from '../../web/data/schema.ts';
import type {RunningStack} from '../../scripts/stack/stack.ts';
import {startTestStack} from '../../scripts/stack/testStack.ts';
import {launchChromium} from '../support/browser.ts';
import {startFaultProxy} from '../support/faultProxy.ts';

const REPORTS = Number(process.env.KELVANOR_BENCH_REPORTS || 500);
const BOARDS = 2;
const CIRCUITS = 10;
const OBSERVATIONS = 3;
const HARNESS = '/sync-harness/';
const TYPES: Record<string, string> = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.ttf': 'font/ttf'};
const here = path.dirname(fileURLToPath(import.meta.url));
const say = (line: string) => console.log(`[PreloadBench] ${line}`);
const verdict = (ms: number, target: number) => `(target < ${target} ms: ${ms < target ? 'met' : 'missed'})`;

interface TimedProgress {
  index: number;
  label: string;
  status: string;
  at: number;
}
interface HarnessApi {
  download(companyId: string): Promise<{progress: TimedProgress[]; result: unknown; sameTwice: boolean}>;
  companyPreloadCompleteAt(): number | null;
  localCount(name: string, args?: Record<string, string>): Promise<number>;
  completeMs(name: string, args?: Record<string, string>): Promise<number>;
}
type WithHarness = Window & {harness?: HarnessApi};

/** 500 EICRs with their boards, circuits, tests and observations, written in chunks as one company's history. */
async function seedCompany(sql: Sql, admin: {id: string; companyId: string}): Promise<void> {
  const clientId = `bench-client-${admin.companyId}`;
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${clientId}, ${admin.id}, 'Bench Lettings')`;
  await sql`INSERT INTO "kanban_columns" ("id", "companyId", "title", "order") VALUES (${`bench-col-${admin.companyId}`}, ${admin.companyId}, 'To do', 1)`;
  const chunk = async (table: string, rows: Record<string, unknown>[]) => {
    for (let i = 0; i < rows.length; i += 1000) await sql`INSERT INTO ${sql(table)} ${sql(rows.slice(i, i + 1000) as never)}`;
  };
  const reports = [],
    boards = [],
    circuits = [],
    tests = [],
    observations = [];
  for (let r = 0; r < REPORTS; r++) {
    const reportId = `bench-eicr-${r}`;
    reports.push({
      id: reportId,
      creatorId: admin.id,
      assigneeId: admin.id,
      clientId,
      companyId: admin.companyId,
      createdAt: new Date(Date.UTC(2024, 0, 1) + r * 3_600_000).toISOString(),
      siteAddress: `${r} High Street, Leeds`,
      serial_number: `KV-${100000 + r}`,
      part2_details: sql.json({purpose: 'Periodic inspection'}),
    });
    for (let b = 0; b < BOARDS; b++) {
      const boardId = `${reportId}-b${b}`;
      boards.push({id: boardId, reportId, designation: `DB-${b + 1}`, order: b + 1});
      for (let c = 0; c < CIRCUITS; c++) {
        const circuitId = `${boardId}-c${c}`;
        circuits.push({id: circuitId, boardId, circuitNumber: String(c + 1), description: `Circuit ${c + 1}`, order: c + 1, opd_ratingA: '32'});
        tests.push({id: circuitId, circuitId, polarityOk: true, cont_r1: '0.45', cont_r2_cpc: '0.71', ins_L_E_MOhms: '>299', maxZsMeasuredOhms: '0.82'});
      }
    }
    for (let o = 0; o < OBSERVATIONS; o++) {
      observations.push({id: `${reportId}-o${o}`, reportId, itemNo: String(o + 1), order: String(o + 1), observationText: `Observation ${o + 1}`, code: 'C3'});
    }
  }
  await chunk('eicr_reports', reports);
  await chunk('distribution_boards', boards);
  await chunk('report_circuits', circuits);
  await chunk('report_circuit_tests', tests);
  await chunk('report_observations', observations);
}

/**
 * Waits until zero-cache's replica holds the last seeded row. The seed goes in
 * order, so the whole company is there then; without this the download would
 * hydrate on a replica still catching up and take the rest as later changes,
 * which both flatters the sets and slows the ones after them.
 */
async function replicated(stack: RunningStack, admin: {id: string; companyId: string}): Promise<void> {
  const member = {sub: admin.id, name: 'Test Member', role: 'admin', companyId: admin.companyId};
  const zero = new Zero({
    cacheURL: stack.zeroUrl,
    userID: admin.id,
    auth: await new TokenService(stack.jwtSecret).sign(member),
    context: member,
    schema: syncSchema,
    mutators,
    kvStore: 'mem',
    storageKey: randomUUID(),
  });
  const last = {table: 'report_observations' as const, id: `bench-eicr-${REPORTS - 1}-o${OBSERVATIONS - 1}`};
  try {
    for (let i = 0; i < 1200; i++) {
      // Zero types the request against the app's registered context; this client's holds the same fields.
      if (await zero.run(namedQueries.writeRow(last) as never, {type: 'complete'})) return;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error('zero-cache did not replicate the seeded company in 120 s');
  } finally {
    await zero.close();
  }
}

async function main(): Promise<void> {
  say(
    `load average ${loadavg()
      .map((n) => n.toFixed(1))
      .join(', ')}`,
  );
  say('starting PostgreSQL, the API server and zero-cache ...');
  const stack = await startTestStack('kelvanor-preload-bench-');
  const sql = createPool(stack.databaseUrl, 2);
  const zero = await startFaultProxy({port: Number(new URL(stack.zeroUrl).port)});
  const outDir = await mkdtemp(path.join(tmpdir(), 'kelvanor-preload-bench-'));
  // Pages fulfilled by the bench have no address of their own; Chromium would
  // otherwise treat the loopback sync server as a more private network.
  const browser = await launchChromium(['--disable-features=LocalNetworkAccessChecks']);
  try {
    process.env.VITE_SYNC_SERVER_URL = zero.url;
    try {
      await build({configFile: path.join(here, '../sync/vite.config.ts'), build: {outDir}, logLevel: 'error'});
    } finally {
      delete process.env.VITE_SYNC_SERVER_URL;
    }
    const admin = await createAccount(sql);
    await seedCompany(sql, admin);
    const count = async (q: PromiseLike<readonly {n?: unknown}[]>) => Number((await q)[0]?.n);
    say(`seeded ${REPORTS} EICRs: ${REPORTS * BOARDS} boards, ${REPORTS * BOARDS * CIRCUITS} circuits with tests, ` + `${REPORTS * OBSERVATIONS} observations`);
    const replicaStarted = Date.now();
    await replicated(stack, admin);
    say(`zero-cache's replica holds them after ${Date.now() - replicaStarted} ms`);

    const context = await browser.newContext();
    // The harness answers every page address of the API's origin, so that the
    // sign-in page and the app's own paths are the harness's.
    await context.route(`${stack.apiUrl}/**`, async (route) => {
      const {pathname} = new URL(route.request().url());
      if (/^\/(api\/|health$|version\.json$)/.test(pathname)) return route.continue();
      const rel = pathname.startsWith(HARNESS) ? pathname.slice(HARNESS.length) : '';
      const file = path.join(outDir, path.normalize(rel || 'index.html').replace(/^(\.\.[/\\])+/, ''));
      const body = await readFile(file).catch(() => readFile(path.join(outDir, 'index.html')));
      await route.fulfill({body, contentType: TYPES[path.extname(file)] ?? 'application/octet-stream'});
    });
    const page = await context.newPage();
    await page.goto(`${stack.apiUrl}/login`);
    await page.fill('#email', admin.email);
    await page.fill('#password', admin.password);
    const signInAt = await page.evaluate(() => performance.now());
    await page.getByRole('button', {name: 'Sign in'}).click();
    // The connection's first "connected" is sampled, to show where the time goes.
    // (Inline arrows only: the page cannot run the helpers the bench's compiler adds to named ones.)
    const marks: {connected: number | null; complete: number | null} = {connected: null, complete: null};
    const giveUp = Date.now() + 120_000;
    while (marks.complete === null) {
      if (Date.now() > giveUp) throw new Error('the company preload did not complete in 120 s');
      const sample = await page.evaluate(() => ({
        now: performance.now(),
        connected: document.querySelector('[data-testid="sync-state"]')?.textContent === 'connected',
        complete: (window as WithHarness).harness?.companyPreloadCompleteAt() ?? null,
      }));
      if (marks.connected === null && sample.connected) marks.connected = sample.now;
      marks.complete = sample.complete;
      if (marks.complete === null) await page.waitForTimeout(25);
    }
    const preloadMs = marks.complete - signInAt;
    const connectedMs = marks.connected === null ? 'not sampled before the preload completed' : `${(marks.connected - signInAt).toFixed(0)} ms`;
    say(`sign-in to the company preload complete: ${preloadMs.toFixed(0)} ms ${verdict(preloadMs, 5_000)}; sync connected after ${connectedMs}`);

    const {progress, result, sameTwice} = await page.evaluate((company) => (window as WithHarness).harness!.download(company), admin.companyId);
    const started = new Map<number, number>();
    const sets: {label: string; ms: number}[] = [];
    for (const p of progress) {
      if (p.status === 'running') started.set(p.index, p.at);
      if (p.status === 'complete' || p.status === 'failed')
        sets.push({label: `${p.label}${p.status === 'failed' ? ' (failed)' : ''}`, ms: p.at - started.get(p.index)!});
    }
    const first = progress.find((p) => p.status === 'running')!;
    const totalMs = progress.at(-1)!.at - first.at;
    for (const s of sets) say(`  ${s.label.padEnd(38)} ${s.ms.toFixed(0).padStart(7)} ms`);
    say(
      `full certificate download, ${sets.length} sets: ${totalMs.toFixed(0)} ms ${verdict(totalMs, 60_000)}; ` +
        `result ${JSON.stringify(result)}, a second start ${sameTwice ? 'returned the same download' : 'started another'}`,
    );

    // The largest set by rows on the server: the circuits' test results.
    const company = {p0: admin.companyId};
    const eicrs = sql`SELECT "id" FROM "eicr_reports" WHERE "companyId" = ${admin.companyId}`;
    const boards = sql`SELECT "id" FROM "distribution_boards" WHERE "reportId" IN (${eicrs})`;
    const circuits = sql`SELECT "id" FROM "report_circuits" WHERE "boardId" IN (${boards})`;
    const expected: Record<string, number> = {
      report_summaries_8e1e66b3: await count(sql`SELECT count(*) AS n FROM "report_summaries" WHERE "companyId" = ${admin.companyId}`),
      report_circuits_0d4a83d8: await count(sql`SELECT count(*) AS n FROM "report_circuits" WHERE "boardId" IN (${boards})`),
      report_circuit_tests_d550a5c8: await count(sql`SELECT count(*) AS n FROM "report_circuit_tests" WHERE "circuitId" IN (${circuits})`),
    };
    const largest = sets.find((s) => s.label === 'EICR circuit tests');
    say(
      `largest set, EICR circuit tests (${expected.report_circuit_tests_d550a5c8} rows): hydrated in ${largest?.ms.toFixed(0)} ms ` +
        (largest ? verdict(largest.ms, 3_000) : ''),
    );
    // The company holds no EIC: its child sets are empty and should answer at once.
    const emptyEic = sets.find((s) => s.label === 'EIC circuit tests');
    say(`empty set, EIC circuit tests (no EIC in the data): ${emptyEic?.ms.toFixed(0)} ms ${emptyEic ? verdict(emptyEic.ms, 100) : ''}`);
    // Where that time goes: the same chain on its own, for company ids no set
    // has asked for (their answer is empty for the same reason), beside an
    // empty one-table set, the least any set takes; alternating, after a
    // first empty query that shows how long the page is still busy with the
    // download's rows.
    await page.waitForTimeout(3_000);
    const completeMs = (name: string, p0: string) => page.evaluate(([n, a]) => (window as WithHarness).harness!.completeMs(n, a), [name, {p0}] as const);
    const busy = await completeMs('eic_reports_64539a76', `${admin.companyId}-settled`);
    const settled = {chain: [] as number[], single: [] as number[]};
    for (let i = 0; i < 3; i++) {
      settled.chain.push(await completeMs('report_circuit_tests_3c021e80', `${admin.companyId}-settled-${i}`));
      settled.single.push(await completeMs('eic_reports_64539a76', `${admin.companyId}-settled-${i}`));
    }
    const list = (ms: number[]) => ms.map((m) => m.toFixed(0)).join(', ');
    say(
      `  the same chain on its own, after the download (a first empty query then took ${busy.toFixed(0)} ms): ` +
        `${list(settled.chain)} ms; an empty one-table set (EIC certificates) ${list(settled.single)} ms`,
    );

    // The engine writes its replica to IndexedDB a moment after the rows arrive.
    await page.waitForTimeout(3_000);
    zero.pause();
    try {
      await page.reload();
      await page.waitForFunction(() => !!(window as WithHarness).harness, undefined, {timeout: 60_000});
      const local: Record<string, number> = {};
      const readMs: Record<string, number> = {};
      for (let attempt = 0; attempt < 30; attempt++) {
        for (const name of Object.keys(expected)) {
          const t0 = Date.now();
          local[name] = await page.evaluate(([n, args]) => (window as WithHarness).harness!.localCount(n, args), [name, company] as const);
          readMs[name] = Date.now() - t0;
        }
        if (Object.keys(expected).every((n) => local[n] === expected[n])) break;
        await page.waitForTimeout(500);
      }
      say(
        `offline after a reload, from the replica: ${Object.keys(expected)
          .map((n) => `${n} ${local[n]}/${expected[n]} rows in ${readMs[n]} ms`)
          .join('; ')}`,
      );
      if (Object.keys(expected).some((n) => local[n] !== expected[n])) throw new Error('the replica does not hold what the server holds');
    } finally {
      zero.resume();
    }
    await context.close();
  } finally {
    await browser.close();
    await zero.close();
    await rm(outDir, {recursive: true, force: true});
    await sql.end({timeout: 5});
    await stack.stop();
  }
}

main().catch((error: unknown) => {
  console.error(error);
  process.exitCode = 1;
});
