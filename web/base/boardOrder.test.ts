import {describe, expect, it} from 'vitest';
import {orderBoardsBeforeCircuits, type OrderedOperation} from './boardOrder.ts';

const REPORT_TABLES = new Set(['eicr_reports']);

describe('orderBoardsBeforeCircuits', () => {
  const circuit = (id: string, boardId: string): OrderedOperation => ({
    table: 'report_circuits',
    operation: 'upsert',
    base: null,
    data: {id, boardId, description: ''},
  });
  const board = (id: string, reportId = 'r1'): OrderedOperation => ({table: 'distribution_boards', operation: 'upsert', base: null, data: {id, reportId}});
  const report: OrderedOperation = {table: 'eicr_reports', operation: 'upsert', base: null, data: {id: 'r1'}};
  const ids = (ops: OrderedOperation[]) => ops.map((o) => o.data.id);

  it.each([
    ['moves a new board in front of the first circuit naming it', [circuit('c1', 'b1'), circuit('c2', 'b1'), board('b1')], ['b1', 'c1', 'c2']],
    ['also for a circuit that feeds it', [{...circuit('c1', 'b0'), data: {id: 'c1', boardId: 'b0', feedsBoardId: 'b1'}}, board('b1')], ['b1', 'c1']],
    [
      'keeps two boards that one circuit names in their order',
      [{...circuit('c1', 'b2'), data: {id: 'c1', boardId: 'b2', feedsBoardId: 'b1'}}, board('b1'), board('b2')],
      ['b1', 'b2', 'c1'],
    ],
    ['leaves a board that already comes first', [board('b1'), circuit('c1', 'b1')], ['b1', 'c1']],
    ['keeps the board behind its report row when that lies between', [circuit('c1', 'b1'), report, board('b1')], ['c1', 'r1', 'b1']],
  ])('%s', (_name, input, want) => expect(ids(orderBoardsBeforeCircuits(input, REPORT_TABLES))).toEqual(want));

  it('leaves a board that has a second operation on the same row', () => {
    const ops = [circuit('c1', 'b1'), board('b1'), {...board('b1'), operation: 'update', base: {id: 'b1'}}];
    expect(ids(orderBoardsBeforeCircuits(ops, REPORT_TABLES))).toEqual(['c1', 'b1', 'b1']);
  });

  // The ordering as first written: each board found and moved one at a time
  // in the batch as it stands. The one-pass ordering must give the same batch.
  function oneAtATime(operations: readonly OrderedOperation[]): OrderedOperation[] {
    const ops = [...operations];
    const key = (op: OrderedOperation) => `${op.table}:${String(op.data.id)}`;
    const boards = ops.filter(
      (op) =>
        op.table === 'distribution_boards' &&
        (op.operation === 'insert' || op.operation === 'upsert') &&
        (op.base === undefined || op.base === null) &&
        typeof op.data.id === 'string' &&
        ops.filter((o) => key(o) === key(op)).length === 1,
    );
    for (const b of boards) {
      const boardIndex = ops.indexOf(b);
      const circuitIndex = ops.findIndex(
        (op) => op.table === 'report_circuits' && op.operation !== 'delete' && (op.data.boardId === b.data.id || op.data.feedsBoardId === b.data.id),
      );
      if (circuitIndex < 0 || circuitIndex > boardIndex) continue;
      const parentId = b.data.reportId ?? b.data.eicReportId;
      if (parentId !== undefined && ops.some((op, i) => i > circuitIndex && i < boardIndex && REPORT_TABLES.has(op.table) && op.data.id === parentId)) continue;
      ops.splice(boardIndex, 1);
      ops.splice(circuitIndex, 0, b);
    }
    return ops;
  }

  it('orders random batches as moving one board at a time would', () => {
    let seed = 7;
    const pick = <T>(list: readonly T[]): T => {
      seed ^= seed << 13;
      seed ^= seed >>> 17;
      seed ^= seed << 5;
      return list[(seed >>> 0) % list.length]!;
    };
    for (let round = 0; round < 1000; round++) {
      const ops: OrderedOperation[] = [];
      const length = 1 + (round % 25);
      for (let i = 0; i < length; i++) {
        const kind = pick(['board', 'board', 'circuit', 'circuit', 'circuit', 'report', 'other']);
        const b = pick(['b1', 'b2', 'b3', 'b4', 'b5', 'b6', 'b7', 'b8']);
        if (kind === 'board')
          ops.push({...board(b, pick(['r1', 'r2'])), operation: pick(['upsert', 'insert', 'update']), base: pick([null, undefined, {id: b}])});
        else if (kind === 'circuit')
          ops.push({
            ...circuit(`c${i}`, b),
            operation: pick(['upsert', 'delete']),
            data: {id: `c${i}`, boardId: b, feedsBoardId: pick([undefined, 'b1', 'b3', 'b5', 'b7'])},
          });
        else if (kind === 'report') ops.push({...report, data: {id: pick(['r1', 'r2'])}});
        else ops.push({table: 'report_observations', operation: 'upsert', data: {id: `o${i}`, reportId: 'r1'}});
      }
      expect(orderBoardsBeforeCircuits(ops, REPORT_TABLES)).toEqual(oneAtATime(ops));
    }
  });
});
