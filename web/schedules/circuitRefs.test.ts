import {describe, expect, it} from 'vitest';
import type {ReportBoard} from '../data/boardRecords.ts';
import {
  boardCopyDesignation,
  boardLayoutDefaults,
  duplicateBoardRecord,
  duplicateCircuitRows,
  generateBoardLayout,
  inferBoardLayout,
  moveSelectedRows,
  reorderBoardCircuits,
} from './boardLayouts.ts';
import {
  canonicalPhaseRef,
  circuitNumberForRow,
  countBoardWays,
  normalizePhaseRefs,
  parsePhaseCircuitRef,
  parseTpCircuitWay,
  rowCountForWays,
} from './circuitRefs.ts';

describe('circuit references', () => {
  it.each([
    ['3 / tp', 3],
    ['12/TP', 12],
    ['0/TP', null],
    ['1.5/TP', null],
    ['TP', null],
    [7, null],
  ])('parseTpCircuitWay(%s) → %s', (v, want) => {
    expect(parseTpCircuitWay(v)).toBe(want);
  });

  it.each([
    [' l2 - 4 ', {way: 4, phase: 2}, '4/L2'],
    ['4/L2', {way: 4, phase: 2}, null],
    ['4 / l3', {way: 4, phase: 3}, null],
    ['4/L4', null, null],
    ['0/L1', null, null],
    ['L1-0', null, null],
    ['12', null, null],
  ])('%s parses as %j and canonicalises to %s', (value, parsed, canonical) => {
    expect(parsePhaseCircuitRef(value)).toEqual(parsed);
    expect(canonicalPhaseRef(value)).toBe(canonical);
  });

  it('counts ways, numbers rows and normalises phase references', () => {
    expect(countBoardWays([{circuitNumber: '1/TP'}, {circuitNumber: '2'}, {circuitNumber: '3/L1'}])).toBe(5);
    expect([0, 1, 2, 3].map((i) => circuitNumberForRow(i, '3'))).toEqual(['1/L1', '1/L2', '1/L3', '2/L1']);
    expect(circuitNumberForRow(4, '1')).toBe('5');
    expect(normalizePhaseRefs(['L1-1', '1/L1', '2'])).toEqual({changes: [{row: 0, value: '1/L1'}], duplicate: '1/L1'});
    expect(rowCountForWays(30, '3')).toBe(72);
    expect(rowCountForWays(12, '1')).toBe(12);
  });
});

const circuits = (n: number) =>
  Array.from({length: n}, (_, i) => ({id: `c${i}`, boardId: 'b', description: `C${i}`, circuitNumber: String(i + 1), order: i + 1}));
const board = (n: number, extra: Partial<ReportBoard> = {}): ReportBoard => {
  const list = circuits(n);
  return {id: 'b', designation: 'DB-01', order: 1, circuits: list, circuit_tests: list.map((c) => ({id: c.id, circuitId: c.id, comments: c.id})), ...extra};
};
let counter = 0;
const nextId = () => `n${++counter}`;

describe('row moves and copies', () => {
  it.each([
    ['the top row up', 5, [0, 2], -1, null],
    ['a block up', 5, [1, 2], -1, {order: [1, 2, 0, 3, 4], selectedRows: [0, 1]}],
    ['a block down', 5, [2, 3], 1, {order: [0, 1, 4, 2, 3], selectedRows: [3, 4]}],
    ['the last row down', 3, [2], 1, null],
    ['nothing valid', 3, [7, -1, 1.5], 1, null],
  ] as const)('moving %s', (_name, count, selected, direction, want) => {
    expect(moveSelectedRows(count, selected, direction)).toEqual(want);
  });

  it('reorders circuits and their tests together, renumbering order', () => {
    const out = reorderBoardCircuits(board(3), [2, 0, 1]);
    expect(out.circuits.map((c) => [c.id, c.order])).toEqual([
      ['c2', 1],
      ['c0', 2],
      ['c1', 3],
    ]);
    expect(out.circuit_tests.map((t) => t.id)).toEqual(['c2', 'c0', 'c1']);
  });

  it('inserts copies of rows 0 and 3 after row 3 with their own test rows', () => {
    counter = 0;
    const out = duplicateCircuitRows(board(5), [3, 0], nextId);
    expect(out.circuits.map((c) => c.id)).toEqual(['c0', 'c1', 'c2', 'c3', 'n1', 'n2', 'c4']);
    expect(out.circuits.map((c) => c.order)).toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect(out.circuits[4]).toMatchObject({circuitNumber: '1', description: 'C0'});
    expect(out.circuit_tests.map((t) => [t.id, t.circuitId, t.comments])).toEqual([
      ['c0', 'c0', 'c0'],
      ['c1', 'c1', 'c1'],
      ['c2', 'c2', 'c2'],
      ['c3', 'c3', 'c3'],
      ['n1', 'n1', 'c0'],
      ['n2', 'n2', 'c3'],
      ['c4', 'c4', 'c4'],
    ]);
    const same = board(2);
    expect(duplicateCircuitRows(same, [9])).toBe(same);
  });
});

