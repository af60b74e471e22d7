// Sync data model benchmark. Starts a private stack (PostgreSQL, API server,
// zero-cache) in a temporary folder and prints three figures:
//   1. server time to apply a batch of 10,000 row operations on one EICR, the
//      first batch this process's server handles (the figure the target is
//      for), with the load average around it, and the same batch three times
//      more at the end; each against the floor of the same rows written by
//      multi-row INSERT statements in the same run, and the ratio;
//   2. the planner's time to plan a save of a 40 x 30 EICR after one edit;
//   3. the time to hydrate eicr_reports_b58538c3 for that EICR through
//      zero-cache, for a contractor (nested read rules), read as the app reads
//      it (completeAnswer), with where the time went and the same hydration for
//      a second device afterwards.
// Run: source scripts/env.sh && node --import tsx server/bench/sync.bench.ts
import {randomUUID} from 'node:crypto';
import {batchPushBody, PUSH_PATH} from '../src/sync/pushTestKit.ts';
import {readFile} from 'node:fs/promises';
import {loadavg} from 'node:os';
import {join} from 'node:path';
import {Zero} from '@rocicorp/zero';
import {completeAnswer} from '../../web/sync/completeAnswer.ts';
import {startTestStack} from '../../scripts/stack/testStack.ts';
import {mutators} from '../../web/data/mutators.ts';
import {namedQueries} from '../../web/data/queries.ts';
import {syncSchema} from '../../web/data/schema.ts';
import {planFieldEdits, type ReportDocument} from '../../web/offline/rules/savePlanner.ts';
import {buildApp} from '../src/app.ts';
import {TokenService} from '../src/auth/tokens.ts';
import {baseTestConfig} from '../test/db.ts';
import {createPool} from '../src/db/pool.ts';

const say = (line: string) => console.log(`[SyncBench] ${line}`);

function eicrOps(reportId: string, companyId: string, creatorId: string, clientId: string, assigneeId: string, boards: number, circuitsPerBoard: number) {
  const ops: {table: string; operation: string; base: null; data: Record<string, unknown>}[] = [
    {
      table: 'eicr_reports',
      operation: 'upsert',
      base: null,
      data: {id: reportId, companyId, creatorId, clientId, assigneeId, createdAt: new Date().toISOString()},
    },
  ];
  for (let b = 0; b < boards; b++) {
    const boardId = `${reportId}-b${b}`;
    ops.push({table: 'distribution_boards', operation: 'upsert', base: null, data: {id: boardId, reportId, designation: `DB${b}`, order: b}});
    for (let c = 0; c < circuitsPerBoard; c++) {
      const circuitId = `${boardId}-c${c}`;
      ops.push({
        table: 'report_circuits',
        operation: 'upsert',
        base: null,
        data: {id: circuitId, boardId, description: `Circuit ${c}`, order: c, opd_ratingA: '32'},
      });
      ops.push({table: 'report_circuit_tests', operation: 'upsert', base: null, data: {id: circuitId, circuitId, cont_r1: '0.5', ins_L_E_MOhms: '200'}});
    }
  }
  return ops;
}

function plannerDocument(boards: number, circuitsPerBoard: number): ReportDocument {
  return {
    id: 'r',
    creatorId: 'u',
    clientId: 'c',
    companyId: 'co',
    part1_details: {clientDetails: {name: 'Ann'}},
    part5_summary: {},
    observations: Array.from({length: 20}, (_, i) => ({id: `o${i}`, observationText: 'x', code: 'C3'})),
    boards: Array.from({length: boards}, (_, b) => ({
      id: `b${b}`,
      designation: `DB${b}`,
      order: b,
      circuits: Array.from({length: circuitsPerBoard}, (_, c) => ({
        id: `b${b}c${c}`,
        boardId: `b${b}`,
        description: 'x',
        order: c,
        opdDetails: {ratingA: '32'},
      })),
      circuit_tests: Array.from({length: circuitsPerBoard}, (_, c) => ({
        id: `b${b}c${c}`,
        circuitId: `b${b}c${c}`,
        cont_r1: '0.5',
        continuityResults: {r1: '0.5'},
      })),
    })),
  };
}

interface LogEntry {
  at: number;
  text: string;
}

