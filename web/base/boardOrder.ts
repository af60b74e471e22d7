// Board ordering for a batch of row writes: pure, and shared by the planner,
// the write journal and the server's batch apply, so it imports nothing of ours.
import type {PlainObject} from './merge.ts';

/** The part of a row write the ordering reads. */
export interface OrderedOperation {
  table: string;
  operation: string;
  data: PlainObject;
  base?: PlainObject | null | undefined;
}

const keyOf = (op: OrderedOperation) => `${op.table}:${String(op.data.id)}`;

/**
 * Moves each new board in front of the first circuit that names it, so that a
 * circuit never arrives before its board; a board stays behind its own report
 * row (a row of one of `reportTables`) when that row lies in between.
 */
export function orderBoardsBeforeCircuits<T extends OrderedOperation>(operations: readonly T[], reportTables: ReadonlySet<string>): T[] {
  const ops = [...operations];
  const countByKey = new Map<string, number>();
  for (const op of ops) {
    const key = keyOf(op);
    countByKey.set(key, (countByKey.get(key) ?? 0) + 1);
  }
  const boards = ops.filter(
    (op) =>
      op.table === 'distribution_boards' &&
      (op.operation === 'insert' || op.operation === 'upsert') &&
      (op.base === undefined || op.base === null) &&
      typeof op.data.id === 'string' &&
      countByKey.get(keyOf(op)) === 1,
  );
  if (boards.length === 0) return ops;
  // Only boards move, each in front of a circuit, so whether a board's first
  // circuit or its report row comes before it is the same in the batch as
  // given as after any other board moved: one pass over the batch decides
  // every board, and a second lays the batch out.
  const wanted = new Set<unknown>(boards.map((board) => board.data.id));
  const firstCircuit = new Map<unknown, number>();
  const reportRows = new Map<unknown, number[]>();
  const boardIndex = new Map<T, number>();
  ops.forEach((op, i) => {
    if (op.table === 'report_circuits' && op.operation !== 'delete') {
      for (const boardId of [op.data.boardId, op.data.feedsBoardId]) {
        if (wanted.has(boardId) && !firstCircuit.has(boardId)) firstCircuit.set(boardId, i);
      }
    }
    if (reportTables.has(op.table)) {
      const at = reportRows.get(op.data.id);
      if (at) at.push(i);
      else reportRows.set(op.data.id, [i]);
    }
    if (op.table === 'distribution_boards' && !boardIndex.has(op)) boardIndex.set(op, i);
  });
  // The boards that move, by the circuit they go in front of, in the batch's order.
  const before = new Map<number, T[]>();
  const moved = new Set<T>();
  for (const board of boards) {
    const at = boardIndex.get(board)!;
    const circuitIndex = firstCircuit.get(board.data.id);
    if (circuitIndex === undefined || circuitIndex > at) continue;
    const parentId = board.data.reportId ?? board.data.eicReportId;
    const parentBetween = parentId !== undefined && (reportRows.get(parentId) ?? []).some((i) => i > circuitIndex && i < at && ops[i]!.data.id === parentId);
    if (parentBetween) continue;
    const list = before.get(circuitIndex);
    if (list) list.push(board);
    else before.set(circuitIndex, [board]);
    moved.add(board);
  }
  if (moved.size === 0) return ops;
  const out: T[] = [];
  ops.forEach((op, i) => {
    const front = before.get(i);
    if (front) out.push(...front);
    if (!moved.has(op)) out.push(op);
  });
  return out;
}
