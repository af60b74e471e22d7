import {describe, expect, it} from 'vitest';
import {getCircuitCompletion, isCircuitTestComplete, isTestableCircuit} from './circuitCompletion.ts';

describe('circuit completion', () => {
  it.each([
    ['Spare Way', true, false],
    ['  spare   way ', true, false],
    ['SPAREWAY', true, false],
    ['---', true, false],
    ['N/A', true, false],
    ['not in use', true, false],
    ['notused', true, false],
    ['blank', true, false],
    ['', false, false],
    ['Spare sockets', false, true],
    ['Lights', false, true],
  ])('"%s": complete without readings %s, testable %s', (description, complete, testable) => {
    expect(isCircuitTestComplete({description})).toBe(complete);
    expect(isTestableCircuit({description})).toBe(testable);
  });

  it('an empty description is complete only with readings; a board feed always', () => {
    expect(isCircuitTestComplete({description: '', cont_R1R2: '0.2', maxZsMeasuredOhms: '0.5'})).toBe(true);
    expect(isCircuitTestComplete({description: 'Sub-main', feedsBoardId: 'b2'})).toBe(true);
    expect(isTestableCircuit({description: 'Sub-main', feedsBoardId: 'b2'})).toBe(false);
  });

  it.each([
    ['all spare', [{description: 'spare', testComplete: true}], {isComplete: false, completedCount: 0, testableCount: 0, totalCount: 1}],
    [
      'one of two testable done',
      [{description: 'A', testComplete: true}, {description: 'B', testComplete: false}, {description: ''}],
      {isComplete: false, completedCount: 1, testableCount: 2, totalCount: 3},
    ],
    [
      'all testable done',
      [{description: 'A', testComplete: true}, {description: 'Spare'}],
      {isComplete: true, completedCount: 1, testableCount: 1, totalCount: 2},
    ],
  ])('getCircuitCompletion: %s', (_name, rows, want) => expect(getCircuitCompletion(rows)).toEqual(want));
});
