import {validRowIndexes} from '../boardLayouts.ts';
import type {ReportBoard} from '../../data/boardRecords.ts';

/**
 * Removes circuits from one board by a start index and count, or by a list of
 * row indexes (count must still be positive). The remaining circuits are
 * renumbered 1..n and every test record of a removed circuit goes with it;
 * the removed circuit ids are returned so the caller can delete their rows.
 */
export function deleteCircuitRows(
  boards: readonly ReportBoard[],
  boardId: string,
  startOrIndexes: number | readonly number[],
  count: number,
): {boards: ReportBoard[]; deletedCircuitIds: string[]} {
  const unchanged = () => ({boards: [...boards], deletedCircuitIds: []});
  if (!(count > 0)) return unchanged();
  if (typeof startOrIndexes === 'number' && startOrIndexes < 0) return unchanged();
  const board = boards.find((b) => b.id === boardId);
  if (!board) return unchanged();
  const requested = typeof startOrIndexes === 'number' ? Array.from({length: count}, (_, i) => startOrIndexes + i) : startOrIndexes;
  const rows = validRowIndexes(requested, board.circuits.length);
  const ids = new Set(rows.map((i) => board.circuits[i]!.id).filter((id) => typeof id === 'string' && id !== ''));
  if (ids.size === 0) return unchanged();
  const removed = new Set(rows);
  const circuits = board.circuits.filter((_, i) => !removed.has(i)).map((c, k) => ({...c, order: k + 1}));
  const circuitTests = (board.circuit_tests ?? []).filter((t) => !ids.has(t.id) && !ids.has(t.circuitId));
  return {
    boards: boards.map((b) => (b.id === boardId ? {...b, circuits, circuit_tests: circuitTests} : b)),
    deletedCircuitIds: [...ids],
  };
}
