import {describe, expect, it} from 'vitest';
import {matchMeasurementRow} from './measurementMatch.ts';

const rows = (...numbers: string[]) => numbers.map((circuitNumber) => ({circuitNumber}));
const THREE = rows('2/L1', '2/L2', '2/L3', '4/L1', 'L1-4', '5/L1');

describe('matchMeasurementRow', () => {
  it.each([
    ['single phase, blanks around the number', rows('1', '2', ' 3 '), 3, undefined, undefined, null, {status: 'matched', rowIndex: 2, circuitReference: '3'}],
    ['single phase, two rows numbered 3: the first', rows('1', '3', '3'), 3, undefined, '1', null, {status: 'matched', rowIndex: 1, circuitReference: '3'}],
    ['single phase, missing', rows('1', '2'), 7, 'L1', '1', null, {status: 'not-found', rowIndex: null, circuitReference: '7'}],
    ['stored "1" is never three phase', rows('1/L1', '2'), 1, undefined, '1', null, {status: 'not-found', rowIndex: null, circuitReference: '1'}],
    [
      'unset phase with phase numbers is three phase',
      rows('1/L1', '1/L2', '1/L3'),
      1,
      'l2',
      undefined,
      null,
      {status: 'matched', rowIndex: 1, circuitReference: '1/L2'},
    ],
    ['three phase matched', THREE, 2, 'L2', '3', null, {status: 'matched', rowIndex: 1, circuitReference: '2/L2'}],
    ['a TP way', rows('2/TP', '3/L1'), 2, 'L2', '3', null, {status: 'combined-way', rowIndex: null, circuitReference: '2/TP'}],
    ['"--" with a row selected', THREE, 5, '--', '3', 5, {status: 'manual-selection', rowIndex: 5, circuitReference: null}],
    ['blank phase, nothing selected', THREE, 5, '', '3', null, {status: 'phase-required', rowIndex: null, circuitReference: null}],
    ['a selection beyond the last row', THREE, 5, undefined, '3', 6, {status: 'phase-required', rowIndex: null, circuitReference: null}],
    ['phase P1', THREE, 5, 'P1', '3', 2, {status: 'invalid-phase', rowIndex: null, circuitReference: null, receivedPhase: 'P1'}],
    ['4/L1 and L1-4', THREE, 4, 'L1', '3', null, {status: 'ambiguous', rowIndex: null, circuitReference: '4/L1'}],
    ['three phase missing', THREE, 9, 'L3', '3', null, {status: 'not-found', rowIndex: null, circuitReference: '9/L3'}],
  ])('%s', (_name, circuits, circuitNumber, measurementPhase, phaseConfiguration, selectedRow, expected) => {
    expect(matchMeasurementRow({circuits, circuitNumber, measurementPhase, phaseConfiguration, selectedRow})).toEqual(expected);
  });
});
