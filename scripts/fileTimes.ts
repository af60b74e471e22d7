// Writes each browser test file's time in this run (whole seconds) as
// `fileTimes.json` beside the reports: the table the browser test shards are
// balanced by. Copying it over e2e/support/fileTimes.json refreshes the balance.
import {existsSync, readdirSync, readFileSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';

const [reportsDir] = process.argv.slice(2);
if (!reportsDir || !existsSync(reportsDir)) process.exit(0);
const times: Record<string, number> = {};
for (const file of readdirSync(reportsDir).filter((f) => /^e2e-\d+\.xml$/.test(f))) {
  const xml = readFileSync(join(reportsDir, file), 'utf8');
  for (const [, name, seconds] of xml.matchAll(/<testsuite name="([^"]+\.e2e\.test\.ts)"[^>]*?\stime="([\d.]+)"/g)) {
    times[name!] = Math.max(1, Math.round(Number(seconds)));
  }
}
const sorted = Object.fromEntries(Object.entries(times).sort(([a], [b]) => a.localeCompare(b)));
writeFileSync(join(reportsDir, 'fileTimes.json'), `${JSON.stringify(sorted, null, 2)}\n`);
