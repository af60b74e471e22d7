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

function decode(text: string): string {
  return text
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&apos;/g, "'")
    .replace(/&#10;/g, '\n')
    .replace(/&amp;/g, '&');
}

// The closing lines are often all that is kept of a long run, so each failure
// carries its first message line and the first place in our own code it names.
function reasonOf(testcase: string): string {
  const failure = /<(?:failure|error)\b([^>]*?)(?:\/>|>([\s\S]*?)<\/(?:failure|error)>)/.exec(testcase);
  if (!failure) return '';
  const message =
    decode(/message="([^"]*)"/.exec(failure[1] ?? '')?.[1] ?? '')
      .split('\n')[0]
      ?.trim() ?? '';
  const body = decode(failure[2] ?? '');
  const where = /[\w./-]+\.(?:test\.)?tsx?:\d+:\d+/.exec(body.replace(/node_modules\S*/g, ''))?.[0];
  const shown = [message.slice(0, 600), where].filter(Boolean).join(' at ');
  // A browser action's call log ends with why it kept waiting ("element is not enabled").
  const callLog =
    /Call log:\n([\s\S]*?)(?:\n\s*\n|\n\s+at |$)/
      .exec(body)?.[1]
      ?.split('\n')
      .map((line) => line.trim())
      .filter(Boolean)
      .slice(-3) ?? [];
  return shown ? [shown, ...callLog.map((line) => line.slice(0, 200))].map((line) => `\n      ${line}`).join('') : '';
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
    const caseName = /\sname="([^"]*)"/.exec(testcase)?.[1] ?? '?';
    const fileName = /\sclassname="([^"]*)"/.exec(testcase)?.[1];
    const name = decode(fileName && fileName !== caseName ? `${fileName} > ${caseName}` : caseName);
    if (/<(failure|error)\b/.test(testcase)) {
      failed++;
      failures.push(`${file.replace(/\.xml$/, '')}: ${name}${reasonOf(testcase)}`);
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