describe('board layouts', () => {
  it.each([
    ['no circuits and no phase information', board(0), {phase: '1', ways: 12}],
    [
      'a three-phase board with 9 phase rows',
      board(0, {circuits: circuits(9).map((c, i) => ({...c, circuitNumber: `${Math.floor(i / 3) + 1}/L${(i % 3) + 1}`}))}),
      {phase: '3', ways: 3},
    ],
    [
      'a triple-pole board with more ways stored',
      board(0, {numWays: 8, circuits: [{id: 'a', boardId: 'b', description: '', circuitNumber: '1/TP'}]}),
      {phase: '3', ways: 3},
    ],
    ['a single-phase board of 80 rows is capped', board(80), {phase: '1', ways: 72}],
  ])('defaults of %s', (_name, b, want) => expect(boardLayoutDefaults(b)).toEqual(want));

  it('infers the phase from the supply details when no circuit decides it', () => {
    expect(inferBoardLayout(board(2, {dbSupplyDetails: {overcurrentProtectiveDevice: {numberOfPhases: ' 3 '}}}))).toEqual({
      phaseConfiguration: '3',
      numWays: 2,
    });
    expect(
      inferBoardLayout(
        board(0, {
          circuits: [{id: 'a', boardId: 'b', description: '', circuitNumber: 'L1-1'}],
          dbSupplyDetails: {overcurrentProtectiveDevice: {numberOfPhases: '1'}},
        }),
      ),
    ).toEqual({numWays: 1});
  });

  it('generates a layout and lists the old circuits for deletion', () => {
    counter = 0;
    const out = generateBoardLayout([board(2), board(1, {id: 'other'})], 'b', 4, '3', nextId);
    expect(out.deletedCircuitIds).toEqual(['c0', 'c1']);
    expect(out.boards[0]!.circuits.map((c) => c.circuitNumber)).toEqual(['1/L1', '1/L2', '1/L3', '2/L1']);
    expect(out.boards[0]).toMatchObject({phaseConfiguration: '3', numWays: 4});
    expect(out.boards[0]!.circuit_tests).toEqual(['n1', 'n2', 'n3', 'n4'].map((id) => ({id, circuitId: id})));
    expect(out.boards[1]!.id).toBe('other');
    expect(() => generateBoardLayout([], 'b', 4, '1')).toThrow('The distribution board is no longer available.');
  });

  it.each([
    ['', [], 'Distribution board copy'],
    ['DB-01', [{designation: 'db-01 copy'}], 'DB-01 copy (2)'],
    ['DB-01 Copy (2)', [{designation: 'DB-01 copy'}, {designation: 'DB-01 copy (2)'}], 'DB-01 copy (3)'],
    [' copy ', [], 'copy copy'],
  ])('copy designation of "%s"', (designation, boards, want) => expect(boardCopyDesignation(designation, boards)).toBe(want));

  it('copies a board with new ids everywhere, dropping orphan test rows', () => {
    counter = 0;
    const source = board(2, {
      circuit_tests: [
        {id: 'c0', circuitId: 'c0'},
        {id: 'x', circuitId: 'gone'},
        {id: 'c1', circuitId: 'c1'},
      ],
      order: 2,
    });
    const copy = duplicateBoardRecord(source, [source, board(0, {id: 'z', order: 'x' as unknown as number})], nextId);
    expect(copy.id).toBe('n1');
    expect(copy.circuits.map((c) => [c.id, c.boardId])).toEqual([
      ['n2', 'n1'],
      ['n3', 'n1'],
    ]);
    expect(copy.circuit_tests).toEqual([
      {id: 'n2', circuitId: 'n2'},
      {id: 'n3', circuitId: 'n3'},
    ]);
    expect(copy).toMatchObject({designation: 'DB-01 copy', order: 3, numWays: 2});
    expect(source.circuits[0]!.id).toBe('c0');
  });
});
