import {describe, expect, it} from 'vitest';
import type {CircuitGridRow} from '../../data/boardRecords.ts';
import {circuitRefKey, indexRowsByCircuitRef} from '../circuitRefs.ts';
import {fillEmptyFields, mergeRowsAtIndexes} from './rowMerge.ts';

describe('circuitRefKey', () => {
  it.each([
    ['L2-5', '5/L2'],
    ['5/l2', '5/L2'],
    ['5 / L2', '5/L2'],
    ['3/TP', '3/tp'],
    ['L-1', '1'],
    ['L1', '1'],
    ['l1', '1'],
    [' 1 ', '1'],
    ['', ''],
    [undefined, ''],
    ['1A', '1a'],
  ])('%j -> %j', (input, key) => expect(circuitRefKey(input)).toBe(key));
});

describe('indexRowsByCircuitRef', () => {
  it('marks a repeated phase reference ambiguous and lets other repeats take the last row', () => {
    const map = new Map([['stale', 9]]);
    indexRowsByCircuitRef([{circuitNumber: '1/L1'}, {circuitNumber: 'L1-1'}, {circuitNumber: '2'}, {circuitNumber: 'L2'}, {}], map);
    expect(Object.fromEntries(map)).toEqual({'1/L1': -1, '2': 3});
  });
});

describe('fillEmptyFields', () => {
  it('fills only empty fields of the list and copies the target', () => {
    const target = {id: 'a', description: 'Cooker', opd_ratingA: '', conductorLiveCsa: '6'};
    const merged = fillEmptyFields(target, {description: 'Kitchen', opd_ratingA: '32', conductorLiveCsa: '', pointsServed: '1'}, [
      'description',
      'opd_ratingA',
      'conductorLiveCsa',
    ]);
    expect(merged).toEqual({id: 'a', description: 'Cooker', opd_ratingA: '32', conductorLiveCsa: '6'});
    expect(target.opd_ratingA).toBe('');
  });
});

describe('mergeRowsAtIndexes', () => {
  it('keeps existing values and numbers a new third row 3', () => {
    const grid: CircuitGridRow[] = [
      {id: 'r1', circuitNumber: '1', description: 'Cooker'},
      {id: 'r2', circuitNumber: '2', description: ''},
    ];
    const merged = mergeRowsAtIndexes(grid, [
      {description: 'Kitchen', opd_ratingA: '32'},
      {description: 'Lights', comments: 'from photo'},
      {description: 'Sockets'},
    ]);
    expect(merged[0]).toEqual({id: 'r1', circuitNumber: '1', description: 'Cooker', opd_ratingA: '32'});
    expect(merged[1]).toEqual({id: 'r2', circuitNumber: '2', description: 'Lights'});
    expect(merged[2]).toMatchObject({circuitNumber: '3', description: 'Sockets'});
    expect(merged[2]!.id).toHaveLength(21);
  });

  it('skips numbers already used by the grid', () => {
    const merged = mergeRowsAtIndexes([{id: 'r1', circuitNumber: '2', description: 'A'}], [{description: 'x'}, {description: 'y'}]);
    expect(merged.map((row) => row.circuitNumber)).toEqual(['2', '3']);
  });
});
