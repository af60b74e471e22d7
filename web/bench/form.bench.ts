// Form update benchmark, in Node, on an EICR of 40 boards x 30 circuits with
// 100 observations. For one field edit through the form's update path:
//   1. the new form state: the locked-record check and the patch of the
//      edited path (target < 5 ms);
//   2. the save plan of that edit against the form's previous state, which
//      shares every branch the edit did not touch, as on a keystroke, and
//      against a separate copy, as after a reload (target < 5 ms).
// The durable local draft and the longest main-thread task of a keystroke are
// measured in Chromium by `bash scripts/bench-editor`.
// Run: npm run bench:form -w web
import {loadavg} from 'node:os';
import {performance} from 'node:perf_hooks';
import {applySharedPatch, isUpdateAllowed} from '../certificates/persistence/useFormUpdate.tsx';
import {planFieldEdits, type ReportDocument} from '../offline/rules/savePlanner.ts';

const say = (line: string) => console.log(`[FormBench] ${line}`);
const BOARDS = 40;
const CIRCUITS = 30;
const OBSERVATIONS = 100;
const RUNS = 400;

function largeReport(): ReportDocument {
  return {
    id: 'r',
    companyId: 'co',
    siteAddress: '1 Benchmark Road',
    part3_details: {generalCondition: 'Fair'},
    observations: Array.from({length: OBSERVATIONS}, (_, o) => ({
      id: `o${o}`,
      reportId: 'r',
      itemNo: String(o + 1),
      observationText: `Observation ${o + 1}`,
      code: 'C3',
    })),
    boards: Array.from({length: BOARDS}, (_, b) => ({
      id: `b${b}`,
      reportId: 'r',
      designation: `DB-${b + 1}`,
      order: b + 1,
      circuits: Array.from({length: CIRCUITS}, (_, c) => ({
        id: `b${b}c${c}`,
        boardId: `b${b}`,
        circuitNumber: String(c + 1),
        description: `Circuit ${c + 1}`,
        order: c + 1,
        opdDetails: {ratingA: '32'},
      })),
      circuit_tests: Array.from({length: CIRCUITS}, (_, c) => ({id: `b${b}c${c}`, circuitId: `b${b}c${c}`, polarityOk: true, cont_r1: '0.5'})),
    })),
  };
}

function measure(run: (i: number) => void): {median: number; p95: number} {
  for (let i = 0; i < 40; i++) run(i);
  const times: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    const start = performance.now();
    run(i);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return {median: times[Math.floor(RUNS / 2)]!, p95: times[Math.floor(RUNS * 0.95)]!};
}

const figure = (name: string, {median, p95}: {median: number; p95: number}, target: number) =>
  say(`${name}: median ${median.toFixed(3)} ms, p95 ${p95.toFixed(3)} ms (target < ${target} ms: ${median < target ? 'met' : 'missed'})`);

say(
  `load average ${loadavg()
    .map((n) => n.toFixed(1))
    .join(', ')}; EICR of ${BOARDS} boards x ${CIRCUITS} circuits, ${OBSERVATIONS} observations`,
);
const edit = (i: number) => ({'part3_details.generalCondition': i % 2 ? 'Fair' : 'Fairly good'});

let current = largeReport();
figure(
  'new form state for one field edit',
  measure((i) => {
    const changes = edit(i);
    if (!isUpdateAllowed(current, changes, 'admin')) throw new Error('the edit was refused');
    current = applySharedPatch(current, changes);
  }),
  5,
);

const previous = largeReport();
const edited = applySharedPatch(previous, edit(0));
const planned = planFieldEdits(edited, previous);
if (planned.length !== 1) throw new Error(`one field edit planned ${planned.length} operations`);
figure(
  'save plan of that edit against the previous form state',
  measure(() => void planFieldEdits(edited, previous)),
  5,
);
const separate = JSON.parse(JSON.stringify(previous)) as ReportDocument;
figure(
  'save plan of that edit against a separate copy',
  measure(() => void planFieldEdits(edited, separate)),
  5,
);
