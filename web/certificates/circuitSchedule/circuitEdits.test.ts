import {describe, expect, it} from 'vitest';
import type {ReportBoard} from '../../data/boardRecords.ts';
import {toCircuitGridRows} from '../../schedules/circuitGridMapping.ts';
import {
  applyCellChanges,
  autoFillMaxZs,
  autoFillMaxZsMessage,
  buildCircuitPatches,
  createRowCache,
  insertBlankCircuits,
  normalizeTypedValue,
  planDraggedMove,
  type CellChange,
} from './circuitEdits.ts';

function board(circuits: Record<string, unknown>[] = [{}, {}, {}]): ReportBoard {
  return {
    id: 'b1',
    designation: 'DB1',
    circuits: circuits.map((c, i) => ({id: `c${i + 1}`, boardId: 'b1', description: `Circuit ${i + 1}`, order: i + 1, circuitNumber: String(i + 1), ...c})),
    circuit_tests: circuits.map((_, i) => ({id: `c${i + 1}`, circuitId: `c${i + 1}`})),
  };
}

const typed = (key: string, value: unknown, row = 0): CellChange => [row, key, undefined, value];

describe('typed values', () => {
  it.each([
    ['opd_bsEn', 'mcb', '60898'],
    ['opd_bsEn', 'RCBO', '61009'],
    ['opd_bsEn', '60947-2', '60947-2'],
    ['opd_type', 'c', 'C'],
    ['opd_type', 'lim', 'lim'],
    ['opd_type', ' LiM ', ' LiM '],
    ['rcd_type', 'ac', 'AC'],
    ['wiringType', 'a', 'A'],
    ['referenceMethod', '100', '100'],
    ['referenceMethod', 'c', 'C'],
    ['description', null, ''],
    ['comments', 'lower case stays', 'lower case stays'],
  ])('%s typed %j is stored as %j', (key, value, stored) => {
    expect(normalizeTypedValue(key, value)).toBe(stored);
  });
});

describe('buildCircuitPatches', () => {
  const rows = (circuits?: Record<string, unknown>[]) => {
    const b = board(circuits);
    return toCircuitGridRows(b, [b]);
  };

  it('"mcb" in BS EN stores 60898 and, with an empty SC, 6 kA; a typed SC stays', () => {
    expect(buildCircuitPatches(rows(), [typed('opd_bsEn', 'mcb')], 'TN').get(0)).toEqual({opd_bsEn: '60898', opd_capacityKa: '6'});
    expect(buildCircuitPatches(rows([{opd_capacityKa: '10'}]), [typed('opd_bsEn', 'mcb')], 'TN').get(0)).toEqual({opd_bsEn: '60898'});
  });

  it('a BS 3871 type on a row without a standard stores 3871 and 4.5 kA; on another standard only the type', () => {
    expect(buildCircuitPatches(rows(), [typed('opd_type', '2')], 'TN').get(0)).toMatchObject({opd_type: '2', opd_bsEn: '3871', opd_capacityKa: '4.5'});
    expect(buildCircuitPatches(rows(), [typed('opd_type', 'type 3')], 'TN').get(0)).toMatchObject({opd_bsEn: '3871'});
    expect(buildCircuitPatches(rows([{opd_bsEn: '60898'}]), [typed('opd_type', '2')], 'TN').get(0)).toEqual({opd_type: '2'});
    expect(buildCircuitPatches(rows(), [typed('opd_type', 'c')], 'TN').get(0)).toEqual({opd_type: 'C'});
  });

  it('a rating sets the disconnection time and the maximum Zs follows the device', () => {
    const patch = buildCircuitPatches(rows([{opd_bsEn: '60898', opd_type: 'B'}]), [typed('opd_ratingA', '32')], 'TN').get(0);
    expect(patch).toEqual({opd_ratingA: '32', maxDisconnectionTimeSecs: '0.4', opd_maxZsOhms: '1.37'});
    const tt = buildCircuitPatches(rows([{opd_bsEn: '60898', opd_type: 'B', rcd_operatingCurrentMa: '30'}]), [typed('opd_ratingA', '40')], 'TT').get(0);
    expect(tt).toEqual({opd_ratingA: '40', maxDisconnectionTimeSecs: '1', opd_maxZsOhms: '1667'});
  });

  it('an RCBO fills its RCD columns, and twin-and-earth sizes follow the live conductor', () => {
    expect(buildCircuitPatches(rows([{opd_ratingA: '20'}]), [typed('opd_bsEn', 'rcbo')], 'Unknown').get(0)).toMatchObject({
      opd_bsEn: '61009',
      rcd_bsEn: '61009',
      rcd_ratingA: '20',
    });
    expect(buildCircuitPatches(rows([{referenceMethod: '100'}]), [typed('conductorLiveCsa', '2.5')], 'Unknown').get(0)).toEqual({
      conductorLiveCsa: '2.5',
      conductorCpcCsa: '1.5',
    });
  });

  it('a value typed in the same batch wins over a derived one, and rows outside the board are ignored', () => {
    const changes = [typed('opd_bsEn', '60898'), typed('opd_type', 'B'), typed('opd_ratingA', '32'), typed('opd_maxZsOhms', '1.2'), typed('comments', 'x', 9)];
    const patches = buildCircuitPatches(rows(), changes, 'TN');
    expect(patches.get(0)?.opd_maxZsOhms).toBe('1.2');
    expect([...patches.keys()]).toEqual([0]);
  });
});

