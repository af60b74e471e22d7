// Lock round trip benchmark. Starts a private PostgreSQL and API server in a
// temporary folder and prints the time the web app's lockReport takes from
// call to answer over HTTP, median and 95th percentile of 40 locks each:
//   1. a report whose server copy is complete: one request;
//   2. a report whose last edit has not reached the server: 422, the sync step
//      delivers the edit through the sync push endpoint, the second request locks.
// Run: source scripts/env.sh && node --import tsx server/bench/lock.bench.ts
import {batchPushBody, PUSH_PATH} from '../src/sync/pushTestKit.ts';
import {startTestStack} from '../../scripts/stack/testStack.ts';
import {lockReport} from '../../web/domain/lockReport.ts';
import {buildApp} from '../src/app.ts';
import {TokenService} from '../src/auth/tokens.ts';
import {createPool} from '../src/db/pool.ts';
import {baseTestConfig} from '../test/db.ts';
import {COMPLETE_EICR as COMPLETE} from '../test/eicrFixture.ts';

const say = (line: string) => console.log(`[LockBench] ${line}`);
const RUNS = 40;

const percentile = (values: number[], p: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))]!;
};

async function main() {
  say('starting PostgreSQL, the API server and zero-cache ...');
  // zero-cache creates the push bookkeeping that the sync push endpoint writes to.
  const stack = await startTestStack('kelvanor-lock-bench-');
  const sql = createPool(stack.databaseUrl, 4);
  try {
    const p = `lockbench-${Date.now().toString(36)}`;
    const company = `${p}-co`;
    const admin = {sub: `${p}-admin`, name: 'Bench Admin', role: 'admin', companyId: company};
    await sql`INSERT INTO "company_profile" ("id", "companyName", "schemeName", "registrationNumber") VALUES (${company}, 'Bench Co', 'Scheme', 'REG-1')`;
    await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role") VALUES (${admin.sub}, ${admin.name}, ${admin.sub + '@bench.test'}, ${company}, 'admin')`;
    await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${p + '-client'}, ${admin.sub}, 'Bench client')`;
    const insert = async (id: string, data: Record<string, unknown>) => {
      await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "clientId", "companyId", "createdAt")
                VALUES (${id}, ${admin.sub}, ${p + '-client'}, ${company}, ${new Date().toISOString()})`;
      for (const [column, value] of Object.entries(data)) {
        await sql`UPDATE "eicr_reports" SET ${sql(column)} = ${typeof value === 'string' ? value : sql.json(value as never)} WHERE "id" = ${id}`;
      }
    };

    const config = baseTestConfig({dataDir: stack.dataDir, databaseUrl: stack.databaseUrl, jwtSecret: stack.jwtSecret});
    const app = await buildApp({config, sql, logger: false});
    const base = await app.listen({host: '127.0.0.1', port: 0});
    const token = await new TokenService(stack.jwtSecret).sign(admin);
    const authFetch = (url: string, init?: RequestInit) =>
      fetch(url, {...init, headers: {...(init?.headers as Record<string, string>), authorization: `Bearer ${token}`}});
    const syncEdit = (id: string) => async () => {
      const res = await authFetch(`${base}${PUSH_PATH}`, {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        body: JSON.stringify(batchPushBody([{table: 'eicr_reports', operation: 'update', data: {id, part3_details: {overallAssessment: 'Satisfactory'}}}])),
      });
      const body = (await res.json()) as {mutations?: {result: {error?: string}}[]};
      return res.ok && !body.mutations?.[0]?.result.error;
    };

    const {part3_details: _pending, ...lagging} = COMPLETE;
    const direct: number[] = [];
    const withWait: number[] = [];
    for (let i = 0; i < RUNS + 5; i++) {
      const a = `${p}-direct-${i}`;
      const b = `${p}-lag-${i}`;
      await insert(a, COMPLETE);
      await insert(b, lagging);
      const t0 = performance.now();
      await lockReport(authFetch, {reportId: a, reportType: 'EICR'}, syncEdit(a), {apiBaseUrl: base});
      const t1 = performance.now();
      await lockReport(authFetch, {reportId: b, reportType: 'EICR'}, syncEdit(b), {apiBaseUrl: base});
      const t2 = performance.now();
      // The first five warm the connections and the JIT.
      if (i >= 5) {
        direct.push(t1 - t0);
        withWait.push(t2 - t1);
      }
    }
    say(`lock, server copy complete (one request): median ${percentile(direct, 50).toFixed(1)} ms, p95 ${percentile(direct, 95).toFixed(1)} ms`);
    say(
      `lock after a lagging edit (422, sync push, second request): median ${percentile(withWait, 50).toFixed(1)} ms, p95 ${percentile(withWait, 95).toFixed(1)} ms`,
    );
    await app.close();
  } finally {
    await sql.end({timeout: 2});
    await stack.stop();
  }
}

main().catch((error: unknown) => {
  console.error('[LockBench] failed:', error instanceof Error ? error.message : error);
  process.exit(1);
});
