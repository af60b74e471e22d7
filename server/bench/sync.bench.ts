// Sync data model benchmark. Starts a private stack (PostgreSQL, API server,
// zero-cache) in a temporary folder and prints three figures:
//   1. server time to apply a batch of 10,000 row operations on one EICR;
//   2. the planner's time to plan a save of a 40 x 30 EICR after one edit;
//   3. the time to hydrate eicr_reports_b58538c3 for that EICR through
//      zero-cache, for a contractor (nested read rules), with zero-cache's own
//      share of it and the same hydration for a second device afterwards.
// Run: source scripts/env.sh && node --import tsx server/bench/sync.bench.ts
import {randomUUID} from 'node:crypto';
import {readFile} from 'node:fs/promises';
import {loadavg} from 'node:os';
import {join} from 'node:path';
import {Zero} from '@rocicorp/zero';
import {startTestStack} from '../../scripts/stack/testStack.ts';
import {mutators} from '../../web/data/mutators.ts';
import {namedQueries} from '../../web/data/queries.ts';
import {syncSchema} from '../../web/data/schema.ts';
import {planFieldEdits, type ReportDocument} from '../../web/offline/savePlanner.ts';
import {buildApp} from '../src/app.ts';
import {TokenService} from '../src/auth/tokens.ts';
import {baseTestConfig} from '../test/db.ts';
import {createPool} from '../src/db/pool.ts';

const say = (line: string) => console.log(`[SyncBench] ${line}`);

function eicrOps(reportId: string, companyId: string, creatorId: string, clientId: string, assigneeId: string, boards: number, circuitsPerBoard: number) {
  const ops: {table: string; operation: string; base: null; data: Record<string, unknown>}[] = [
    {table: 'eicr_reports', operation: 'upsert', base: null, data: {id: reportId, companyId, creatorId, clientId, assigneeId, createdAt: new Date().toISOString()}},
  ];
  for (let b = 0; b < boards; b++) {
    const boardId = `${reportId}-b${b}`;
    ops.push({table: 'distribution_boards', operation: 'upsert', base: null, data: {id: boardId, reportId, designation: `DB${b}`, order: b}});
    for (let c = 0; c < circuitsPerBoard; c++) {
      const circuitId = `${boardId}-c${c}`;
      ops.push({table: 'report_circuits', operation: 'upsert', base: null, data: {id: circuitId, boardId, description: `Circuit ${c}`, order: c, opd_ratingA: '32'}});
      ops.push({table: 'report_circuit_tests', operation: 'upsert', base: null, data: {id: circuitId, circuitId, cont_r1: '0.5', ins_L_E_MOhms: '200'}});
    }
  }
  return ops;
}

function plannerDocument(boards: number, circuitsPerBoard: number): ReportDocument {
  return {
    id: 'r', creatorId: 'u', clientId: 'c', companyId: 'co', part1_details: {clientDetails: {name: 'Ann'}},
    part5_summary: {}, observations: Array.from({length: 20}, (_, i) => ({id: `o${i}`, observationText: 'x', code: 'C3'})),
    boards: Array.from({length: boards}, (_, b) => ({
      id: `b${b}`, designation: `DB${b}`, order: b,
      circuits: Array.from({length: circuitsPerBoard}, (_, c) => ({id: `b${b}c${c}`, boardId: `b${b}`, description: 'x', order: c, opdDetails: {ratingA: '32'}})),
      circuit_tests: Array.from({length: circuitsPerBoard}, (_, c) => ({id: `b${b}c${c}`, circuitId: `b${b}c${c}`, cont_r1: '0.5', continuityResults: {r1: '0.5'}})),
    })),
  };
}

/** The hydration time zero-cache logged for the named query's slow hydration, if it logged one. */
async function zeroCacheHydrationMs(logFile: string, queryName: string): Promise<number | undefined> {
  const pattern = new RegExp(`"zeroEvent":"query-slow-hydration".*?"queryName":"${queryName}".*?"hydrationTimeMs":([0-9.]+)`);
  // The log line is written before the rows are sent; allow the log pipe a moment.
  for (let i = 0; i < 10; i++) {
    const match = pattern.exec(await readFile(logFile, 'utf8').catch(() => ''));
    if (match) return Number(match[1]);
    await new Promise((r) => setTimeout(r, 100));
  }
  return undefined;
}

