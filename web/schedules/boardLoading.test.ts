import {describe, expect, it} from 'vitest';
import {toReportBoards} from './boardLoading.ts';

describe('board loading', () => {
  it('orders boards and circuits and lifts the related test records out', () => {
    const boards = toReportBoards([
      {id: 'b2', order: 2, circuits: []},
      {
        id: 'b1',
        order: 1,
        circuits: [
          {id: 'c2', boardId: 'b1', description: '', order: 1, testResults: {id: 'c2', circuitId: 'c2', cont_R1R2: '0.2'}},
          {id: 'c1', boardId: 'b1', description: '', order: 1, testResults: null},
          {id: 'c0', boardId: 'b1', description: '', order: 3, testResults: [{id: 'c0', circuitId: 'c0'}]},
        ],
      },
    ]);
    expect(boards.map((b) => b.id)).toEqual(['b1', 'b2']);
    expect(boards[0]!.circuits.map((c) => c.id)).toEqual(['c1', 'c2', 'c0']);
    expect(boards[0]!.circuits[0]).not.toHaveProperty('testResults');
    expect(boards[0]!.circuit_tests.map((t) => t.id)).toEqual(['c2', 'c0']);
    expect(toReportBoards(null)).toEqual([]);
  });
});
