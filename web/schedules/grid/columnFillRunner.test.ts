import {describe, expect, it, vi} from 'vitest';
import {boardFillRows, runFillPlan} from './columnFillRunner.ts';
import type {GridRow} from './types.ts';

function fakeGrid(rows: GridRow[]) {
  const writes: {changes: [number, string, unknown][]; source?: string}[] = [];
  let batches = 0;
  return {
    writes,
    batches: () => batches,
    countRows: () => rows.length,
    getSourceDataAtRow: (row: number) => rows[row],
    batch: <T>(fn: () => T) => {
      batches++;
      return fn();
    },
    setDataAtRowProp: ((changes: [number, string, unknown][], source?: string) => {
      writes.push({changes, source});
    }) as never,
  };
}

describe('column fill on the grid', () => {
  it('takes only rows of the board, up to its circuit count', () => {
    const grid = fakeGrid([{id: 'a'}, {id: 'preview'}, {id: 'b'}, {id: 'c'}]);
    expect(boardFillRows(grid, ['a', 'b', 'c']).map((row) => row.index)).toEqual([0, 2]);
  });

  it('writes one columnFill batch and one toast with its description', () => {
    const grid = fakeGrid([{id: 'a'}]);
    const notify = {success: vi.fn(), error: vi.fn(), info: vi.fn()};
    runFillPlan(grid, {changes: [[0, 'wiringType', 'C']], notice: {kind: 'success', title: 'Filled 1 row', description: 'Wiring Type set to "C"'}}, notify);
    expect(grid.writes).toEqual([{changes: [[0, 'wiringType', 'C']], source: 'columnFill'}]);
    expect(grid.batches()).toBe(1);
    expect(notify.success).toHaveBeenCalledWith('Filled 1 row', {description: 'Wiring Type set to "C"'});
    runFillPlan(grid, {changes: [], notice: {kind: 'error', title: 'Nothing to clear'}}, notify);
    expect(grid.writes).toHaveLength(1);
    expect(notify.error).toHaveBeenCalledWith('Nothing to clear', undefined);
  });
});