/** zero-cache's log entries for one client group from `since` on; an entry may span several lines. */
async function zeroCacheEntries(logFile: string, clientGroupID: string, since: number): Promise<LogEntry[]> {
  const text = await readFile(logFile, 'utf8').catch(() => '');
  return text
    .split(/\n(?=\d{4}-\d\d-\d\dT)/)
    .map((entry) => ({at: Date.parse(entry.slice(0, 29)), text: entry}))
    .filter((e) => e.at >= since && e.text.includes(`clientGroupID=${clientGroupID}`));
}

/**
 * Where one hydration's time went, from zero-cache's info log (times to the
 * millisecond): its write of the desired query to the CVR, the query transform
 * on our API with the pipeline set up, the pipeline over its SQLite replica,
 * turning the rows into CVR records and poke messages, the CVR flush before
 * the poke ends, and what the client did after that. The CVR's row records are
 * written after the poke and not waited for.
 */
async function hydrationBreakdown(logFile: string, clientGroupID: string, started: number, ended: number): Promise<string> {
  let entries: LogEntry[] = [];
  let done: RegExpExecArray | null = null;
  // The log pipe may lag the client by a moment; the deferred row flush comes last.
  for (let i = 0; i < 20; i++) {
    entries = await zeroCacheEntries(logFile, clientGroupID, started);
    done = entries.map((e) => /finished processing queries \(process: ([\d.]+) ms, wall: ([\d.]+) ms\)/.exec(e.text)).find(Boolean) ?? null;
    if (done && entries.some((e) => /flushed \d+ rows@/.test(e.text))) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  const at = (pattern: RegExp) => entries.find((e) => pattern.test(e.text));
  const desire = at(/flushed cvr@\S+ \{[^}]*"desires":[1-9]/);
  const hydrating = at(/hydrating \d+ queries/);
  const finished = at(/finished processing queries/);
  if (!desire || !hydrating || !finished || !done) return 'not in the log (is KELVANOR_ZERO_LOG_LEVEL below info?)';
  const flushMs = (e: LogEntry | undefined) => Number(/ in \(([\d.]+) ms\)/.exec(e?.text ?? '')?.[1] ?? NaN);
  const lastFlush = entries.filter((e) => e.at >= hydrating.at && e.at <= finished.at && /flushed cvr@/.test(e.text)).at(-1);
  const rows = at(/flushed \d+ rows@/);
  const pipeline = Number(done[1]);
  const wall = Number(done[2]);
  const parts = [
    `to zero-cache and its CVR write of the query ${desire.at - started} (of which the CVR ${flushMs(desire).toFixed(0)})`,
    `transform on our API and setup ${hydrating.at - desire.at}`,
    `pipeline ${pipeline.toFixed(0)}`,
    `rows to CVR records and poke ${(wall - pipeline - flushMs(lastFlush)).toFixed(0)}`,
    `CVR flush ${flushMs(lastFlush).toFixed(0)}`,
    `client after the poke ${ended - finished.at}`,
  ];
  const deferred = rows ? `; CVR row records written after the poke in ${Number(/\(([\d.]+) ms\)/.exec(rows.text)?.[1]).toFixed(0)} ms` : '';
  return `${parts.join(', ')} ms${deferred}`;
}

async function main() {
  say(
    `load average ${loadavg()
      .map((n) => n.toFixed(1))
      .join(', ')}`,
  );
  // The planner runs in the browser, so it is measured alone, before the stack competes for the CPU.
  const doc = plannerDocument(40, 30);
  const baseline = JSON.parse(JSON.stringify(doc)) as ReportDocument;
  (doc.boards![17]!.circuit_tests![11] as Record<string, unknown>).cont_r1 = '0.7';
  for (let i = 0; i < 20; i++) planFieldEdits(doc, baseline);
  const runs = 200;
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t1 = performance.now();
    planFieldEdits(doc, baseline);
    times.push(performance.now() - t1);
  }
  times.sort((a, b) => a - b);
  const planMs = times[Math.floor(runs / 2)]!;
  say(
    `planner, 40 boards x 30 circuits, one field edit: median ${planMs.toFixed(2)} ms per save, p95 ${times[Math.floor(runs * 0.95)]!.toFixed(2)} ms ` +
      `(target <= 1 ms: ${planMs <= 1 ? 'met' : 'missed'}; 1.68 ms on a loaded 15-core machine before)`,
  );

  say('starting PostgreSQL, the API server and zero-cache ...');
  // The breakdown of the hydration is read from zero-cache's info lines.
  process.env.KELVANOR_ZERO_LOG_LEVEL ||= 'info';
  const stack = await startTestStack('kelvanor-bench-');
  const sql = createPool(stack.databaseUrl, 4);
  try {
    const p = `bench-${Date.now().toString(36)}`;
    const company = `${p}-co`;
    const admin = {sub: `${p}-admin`, name: 'Bench Admin', role: 'admin', companyId: company};
    const contractor = {sub: `${p}-con`, name: 'Bench Contractor', role: 'contractor', companyId: company};
    await sql`INSERT INTO "company_profile" ("id") VALUES (${company})`;
    for (const u of [admin, contractor]) {
      await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role") VALUES (${u.sub}, ${u.name}, ${u.sub + '@bench.test'}, ${company}, ${u.role})`;
    }
    await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${p + '-client'}, ${admin.sub}, 'Bench client')`;

    const config = baseTestConfig({dataDir: stack.dataDir, databaseUrl: stack.databaseUrl, jwtSecret: stack.jwtSecret});
    // Warmed at start as the server warms itself (main.ts) before it is ready.
    const app = await buildApp({config, sql, logger: false, warmSync: true});
    const tokens = new TokenService(stack.jwtSecret);
    const adminToken = await tokens.sign(admin);
    const pushBatch = async (operations: unknown[]) => {
      const res = await app.inject({
        method: 'POST',
        url: PUSH_PATH,
        headers: {authorization: `Bearer ${adminToken}`},
        payload: batchPushBody(operations),
      });
      const result = (res.json() as {mutations: {result: {error?: string; message?: string}}[]}).mutations[0]!.result;
      if (result.error) throw new Error(`batch failed: ${result.message}`);
    };

    const bigBatch = (name: string) => eicrOps(`${p}-${name}`, company, admin.sub, `${p}-client`, admin.sub, 40, 125).slice(0, 10_000);
    const timeBatch = async (operations: unknown[]) => {
      const t0 = performance.now();
      await pushBatch(operations);
      return performance.now() - t0;
    };
    // The floor of a batch: the same rows of a fresh EICR written by
    // multi-row INSERT statements (1,000 rows each, one table at a time) in
    // one transaction, through this process's pool, with no rules, locks or
    // receipts.
    const insertFloor = async (name: string) => {
      const byTable = new Map<string, Record<string, unknown>[]>();
      for (const op of bigBatch(name)) {
        let list = byTable.get(op.table);
        if (!list) byTable.set(op.table, (list = []));
        list.push(op.data);
      }
      const t0 = performance.now();
      await sql.begin(async (tx) => {
        for (const [table, rows] of byTable) {
          for (let i = 0; i < rows.length; i += 1000) await tx`INSERT INTO ${tx(table)} ${tx(rows.slice(i, i + 1000) as never)}`;
        }
      });
      return performance.now() - t0;
    };
    const ratioLine = (batchMs: number, floorMs: number) =>
      `multi-row INSERT floor of the same rows in this run ${(floorMs / 1000).toFixed(2)} s, ratio ${(batchMs / floorMs).toFixed(2)}x ` +
      `(target <= 2x: ${batchMs <= 2 * floorMs ? 'met' : 'missed'})`;
    const load = () => loadavg()[0]!.toFixed(1);
    const loadBefore = load();
    const big = bigBatch('big');
    const batchMs = await timeBatch(big);
    const firstFloorMs = await insertFloor('floor0');
    say(
      `server batch of ${big.length} row operations on one EICR: ${(batchMs / 1000).toFixed(2)} s, the first batch this server process handles ` +
        `(target <= 1 s: ${batchMs <= 1000 ? 'met' : 'missed'}; load average ${loadBefore} before, ${load()} after)`,
    );
    say(`  ${ratioLine(batchMs, firstFloorMs)}`);
    // Reference figures of the same batch, recorded with earlier code of the
    // server; this run measures none of them.
    say(
      '  recorded, not measured in this run: one statement per operation 3.9-4.5 s on a quiet 8-core machine, ' +
        '9.5-10.4 s on a quiet 15-core AMD EPYC at 2.45 GHz; grouped writes sent only at the end 1.0-1.2 s on the latter',
    );

    const hydrateId = `${p}-hydrate`;
    await pushBatch(eicrOps(hydrateId, company, admin.sub, `${p}-client`, contractor.sub, 40, 30));
    // Each device is a client group of its own, with its own in-memory store.
    const openDevice = async () => {
      const zero = new Zero({
        cacheURL: stack.zeroUrl,
        userID: contractor.sub,
        auth: await tokens.sign(contractor),
        context: {sub: contractor.sub, name: contractor.name, companyId: company, role: 'contractor'},
        schema: syncSchema,
        mutators,
        kvStore: 'mem',
        storageKey: randomUUID(),
      });
      // Connect first and wait until zero-cache has replicated the last row, so
      // the figure is the hydration itself, not the connection or the WAL lag.
      const lastTest = `${hydrateId}-b39-c29`;
      for (let i = 0; i < 600; i++) {
        if (await zero.run(namedQueries.writeRow({table: 'report_circuit_tests', id: lastTest}), {type: 'complete'})) break;
        await new Promise((r) => setTimeout(r, 100));
      }
      return zero;
    };
    const hydrate = async (zero: Awaited<ReturnType<typeof openDevice>>) => {
      const started = Date.now();
      const t2 = performance.now();
      const report = await completeAnswer(zero, namedQueries.eicr_reports_b58538c3({p0: hydrateId}));
      const ms = performance.now() - t2;
      const ended = Date.now();
      const boards = (report as {boards?: {circuits: {testResults?: unknown}[]}[]} | undefined)?.boards ?? [];
      const circuits = boards.flatMap((b) => b.circuits);
      const breakdown = await hydrationBreakdown(join(stack.logDir, 'zero-cache.log'), await zero.clientGroupID, started, ended);
      return {ms, boards: boards.length, circuits: circuits.length, tests: circuits.filter((c) => c.testResults).length, breakdown};
    };

    const first = await openDevice();
    const cold = await hydrate(first);
    // Reference before this target was set: 0.44-0.97 s on a shared 8-core machine.
    say(
      `hydrate eicr_reports_b58538c3 for a contractor (${cold.boards} boards, ${cold.circuits} circuits, ${cold.tests} test records): ${cold.ms.toFixed(0)} ms ` +
        `(target <= 300 ms: ${cold.ms <= 300 ? 'met' : 'missed'}; 440-970 ms before)`,
    );
    say(`  ${cold.breakdown}`);
    // A second device of the same contractor opens the same EICR afterwards:
    // this process's client code and zero-cache have run the query once (the
    // device may land on zero-cache's other sync worker), nearer a server that
    // has been up for a while.
    const second = await openDevice();
    const warm = await hydrate(second);
    say(`  a second device opening the same EICR afterwards (${warm.circuits} circuits): ${warm.ms.toFixed(0)} ms`);
    say(`  ${warm.breakdown}`);
    await first.close();
    await second.close();
    // Both devices may have been the first this process and each of
    // zero-cache's sync workers ran the query on, before the JIT compiled it.
    // Further devices show a server that has been up for a while; the
    // breakdown is the one of the median run.
    const further: Awaited<ReturnType<typeof hydrate>>[] = [];
    for (let i = 0; i < 6; i++) {
      const device = await openDevice();
      further.push(await hydrate(device));
      await device.close();
    }
    further.sort((a, b) => a.ms - b.ms);
    const median = further[Math.floor(further.length / 2)]!;
    say(`  ${further.length} more devices afterwards: median ${median.ms.toFixed(0)} ms (${further.map((h) => h.ms.toFixed(0)).join(', ')})`);
    say(`  ${median.breakdown}`);
    // The server has now run the batch code once: nearer what a server that has
    // been up for a while takes (zero-cache still replicates the first batches).
    // Each later batch is paired with a floor measured right after it.
    const again: number[] = [];
    const floors: number[] = [];
    for (let i = 1; i <= 3; i++) {
      again.push(await timeBatch(bigBatch(`again${i}`)));
      floors.push(await insertFloor(`floor${i}`));
    }
    const middle = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)]!;
    say(
      `server batch of ${big.length} row operations, three more on new EICRs: ${again.map((ms) => (ms / 1000).toFixed(2)).join(' s, ')} s ` +
        `(load average ${load()})`,
    );
    say(
      `  floors ${floors.map((ms) => (ms / 1000).toFixed(2)).join(' s, ')} s; median batch against median floor: ${ratioLine(middle(again), middle(floors))}`,
    );
    await app.close();
  } finally {
    await sql.end({timeout: 2});
    await stack.stop();
  }
}

main().catch((error: unknown) => {
  console.error('[SyncBench] failed:', error instanceof Error ? error.message : error);
  process.exit(1);
});