async function main() {
  say(`load average ${loadavg().map((n) => n.toFixed(1)).join(', ')}`);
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
  // Reference before this target was set: 2.9-5.4 ms on a shared 8-core machine.
  say(`planner, 40 boards x 30 circuits, one field edit: median ${planMs.toFixed(2)} ms per save, p95 ${times[Math.floor(runs * 0.95)]!.toFixed(2)} ms ` +
    `(target <= 2 ms: ${planMs <= 2 ? 'met' : 'missed'}; 2.9-5.4 ms before)`);

  say('starting PostgreSQL, the API server and zero-cache ...');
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
    const app = await buildApp({config, sql, logger: false});
    const tokens = new TokenService(stack.jwtSecret);
    const adminToken = await tokens.sign(admin);
    const pushBatch = async (operations: unknown[]) => {
      const res = await app.inject({
        method: 'POST', url: '/api/zero/push?schema=kelvanor_0&appID=kelvanor', headers: {authorization: `Bearer ${adminToken}`},
        payload: {clientGroupID: randomUUID(), mutations: [{type: 'custom', id: 1, clientID: randomUUID(), name: 'data.batch', args: [{operations}], timestamp: Date.now()}], pushVersion: 1, timestamp: Date.now(), requestID: randomUUID()},
      });
      const result = (res.json() as {mutations: {result: {error?: string; message?: string}}[]}).mutations[0]!.result;
      if (result.error) throw new Error(`batch failed: ${result.message}`);
    };

    const big = eicrOps(`${p}-big`, company, admin.sub, `${p}-client`, admin.sub, 40, 125).slice(0, 10_000);
    const t0 = performance.now();
    await pushBatch(big);
    const batchMs = performance.now() - t0;
    // Writes go out grouped by table, kind and columns. The reference is one
    // statement per operation, as the server wrote them before: 3.9-4.5 s on a
    // quiet 8-core machine, 8.6-10.0 s at a load average of about 20.
    say(`server batch of ${big.length} row operations on one EICR: ${(batchMs / 1000).toFixed(2)} s ` +
      `(target <= 1 s: ${batchMs <= 1000 ? 'met' : 'missed'}; one statement per operation took 3.9-4.5 s quiet)`);

    const hydrateId = `${p}-hydrate`;
    await pushBatch(eicrOps(hydrateId, company, admin.sub, `${p}-client`, contractor.sub, 40, 30));
    // Each device is a client group of its own, with its own in-memory store.
    const openDevice = async () => {
      const zero = new Zero({
        cacheURL: stack.zeroUrl, userID: contractor.sub, auth: await tokens.sign(contractor),
        context: {sub: contractor.sub, name: contractor.name, companyId: company, role: 'contractor'},
        schema: syncSchema, mutators, kvStore: 'mem', storageKey: randomUUID(),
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
      const t2 = performance.now();
      const report = await zero.run(namedQueries.eicr_reports_b58538c3({p0: hydrateId}), {type: 'complete'});
      const ms = performance.now() - t2;
      const boards = (report as unknown as {boards?: {circuits: unknown[]}[]} | undefined)?.boards ?? [];
      return {ms, boards: boards.length, circuits: boards.reduce((n, b) => n + b.circuits.length, 0)};
    };

    const first = await openDevice();
    const cold = await hydrate(first);
    // Reference before this target was set: 0.44-0.97 s on a shared 8-core machine.
    say(`hydrate eicr_reports_b58538c3 for a contractor (${cold.boards} boards, ${cold.circuits} circuits): ${cold.ms.toFixed(0)} ms ` +
      `(target <= 300 ms: ${cold.ms <= 300 ? 'met' : 'missed'}; 440-970 ms before)`);
    // zero-cache logs a hydration over its slow threshold (100 ms) with the
    // time its pipeline took over the replica; the rest of the figure is the
    // query transform, its own bookkeeping, the poke and the client.
    const serverMs = await zeroCacheHydrationMs(join(stack.logDir, 'zero-cache.log'), 'eicr_reports_b58538c3');
    say(serverMs === undefined
      ? '  of which zero-cache\'s pipeline: not logged (under its 100 ms slow-hydration threshold)'
      : `  of which zero-cache's pipeline over its replica: ${serverMs.toFixed(0)} ms`);
    // A second device of the same contractor opens the same EICR afterwards:
    // this process's client code and zero-cache have run the query once (the
    // device may land on zero-cache's other sync worker), nearer a server that
    // has been up for a while.
    const second = await openDevice();
    const warm = await hydrate(second);
    say(`  a second device opening the same EICR afterwards (${warm.circuits} circuits): ${warm.ms.toFixed(0)} ms`);
    await first.close();
    await second.close();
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
