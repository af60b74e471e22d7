// PAT import benchmark. Starts a private PostgreSQL, serves the API on loopback
// and reads a 5,000-appliance CSV into a fresh report's building table: the
// preview (upload, parse, token), then its confirm (the rows appended under the
// report's lock), 10 times each after one unmeasured run (target: both medians
// <= 500 ms).
// Run: source scripts/env.sh && node --import tsx server/bench/patImport.bench.ts
import {randomUUID} from 'node:crypto';
import {startTestStack} from '../../scripts/stack/testStack.ts';
import {buildApp} from '../src/app.ts';
import {TokenService} from '../src/auth/tokens.ts';
import {createPool} from '../src/db/pool.ts';
import {baseTestConfig} from '../test/db.ts';

const say = (line: string) => console.log(`[PatImportBench] ${line}`);
const median = (times: number[]) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)]!;

function csv(rows: number): string {
  const lines = ['Asset ID,Description,Class,Test Date,Visual,Polarity,Earth (ohms),Insulation (MOhms),Leakage (mA),Result,Comments'];
  for (let i = 1; i <= rows; i++)
    lines.push(`PAT${i},Appliance ${i},${i % 2 ? 'I' : 'II'},01/12/2026,p,p,0.08,>200,0.25,${i % 9 ? 'pass' : 'fail'},Bench row ${i}`);
  return lines.join('\n');
}

async function main() {
  say('starting PostgreSQL and the API server ...');
  const stack = await startTestStack('kelvanor-pat-import-bench-');
  const sql = createPool(stack.databaseUrl, 4);
  try {
    const company = `pat-bench-${Date.now().toString(36)}`;
    const member = `${company}-member`;
    const client = `${company}-client`;
    await sql`INSERT INTO "company_profile" ("id", "companyName") VALUES (${company}, 'Bench Electrical Ltd')`;
    await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role") VALUES (${member}, 'Bench Tester', ${`${member}@bench.test`}, ${company}, 'admin')`;
    await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${client}, ${member}, 'Bench Client')`;
    const config = baseTestConfig({dataDir: stack.dataDir, databaseUrl: stack.databaseUrl, jwtSecret: stack.jwtSecret});
    const app = await buildApp({config, sql, logger: false, readers: {vision: null}});
    const address = await app.listen({host: '127.0.0.1', port: 0});
    const token = await new TokenService(stack.jwtSecret).sign({sub: member, name: 'Bench Tester', role: 'admin', companyId: company});
    const headers = {authorization: `Bearer ${token}`};
    const file = csv(5000);
    say(`CSV of 5,000 appliances: ${(file.length / 1024).toFixed(0)} KiB`);
    try {
      const previews: number[] = [];
      const confirms: number[] = [];
      for (let run = 0; run < 11; run++) {
        const reportId = randomUUID();
        await sql`INSERT INTO "pat_testing_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "appliance_schedule_tables")
                  VALUES (${reportId}, ${member}, ${member}, ${client}, ${company}, ${new Date().toISOString()},
                          ${sql.json([{id: 'pat-building-1', name: 'Building 1', rows: []}])})`;
        const form = new FormData();
        form.append('report_id', reportId);
        form.append('table_id', 'pat-building-1');
        form.append('file', new Blob([file], {type: 'text/csv'}), 'register.csv');
        let started = performance.now();
        const preview = await fetch(`${address}/api/pat-import/preview`, {method: 'POST', headers, body: form});
        const {token: importToken, assetCount} = (await preview.json()) as {token: string; assetCount: number};
        const previewMs = performance.now() - started;
        if (preview.status !== 200 || assetCount !== 5000) throw new Error(`preview answered ${preview.status} with ${assetCount} assets`);
        started = performance.now();
        const confirm = await fetch(`${address}/api/pat-import/confirm`, {
          method: 'POST',
          headers: {...headers, 'content-type': 'application/json'},
          body: JSON.stringify({report_id: reportId, table_id: 'pat-building-1', token: importToken}),
        });
        const {added} = (await confirm.json()) as {added: number};
        const confirmMs = performance.now() - started;
        if (confirm.status !== 200 || added !== 5000) throw new Error(`confirm answered ${confirm.status} with ${added} added`);
        if (run === 0) {
          say(`first run: preview ${previewMs.toFixed(0)} ms, confirm ${confirmMs.toFixed(0)} ms`);
          continue;
        }
        previews.push(previewMs);
        confirms.push(confirmMs);
      }
      say(`preview, 10 runs: median ${median(previews).toFixed(0)} ms, max ${Math.max(...previews).toFixed(0)} ms (target: median <= 500 ms)`);
      say(`confirm, 10 runs: median ${median(confirms).toFixed(0)} ms, max ${Math.max(...confirms).toFixed(0)} ms (target: median <= 500 ms)`);
    } finally {
      await app.close();
    }
  } finally {
    await sql.end({timeout: 5});
    await stack.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
