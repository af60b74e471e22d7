import {describe, expect, it} from 'vitest';
import {isDeepEqual, isSameOrEmpty, mergeFieldPathChange, setAtFieldPath, threeWayMergeRow, threeWayMergeValue} from './merge.ts';

const conflict = (path: string) => `Sync conflict at ${path}. Your saved change is retained for review.`;

describe('equality', () => {
  it.each([
    [{a: [1, {b: 2}]}, {a: [1, {b: 2}]}, true],
    [{a: 1}, {a: 1, b: undefined}, false],
    [null, undefined, false],
    [[1, 2], [2, 1], false],
  ])('isDeepEqual(%j, %j) = %s', (a, b, want) => expect(isDeepEqual(a, b)).toBe(want));

  it.each([
    [null, '', true],
    [undefined, [], true],
    [{}, null, true],
    ['', 'x', false],
    [0, null, false],
    ['a', 'b', false],
  ])('isSameOrEmpty(%j, %j) = %s', (a, b, want) => expect(isSameOrEmpty(a, b)).toBe(want));
});

describe('threeWayMergeValue', () => {
  it.each([
    ['only remote changed', 1, 1, 2, 'x', 2],
    ['only local changed', 1, 2, 1, 'x', 2],
    ['both changed alike', 1, 2, 2, 'x', 2],
    ['null base at a part column merges keys', null, {a: 1}, {b: 2}, 'part2_details', {a: 1, b: 2}],
    ['absent base merges keys', undefined, {a: 1}, {b: 2}, 'part2_details.x', {a: 1, b: 2}],
    ['nested key merge', {a: 1, b: 1}, {a: 2, b: 1}, {a: 1, b: 3}, 'part3_details', {a: 2, b: 3}],
    ['local deletion of a key', {a: 1, b: 1}, {a: 1}, {a: 1, b: 1, c: 5}, 'part3_details', {a: 1, c: 5}],
  ])('%s', (_name, base, local, remote, path, want) => {
    expect(threeWayMergeValue(base, local, remote, path)).toEqual(want);
  });

  it.each([
    ['scalar edited on both sides', 1, 2, 3, 'cont_r1', 'cont_r1'],
    ['null base at a nested path', null, {a: 1}, {b: 2}, 'part2_details.inner', 'part2_details.inner'],
    ['null base at a non-part column', null, {a: 1}, {b: 2}, 'spdDetails', 'spdDetails'],
    ['nested conflict names the dotted path', {a: {b: 1}}, {a: {b: 2}}, {a: {b: 3}}, 'part1_details', 'part1_details.a.b'],
  ])('conflict: %s', (_name, base, local, remote, path, reported) => {
    expect(() => threeWayMergeValue(base, local, remote, path)).toThrow(conflict(reported));
  });

  it('hands a conflict to the handler when one is given', () => {
    expect(threeWayMergeValue(1, 2, 3, 'x', (_p, _b, _l, remote) => remote)).toBe(3);
  });
});

describe('threeWayMergeRow', () => {
  it('concurrent edits of different fields of one report both survive', () => {
    const base = {id: 'r', siteAddress: 'A', status: 'todo'};
    const local = {id: 'r', siteAddress: 'B', status: 'todo', updatedAt: 't2'};
    const current = {id: 'r', siteAddress: 'A', status: 'done'};
    expect(threeWayMergeRow(base, local, current, undefined, 'eicr_reports')).toEqual({id: 'r', siteAddress: 'B', updatedAt: 't2'});
  });

  it('concurrent edits of the same field conflict with the column as path', () => {
    const base = {id: 'r', siteAddress: 'A'};
    expect(() => threeWayMergeRow(base, {id: 'r', siteAddress: 'B'}, {id: 'r', siteAddress: 'C'}, undefined, 'eicr_reports')).toThrow(conflict('siteAddress'));
  });

  it('an empty local value and a remote null in a numeric test column give no patch', () => {
    const patch = threeWayMergeRow({id: 't', cont_r1: '0.5'}, {id: 't', cont_r1: ''}, {id: 't', cont_r1: null}, undefined, 'report_circuit_tests');
    expect(patch).toEqual({id: 't'});
  });

  it('a base of null meeting an equal row produces no patch and no conflict', () => {
    const row = {id: 'b', designation: 'DB1', order: 1};
    expect(threeWayMergeRow(null, row, row, undefined, 'distribution_boards')).toEqual({id: 'b'});
  });
});

describe('field paths', () => {
  it.each([['__proto__'], ['constructor'], ['prototype']])('refuses the key %s anywhere in a path', (key) => {
    expect(() => setAtFieldPath({}, [key, 'x'], 1)).toThrow('Invalid report field.');
    expect(() => setAtFieldPath({}, ['part1_details', key, 'polluted'], 1)).toThrow('Invalid report field.');
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it('replaces a non-object on the way and deletes the leaf for absent', () => {
    expect(setAtFieldPath({a: 'text'}, ['a', 'b'], 1)).toEqual({a: {b: 1}});
    expect(setAtFieldPath({a: {b: 1, c: 2}}, ['a', 'b'], undefined)).toEqual({a: {c: 2}});
  });
});

describe('mergeFieldPathChange', () => {
  const current = {id: 'r', part1_details: {clientDetails: {name: 'Ann', email: 'a@x'}}, siteAddress: 'S'};

  it('a change that the server has not touched wins and keeps sibling keys', () => {
    const base = {id: 'r', part1_details: {clientDetails: {name: 'Ann'}}};
    const data = {id: 'r', part1_details: {clientDetails: {name: 'Bob'}}, updatedAt: 'now'};
    const result = mergeFieldPathChange(current, base, data, ['part1_details', 'clientDetails', 'name'], 'eicr_reports');
    expect(result).toEqual({
      won: true,
      patch: {id: 'r', part1_details: {clientDetails: {name: 'Bob', email: 'a@x'}}, updatedAt: 'now'},
    });
  });

  it('a stale scalar change loses without an error', () => {
    const result = mergeFieldPathChange(current, {id: 'r', siteAddress: 'old'}, {id: 'r', siteAddress: 'mine'}, ['siteAddress'], 'eicr_reports');
    expect(result).toEqual({won: false, patch: {id: 'r'}});
  });

  it('strict mode turns a losing array change or a broken parent into a conflict', () => {
    const row = {id: 'r', photos: ['a'], part2_details: 'text'};
    expect(() => mergeFieldPathChange(row, {id: 'r', photos: ['b']}, {id: 'r', photos: ['c']}, ['photos'], 'report_observations')).toThrow(conflict('photos'));
    expect(() => mergeFieldPathChange(row, {id: 'r'}, {id: 'r', part2_details: {x: 1}}, ['part2_details', 'x'], 'eicr_reports')).toThrow(
      conflict('part2_details.x'),
    );
    expect(mergeFieldPathChange(row, {id: 'r', photos: ['b']}, {id: 'r', photos: ['c']}, ['photos'], 'report_observations', false)).toEqual({
      won: false,
      patch: {id: 'r'},
    });
  });

  it('a numeric test value already equal after normalising writes nothing', () => {
    const result = mergeFieldPathChange({id: 't', cont_r1: null}, {id: 't', cont_r1: '1'}, {id: 't', cont_r1: ''}, ['cont_r1'], 'report_circuit_tests');
    expect(result).toEqual({won: true, patch: {id: 't'}});
  });

  it('refuses __proto__ in a field path', () => {
    expect(() => mergeFieldPathChange(current, {id: 'r'}, {id: 'r'}, ['part1_details', '__proto__'], 'eicr_reports')).toThrow('Invalid report field.');
  });
});
