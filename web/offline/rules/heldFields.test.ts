import {describe, expect, it} from 'vitest';
import type {RowOperation} from '../../data/rowOperation.ts';
import {heldFieldsOf, isHeldFieldList, mergeHeldFields, withHeldValue, type HeldField} from './heldFields.ts';

const field = (path: string[], value: unknown, table = 'eicr_reports', id = 'r1'): RowOperation => {
  const data: Record<string, unknown> = {id};
  let at = data;
  path.forEach((key, i) => {
    if (i === path.length - 1) at[key] = value;
    else at = at[key] = {} as Record<string, unknown>;
  });
  return {table, operation: 'update', data: data as RowOperation['data'], fieldPath: path};
};
let n = 0;
const makeId = () => `h${++n}`;

describe('values that lost to another device', () => {
  it.each<[string, RowOperation[], RowOperation[], Array<Pick<HeldField, 'fieldPath' | 'mine' | 'theirs'>>]>([
    [
      'a nested report field keeps both values',
      [field(['part3_details', 'generalCondition'], 'B-version')],
      [field(['part3_details', 'generalCondition'], 'A-version')],
      [{fieldPath: ['part3_details', 'generalCondition'], mine: 'B-version', theirs: 'A-version'}],
    ],
    ['a loss to the value this device sent is none', [field(['siteAddress'], '1 High St')], [field(['siteAddress'], '1 High St')], []],
    ['an emptied field that lost to an empty one is none', [field(['siteAddress'], '')], [field(['siteAddress'], null)], []],
    [
      'a cleared field that lost to a value is held',
      [field(['siteAddress'], '')],
      [field(['siteAddress'], '2 Low Rd')],
      [{fieldPath: ['siteAddress'], mine: '', theirs: '2 Low Rd'}],
    ],
    ['a pair that names two rows is not trusted', [field(['siteAddress'], 'x', 'eicr_reports', 'r2')], [field(['siteAddress'], 'y')], []],
  ])('%s', (_name, sent, settled, want) => {
    const held = heldFieldsOf(sent, settled, 5, makeId);
    expect(held.map(({fieldPath, mine, theirs}) => ({fieldPath, mine, theirs}))).toEqual(want);
    expect(held.every((h) => h.heldAt === 5 && h.rowId === 'r1' && typeof h.id === 'string')).toBe(true);
    expect(isHeldFieldList(held)).toBe(true);
  });

  it('lets a newer loss of a field replace the older one and keeps the others', () => {
    const [x1, y] = heldFieldsOf([field(['a'], 1), field(['b'], 2)], [field(['a'], 10), field(['b'], 20)], 1, makeId);
    const [x2] = heldFieldsOf([field(['a'], 3)], [field(['a'], 30)], 2, makeId);
    expect(mergeHeldFields([x1!, y!], [x2!])).toEqual([y, x2]);
  });

  it('writes the held value back into a report and into a circuit row', () => {
    const report = {
      id: 'r1',
      part3_details: {generalCondition: 'A-version', other: 'kept'},
      boards: [{id: 'b1', circuits: [{id: 'c1', boardId: 'b1', description: 'Lights'}], circuit_tests: []}],
    };
    const [onReport] = heldFieldsOf(
      [field(['part3_details', 'generalCondition'], 'B-version')],
      [field(['part3_details', 'generalCondition'], 'A-version')],
      1,
      makeId,
    );
    const [onCircuit] = heldFieldsOf(
      [field(['description'], 'Sockets', 'report_circuits', 'c1')],
      [field(['description'], 'Lights', 'report_circuits', 'c1')],
      1,
      makeId,
    );
    const applied = withHeldValue('r1', withHeldValue('r1', report, onReport!)!, onCircuit!)!;
    expect(applied.part3_details).toEqual({generalCondition: 'B-version', other: 'kept'});
    expect((applied.boards as Array<{circuits: Array<{description: string}>}>)[0]!.circuits[0]!.description).toBe('Sockets');
  });

  it('refuses a stored list that is not one', () => {
    expect(isHeldFieldList([{id: 'h', table: 't', rowId: 'r', fieldPath: [''], heldAt: 1}])).toBe(false);
    expect(isHeldFieldList({})).toBe(false);
  });
});
