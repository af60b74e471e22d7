// Report operations benchmark. Starts a private PostgreSQL and API server in a temporary
// folder and times, median of 5 runs each, for an EICR of 40 boards x 30 circuits (each with
// its test row) and 300 observations:
//   1. the client side of duplicateReport: building the copy and recording it in the journal
//      (fake IndexedDB, as the browser's store);
//   2. the server applying that batch through the sync push endpoint;
//   3. the server applying deleteReport's batch, with the cascade over every child row.
// Targets: under 1 s on the client, under 2 s on the server.
// Run: source scripts/env.sh && cd server && npx vitest run --config bench/vitest.bench.config.ts
import 'fake-indexeddb/auto';
import {it} from 'vitest';
import {batchPushBody, PUSH_PATH} from '../src/sync/pushTestKit.ts';
import {startTestStack} from '../../scripts/stack/testStack.ts';
import {buildReportDuplicate} from '../../web/certificates/core/reportCopies.ts';
import {buildApp} from '../src/app.ts';
import {TokenService} from '../src/auth/tokens.ts';
import {createPool} from '../src/db/pool.ts';
import {baseTestConfig} from '../test/db.ts';

const journal = await import('../../web/offline/journal.ts');
const {deleteJournalDatabase} = await import('../../web/offline/journalTestKit.ts');

const say = (line: string) => console.log(`[ReportOpsBench] ${line}`);
const RUNS = 5;
const BOARDS = 40;
const CIRCUITS = 30;
const OBSERVATIONS = 300;
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

function sourceReport(p: string, company: string, user: string) {
  const boards = Array.from({length: BOARDS}, (_, b) => ({
    id: `${p}-b${b}`,
    reportId: `${p}-r`,
    designation: `DB${b + 1}`,
    order: b + 1,
    zdbOhms: '0.3',
    circuits: Array.from({length: CIRCUITS}, (_, c) => ({
      id: `${p}-b${b}-c${c}`,
      boardId: `${p}-b${b}`,
      circuitNumber: String(c + 1),
      description: `Circuit ${c + 1}`,
      order: c + 1,
      feedsBoardId: c === 0 && b + 1 < BOARDS ? `${p}-b${b + 1}` : null,
      testResults: {id: `${p}-b${b}-c${c}`, circuitId: `${p}-b${b}-c${c}`, cont_R1R2: '0.4', ins_L_E_MOhms: '>200', ins_testVoltageVDC: '500'},
    })),
  }));
  const observations = Array.from({length: OBSERVATIONS}, (_, i) => ({
    id: `${p}-o${i}`,
    reportId: `${p}-r`,
    code: ['C1', 'C2', 'C3', 'FI'][i % 4],
    observationText: `Observation ${i}`,
    linkedItemRef: 'manual',
    photos: [`https://photos.test/${i}.jpg`],
  }));
  return {
    id: `${p}-r`,
    creatorId: user,
    assigneeId: user,
    companyId: company,
    clientId: `${p}-client`,
    createdAt: new Date().toISOString(),
    siteAddress: 'Bench site',
    part3_details: {overallAssessment: 'Unsatisfactory'},
    boards,
    observations,
  };
}

async function main() {
  say('starting PostgreSQL, the API server and zero-cache ...');
  const stack = await startTestStack('kelvanor-report-ops-bench-');
  const sql = createPool(stack.databaseUrl, 4);
  try {
    const p = `opsbench-${Date.now().toString(36)}`;
    const company = `${p}-co`;
    const admin = {sub: `${p}-admin`, name: 'Bench Admin', role: 'admin', companyId: company};
    await sql`INSERT INTO "company_profile" ("id", "companyName") VALUES (${company}, 'Bench Co')`;
    await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role") VALUES (${admin.sub}, ${admin.name}, ${admin.sub + '@bench.test'}, ${company}, 'admin')`;
    await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${p + '-client'}, ${admin.sub}, 'Bench client')`;
    const config = baseTestConfig({dataDir: stack.dataDir, databaseUrl: stack.databaseUrl, jwtSecret: stack.jwtSecret});
    const app = await buildApp({config, sql, logger: false});
    const token = await new TokenService(stack.jwtSecret).sign(admin);
    const push = async (operations: unknown[]) => {
      const res = await app.inject({
        method: 'POST',
        url: PUSH_PATH,
        headers: {authorization: `Bearer ${token}`},
        payload: batchPushBody(operations),
      });
      const result = (res.json() as {mutations?: Array<{result: {error?: string; message?: string}}>}).mutations?.[0]?.result;
      if (res.statusCode !== 200 || !result || result.error) throw new Error(`push refused: ${res.body.slice(0, 300)}`);
    };

    const source = sourceReport(p, company, admin.sub);
    const owner = {userId: admin.sub, companyId: company};
    const client: number[] = [];
    const apply: number[] = [];
    const remove: number[] = [];
    let rows = 0;
    for (let run = 0; run < RUNS; run++) {
      await deleteJournalDatabase();
      const t0 = performance.now();
      const copy = buildReportDuplicate('eicr_reports', structuredClone(source), {id: admin.sub, companyId: company});
      await journal.enqueueOfflineMutations(copy.operations, owner, [`report:${String(copy.record.id)}`]);
      const t1 = performance.now();
      await push(copy.operations);
      const t2 = performance.now();
      await push([{table: 'eicr_reports', operation: 'delete', data: {id: copy.record.id}}]);
      const t3 = performance.now();
      const [left] = await sql`SELECT count(*)::int AS n FROM "distribution_boards" WHERE "reportId" = ${String(copy.record.id)}`;
      if (left!.n !== 0) throw new Error('the delete left boards behind');
      rows = copy.operations.length;
      client.push(t1 - t0);
      apply.push(t2 - t1);
      remove.push(t3 - t2);
    }
    say(`${rows} rows per copy (${BOARDS} boards x ${CIRCUITS} circuits with tests, ${OBSERVATIONS} observations)`);
    say(`duplicateReport, client build and journal: median ${median(client).toFixed(0)} ms (target < 1000 ms)`);
    say(`duplicateReport, server apply of the batch: median ${median(apply).toFixed(0)} ms (target < 2000 ms)`);
    say(`deleteReport, server cascade: median ${median(remove).toFixed(0)} ms (target < 2000 ms)`);
    await app.close();
  } finally {
    await sql.end({timeout: 2});
    await stack.stop();
  }
}

it('report operations at 40 boards x 30 circuits and 300 observations', main);
