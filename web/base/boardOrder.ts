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
    (op) => op.table === 'distribution_boards' && (op.operation === 'insert' || op.operation === 'upsert') &&
      (op.base === undefined || op.base === null) && typeof op.data.id === 'string' &&
      countByKey.get(keyOf(op)) === 1,
  );
  if (boards.length === 0) return ops;
  for (const board of boards) {
    const boardIndex = ops.indexOf(board);
    const boardId = board.data.id;
    const circuitIndex = ops.findIndex(
      (op) => op.table === 'report_circuits' && op.operation !== 'delete' &&
        (op.data.boardId === boardId || op.data.feedsBoardId === boardId),
    );
    if (circuitIndex < 0 || circuitIndex > boardIndex) continue;
    const parentId = board.data.reportId ?? board.data.eicReportId;
    const parentBetween = parentId !== undefined && ops.some(
      (op, i) => i > circuitIndex && i < boardIndex && reportTables.has(op.table) && op.data.id === parentId,
    );
    if (parentBetween) continue;
    ops.splice(boardIndex, 1);
    ops.splice(circuitIndex, 0, board);
  }
  return ops;
}