describe('applyCellChanges', () => {
  it('writes circuit and test columns of the edited rows only, with the button flags as text', () => {
    const b = board();
    const rows = toCircuitGridRows(b, [b]);
    const next = applyCellChanges(b, rows, [typed('cont_R1R2', '0.45', 1), typed('rcdTest_testButtonOk', true, 1), typed('description', 'Cooker', 1)], 'TN');
    expect(next.circuits[0]).toBe(b.circuits[0]);
    expect(next.circuits[1]).toMatchObject({description: 'Cooker'});
    expect(next.circuit_tests[1]).toMatchObject({cont_R1R2: '0.45', rcd_testButtonOk: 'true'});
  });
});

describe('row operations', () => {
  it('inserts blank circuits with test stubs and renumbers the order', () => {
    let n = 0;
    const next = insertBlankCircuits(board(), 1, 2, () => `new${++n}`);
    expect(next.circuits.map((c) => [c.id, c.order])).toEqual([
      ['c1', 1],
      ['new1', 2],
      ['new2', 3],
      ['c2', 4],
      ['c3', 5],
    ]);
    expect(next.circuit_tests.map((t) => t.circuitId)).toEqual(['c1', 'new1', 'new2', 'c2', 'c3']);
    expect(next.circuits[1]).toMatchObject({boardId: 'b1', description: ''});
  });

  it.each([
    {dragged: [0], target: 3, order: [1, 2, 0], selected: [2]},
    {dragged: [2, 0], target: 2, order: [1, 0, 2], selected: [1, 2]},
    {dragged: [3, 4], target: 0, order: [3, 4, 0, 1, 2], selected: [0, 1], rows: 5},
    {dragged: [1], target: 1, order: null, selected: null},
    {dragged: [1], target: 9, order: null, selected: null},
  ])('drag $dragged before $target', ({dragged, target, order, selected, rows = 3}) => {
    const plan = planDraggedMove(rows, dragged, target);
    if (order === null) expect(plan).toBeNull();
    else expect(plan).toEqual({order, selectedRows: selected});
  });
});

describe('automatic maximum Zs', () => {
  it('fills only empty cells that can be calculated, on every board', () => {
    const first = board([
      {opd_bsEn: '60898', opd_type: 'B', opd_ratingA: '32', maxDisconnectionTimeSecs: '0.4'},
      {opd_maxZsOhms: '9.99', opd_bsEn: '60898', opd_type: 'B', opd_ratingA: '6'},
      {},
    ]);
    const second = {...board([{rcd_operatingCurrentMa: '30'}]), id: 'b2'};
    const tn = autoFillMaxZs([first, second], 'TN');
    expect(tn.filled).toBe(1);
    expect(tn.boards[0]!.circuits.map((c) => c.opd_maxZsOhms ?? null)).toEqual(['1.37', '9.99', null]);
    expect(tn.boards[1]).toBe(second);
    const tt = autoFillMaxZs([first, second], 'TT');
    expect(tt.boards[1]!.circuits[0]!.opd_maxZsOhms).toBe('1667');
    expect(autoFillMaxZsMessage(1, 'TN')).toBe('Auto-filled Max Zs for 1 circuit based on TN-C-S/TN-S earthing system');
    expect(autoFillMaxZsMessage(3, 'TT')).toBe('Auto-filled Max Zs for 3 circuits based on TT earthing system');
  });
});

describe('row cache', () => {
  it('keeps the row object of an untouched circuit and rebuilds an edited one', () => {
    const rowsOf = createRowCache();
    const b = board();
    const before = rowsOf(b, [b]);
    const edited = applyCellChanges(b, before, [typed('comments', 'Loose', 2)], 'TN');
    const after = rowsOf(edited, [edited]);
    expect(after[0]).toBe(before[0]);
    expect(after[2]).not.toBe(before[2]);
    expect(after[2]?.comments).toBe('Loose');
  });
});
