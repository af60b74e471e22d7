import {cloneJson} from '../base/merge.ts';
import type {CircuitTestRecord, ReportBoard, ReportCircuit} from '../data/boardRecords.ts';
import {createId} from '../base/createId.ts';
import {circuitNumberForRow, countBoardWays, isTpCircuitNumber, maxWaysForPhase, parsePhaseCircuitRef} from './circuitRefs.ts';

// Row moves, copies and generated layouts of a distribution board. Every
// result keeps the board invariants: circuit order runs 1..n, each circuit
// has one test row with its own id, and test rows follow circuit order.

/** The distinct whole-number indexes from 0 to rowCount - 1, ascending. */
export function validRowIndexes(indexOrList: number | readonly number[], rowCount: number): number[] {
  const list = typeof indexOrList === 'number' ? [indexOrList] : indexOrList;
  return [...new Set(list.filter((i) => Number.isInteger(i) && i >= 0 && i < rowCount))].sort((a, b) => a - b);
}

export function moveSelectedRows(rowCount: number, selected: number | readonly number[], direction: -1 | 1): {order: number[]; selectedRows: number[]} | null {
  const rows = validRowIndexes(selected, rowCount);
  if (rows.length === 0) return null;
  if (direction < 0 && rows[0] === 0) return null;
  if (direction > 0 && rows.at(-1) === rowCount - 1) return null;
  const order = Array.from({length: rowCount}, (_, i) => i);
  const walk = direction < 0 ? rows : [...rows].reverse();
  for (const index of walk) {
    const other = index + direction;
    [order[index], order[other]] = [order[other]!, order[index]!];
  }
  return {order, selectedRows: rows.map((i) => i + direction)};
}

/** order[k] is the old index of the circuit at new place k. */
export function reorderBoardCircuits(board: ReportBoard, order: readonly number[]): ReportBoard {
  const tests = new Map((board.circuit_tests ?? []).map((t) => [t.circuitId, t]));
  const circuits = order
    .map((oldIndex) => board.circuits[oldIndex])
    .filter((c): c is ReportCircuit => c !== undefined)
    .map((c, k) => ({...c, order: k + 1}));
  const circuitTests = circuits.map((c) => tests.get(c.id)).filter((t): t is CircuitTestRecord => t !== undefined);
  return {...board, circuits, circuit_tests: circuitTests};
}

/** Copies of the selected circuits, inserted together after the last selected row. */
export function duplicateCircuitRows(board: ReportBoard, rowIndexes: number | readonly number[], newId: () => string = createId): ReportBoard {
  const rows = validRowIndexes(rowIndexes, board.circuits.length);
  if (rows.length === 0) return board;
  const tests = new Map((board.circuit_tests ?? []).map((t) => [t.circuitId, t]));
  const copies: ReportCircuit[] = [];
  const copyTests: CircuitTestRecord[] = [];
  for (const index of rows) {
    const source = board.circuits[index]!;
    const id = newId();
    copies.push({...cloneJson(source), id});
    copyTests.push({...cloneJson(tests.get(source.id) ?? {id: source.id, circuitId: source.id}), id, circuitId: id});
  }
  const extended: ReportBoard = {
    ...board,
    circuits: [...board.circuits, ...copies],
    circuit_tests: [...(board.circuit_tests ?? []), ...copyTests],
  };
  const n = board.circuits.length;
  const last = rows.at(-1)!;
  const order = [...Array.from({length: last + 1}, (_, i) => i), ...copies.map((_, i) => n + i), ...Array.from({length: n - last - 1}, (_, i) => last + 1 + i)];
  return reorderBoardCircuits(extended, order);
}

export const insertCircuitRowCopies = duplicateCircuitRows;

type Phase = '1' | '3';

function boardPhase(board: ReportBoard): Phase | undefined {
  if (board.phaseConfiguration === '1' || board.phaseConfiguration === '3') return board.phaseConfiguration;
  const supply = board.dbSupplyDetails as {overcurrentProtectiveDevice?: {numberOfPhases?: unknown}} | null | undefined;
  const raw = supply?.overcurrentProtectiveDevice?.numberOfPhases;
  const n = typeof raw === 'string' ? raw.trim() : typeof raw === 'number' ? String(raw) : '';
  const threePhaseRefs = board.circuits.some((c) => parsePhaseCircuitRef(c.circuitNumber) !== null || isTpCircuitNumber(c.circuitNumber));
  if (threePhaseRefs) return n === '1' ? undefined : '3';
  return n === '1' || n === '3' ? n : undefined;
}

