// Reads every JUnit report of a test run and prints the one closing line,
// "N passed, N failed", with skipped cases when there are any. A suite that
// failed without writing a report counts as one failure, so a crash can never
// look like a pass.
import {existsSync, readdirSync, readFileSync} from 'node:fs';
import {join} from 'node:path';

const [reportsDir, crashedList = ''] = process.argv.slice(2);
if (!reportsDir) {
  console.error('usage: summarize <reports-dir> [crashed-suites]');
  process.exit(2);
}

let passed = 0;
let failed = 0;
let skipped = 0;
const failures: string[] = [];
const files = existsSync(reportsDir) ? readdirSync(reportsDir).filter((f) => f.endsWith('.xml')) : [];
for (const file of files) {
  const xml = readFileSync(join(reportsDir, file), 'utf8');
  const cases = xml.match(/<testcase\b[^>]*?(\/>|>[\s\S]*?<\/testcase>)/g) ?? [];
  for (const testcase of cases) {
    const name = /name="([^"]*)"/.exec(testcase)?.[1] ?? '?';
    if (/<(failure|error)\b/.test(testcase)) {
      failed++;
      failures.push(`${file.replace(/\.xml$/, '')}: ${name}`);
    } else if (/<skipped\b/.test(testcase)) {
      skipped++;
    } else {
      passed++;
    }
  }
}
for (const suite of crashedList.split(',').filter(Boolean)) {
  failed++;
  failures.push(`${suite}: the suite failed outside its test cases (see its output above)`);
}
if (failures.length) {
  console.log('\nFailed:');
  for (const line of failures) console.log(`  - ${line}`);
}
console.log(`\n${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ''}`);
process.exit(failed > 0 ? 1 : 0);
