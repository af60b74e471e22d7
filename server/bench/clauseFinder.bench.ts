// The built-in observation provider on 300 note lines: time to the first and
// the last line (targets 50 ms and 500 ms). Run: npm run bench:builder -w server
import {performance} from 'node:perf_hooks';
import {createRuleProvider} from '../src/ai/ruleProvider.ts';

const NOTES = [
  'kitchen socket cracked',
  'No main bonding to gas',
  'Sockets without RCD protection in garage',
  'No RCD test notice at DB',
  'Exposed live parts at bedroom 2 switch',
  'Check loft junction box',
  'Nice tidy installation overall',
  'No circuit chart in consumer unit',
];
const lines = Array.from({length: 300}, (_, i) => `${NOTES[i % NOTES.length]} ${i + 1}`);
const provider = createRuleProvider();
const runs: {first: number; last: number}[] = [];
for (let run = 0; run < 20; run++) {
  const start = performance.now();
  let first = -1;
  let count = 0;
  for await (const _line of provider.observe(lines, new AbortController().signal)) {
    if (first < 0) first = performance.now() - start;
    count++;
  }
  if (count !== lines.length) throw new Error(`expected ${lines.length} lines, got ${count}`);
  runs.push({first, last: performance.now() - start});
}
const median = (values: number[]) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const first = median(runs.map((r) => r.first));
const last = median(runs.map((r) => r.last));
console.log(
  `[bench] rule provider, 300 lines, median of ${runs.length}: first line ${first.toFixed(2)} ms (target 50), last line ${last.toFixed(2)} ms (target 500)`,
);
