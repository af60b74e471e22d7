// Test-sheet merge benchmark: six sheets (three combined circuit sheets and
// three results sheets of 12 rows each, with descriptions, references, cable
// estimates and a typo per sheet) merged over a 72-row board.
// Target: median <= 20 ms per merge.
// Run: npm run bench:sheet-merge -w web
import {performance} from 'node:perf_hooks';
import type {CircuitGridRow} from '../data/boardRecords.ts';
import {mergeSheetResults} from '../schedules/readers/sheetMerge.ts';
import type {SheetReadResult} from '../schedules/readers/sheetReader.ts';

const say = (line: string) => console.log(`[SheetMergeBench] ${line}`);
const ROOMS = ['Kitchen', 'Lounge', 'Bedroom', 'Landing', 'Garage', 'Office', 'Hall', 'Bathroom', 'Loft', 'Utility', 'Porch', 'Study'];
const KINDS = ['sockets', 'lights', 'radials', 'spurs', 'heaters', 'fans'];
const description = (index: number) => `${ROOMS[index % ROOMS.length]} ${KINDS[Math.floor(index / ROOMS.length) % KINDS.length]}`;

function board(): CircuitGridRow[] {
  return Array.from({length: 72}, (_, index) => ({
    id: `row-${index}`,
    circuitNumber: String(index + 1),
    description: description(index),
    ...(index % 3 === 0 ? {opd_ratingA: '32', opd_bsEn: '60898', opd_type: 'B'} : {}),
    ...(index % 5 === 0 ? {cont_R1R2: '0.5'} : {}),
  }));
}

function sheets(): SheetReadResult[] {
  const make = (classification: SheetReadResult['classification'], first: number): SheetReadResult => {
    const rows = Array.from({length: 12}, (_, offset) => {
      const index = first + offset;
      const name = offset === 5 ? description(index).replace(/e/, '') : description(index);
      return {
        position: offset,
        sourceDescription: name,
        row:
          classification === 'test_results'
            ? {cont_R1R2: '0.4', ins_L_E_MOhms: '>200', polarityOk: true}
            : {description: name, opd_ratingA: '20', wiringType: 'A', conductorLiveCsa: '2.5', cont_r1: '0.2'},
        estimatedCableFields: classification === 'test_results' ? undefined : (['conductorLiveCsa'] as ['conductorLiveCsa']),
        liveRatingRange: [16, 20] as [number, number],
        irFill: 'eligible' as const,
        source: '',
      };
    });
    return {classification, sourcePositions: false, rows, span: rows.length, review: []};
  };
  return [make('combined', 0), make('combined', 12), make('combined', 24), make('test_results', 36), make('test_results', 48), make('test_results', 60)];
}

const grid = board();
const results = sheets();
for (let i = 0; i < 20; i += 1) mergeSheetResults(grid, results, 'TN');
const times: number[] = [];
let changed = 0;
for (let i = 0; i < 200; i += 1) {
  const start = performance.now();
  changed = mergeSheetResults(grid, results, 'TN').count;
  times.push(performance.now() - start);
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)]!;
const p95 = times[Math.floor(times.length * 0.95)]!;
say(`six sheets over 72 rows: median ${median.toFixed(2)} ms, p95 ${p95.toFixed(2)} ms (${changed} rows changed; target median <= 20 ms)`);
if (median > 20) process.exitCode = 1;
