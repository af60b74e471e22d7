import {describe, expect, it} from 'vitest';
import {orderBoardsBeforeCircuits, type OrderedOperation} from './boardOrder.ts';

const REPORT_TABLES = new Set(['eicr_reports']);

describe('orderBoardsBeforeCircuits', () => {
  const circuit = (id: string, boardId: string): OrderedOperation => ({table: 'report_circuits', operation: 'upsert', base: null, data: {id, boardId, description: ''}});
  const board = (id: string, reportId = 'r1'): OrderedOperation => ({table: 'distribution_boards', operation: 'upsert', base: null, data: {id, reportId}});
  const report: OrderedOperation = {table: 'eicr_reports', operation: 'upsert', base: null, data: {id: 'r1'}};
  const ids = (ops: OrderedOperation[]) => ops.map((o) => o.data.id);

  it.each([
    ['moves a new board in front of the first circuit naming it', [circuit('c1', 'b1'), circuit('c2', 'b1'), board('b1')], ['b1', 'c1', 'c2']],
    ['also for a circuit that feeds it', [{...circuit('c1', 'b0'), data: {id: 'c1', boardId: 'b0', feedsBoardId: 'b1'}}, board('b1')], ['b1', 'c1']],
    ['leaves a board that already comes first', [board('b1'), circuit('c1', 'b1')], ['b1', 'c1']],
    ['keeps the board behind its report row when that lies between', [circuit('c1', 'b1'), report, board('b1')], ['c1', 'r1', 'b1']],
  ])('%s', (_name, input, want) => expect(ids(orderBoardsBeforeCircuits(input, REPORT_TABLES))).toEqual(want));

  it('leaves a board that has a second operation on the same row', () => {
    const ops = [circuit('c1', 'b1'), board('b1'), {...board('b1'), operation: 'update', base: {id: 'b1'}}];
    expect(ids(orderBoardsBeforeCircuits(ops, REPORT_TABLES))).toEqual(['c1', 'b1', 'b1']);
  });
});