export function inferBoardLayout(board: ReportBoard): {phaseConfiguration?: Phase; numWays?: number} {
  const layout: {phaseConfiguration?: Phase; numWays?: number} = {};
  const phase = boardPhase(board);
  if (phase) layout.phaseConfiguration = phase;
  const ways = Math.max(board.numWays ?? 0, countBoardWays(board.circuits));
  if (ways > 0) layout.numWays = ways;
  return layout;
}

/** Starting values of the board layout editor. */
export function boardLayoutDefaults(board: ReportBoard): {phase: Phase; ways: number} {
  const phase = boardPhase(board) ?? '1';
  const positions = board.circuits.some((c) => isTpCircuitNumber(c.circuitNumber))
    ? Math.max(countBoardWays(board.circuits), board.numWays ?? 0)
    : board.circuits.length;
  let ways = phase === '3' ? Math.ceil(positions / 3) : positions;
  if (positions === 0) ways = 12;
  return {phase, ways: Math.min(ways, maxWaysForPhase(phase))};
}

export const BOARD_NO_LONGER_AVAILABLE = 'The distribution board is no longer available.';

/** A fresh layout of rowCount empty circuits; the previous circuits are listed for deletion. */
export function generateBoardLayout(
  boards: readonly ReportBoard[],
  boardId: string,
  rowCount: number,
  phaseConfiguration: Phase,
  newId: () => string = createId,
): {boards: ReportBoard[]; deletedCircuitIds: string[]} {
  const board = boards.find((b) => b.id === boardId);
  if (!board) throw new Error(BOARD_NO_LONGER_AVAILABLE);
  const circuits: ReportCircuit[] = [];
  const tests: CircuitTestRecord[] = [];
  for (let k = 0; k < rowCount; k++) {
    const id = newId();
    circuits.push({id, boardId, description: '', testComplete: false, order: k + 1, circuitNumber: circuitNumberForRow(k, phaseConfiguration)});
    tests.push({id, circuitId: id});
  }
  const next = {...board, phaseConfiguration, numWays: rowCount, circuits, circuit_tests: tests};
  return {
    boards: boards.map((b) => (b.id === boardId ? next : b)),
    deletedCircuitIds: board.circuits.map((c) => c.id),
  };
}

const COPY_SUFFIX = /\s+copy(?:\s*\(\d+\))?$/i;

export function boardCopyDesignation(designation: string | null | undefined, boards: readonly Pick<ReportBoard, 'designation'>[]): string {
  const trimmed = (designation ?? '').trim() || 'Distribution board';
  const base = trimmed.replace(COPY_SUFFIX, '').trim() || trimmed;
  const taken = new Set(boards.map((b) => (b.designation ?? '').trim().toLowerCase()));
  for (let n = 1; ; n++) {
    const candidate = n === 1 ? `${base} copy` : `${base} copy (${n})`;
    if (!taken.has(candidate.toLowerCase())) return candidate;
  }
}

export function duplicateBoardRecord(board: ReportBoard, boards: readonly ReportBoard[], newId: () => string = createId): ReportBoard {
  const source = cloneJson(board);
  const boardId = newId();
  const ids = new Map<string, string>();
  const circuits = source.circuits.map((c) => {
    const id = newId();
    ids.set(c.id, id);
    return {...c, id, boardId};
  });
  const circuitTests = (source.circuit_tests ?? []).flatMap((t) => {
    const id = ids.get(t.circuitId);
    return id ? [{...t, id, circuitId: id}] : [];
  });
  const copy: ReportBoard = {...source, id: boardId, circuits, circuit_tests: circuitTests};
  const highest = Math.max(0, ...boards.map((b) => (typeof b.order === 'number' && Number.isFinite(b.order) ? b.order : 0)));
  return {
    ...copy,
    ...inferBoardLayout(copy),
    designation: boardCopyDesignation(board.designation, boards),
    order: highest + 1,
  };
}

export const copyBoardWithCircuits = duplicateBoardRecord;
