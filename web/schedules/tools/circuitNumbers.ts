import {normalizePhaseRefs, parsePhaseCircuitRef} from '../circuitRefs.ts';
import type {CircuitTestRecord, ReportBoard, ReportCircuit} from '../../data/boardRecords.ts';
import {retargetSupplyFrom} from './boardLinks.ts';

// Sorting and rewriting the No column: 3/L1 3/L2 3/L3 before 3/TP, 10 after
// 9, 3A after 3, unnumbered rows last in the order they stood.

export interface CircuitSortKey {
  hasNumber: boolean;
  way: number;
  phase: number;
  suffix: string;
  originalIndex: number;
}

const NONE = Number.MAX_SAFE_INTEGER;

export function circuitSortKey(circuitNumber: unknown, index: number): CircuitSortKey {
  const ref = parsePhaseCircuitRef(circuitNumber);
  if (ref) return {hasNumber: true, way: ref.way, phase: ref.phase, suffix: '', originalIndex: index};
  const text = typeof circuitNumber === 'string' ? circuitNumber : typeof circuitNumber === 'number' ? String(circuitNumber) : '';
  const phaseMatch = /(?:^|[^a-z0-9])l\s*([1-3])(?![0-9])/i.exec(text);
  const phase = phaseMatch ? Number(phaseMatch[1]) : null;
  const numbers = text.match(/\d+(?:\.\d+)?/g)?.map(Number) ?? [];
  if (numbers.length === 0) return {hasNumber: false, way: NONE, phase: NONE, suffix: text.toLowerCase(), originalIndex: index};
  // With a phase the first number is usually the phase's own digit (L1-3A).
  const way = phase !== null && numbers.length >= 2 ? numbers[1]! : numbers[0]!;
  return {hasNumber: true, way, phase: phase ?? NONE, suffix: text.trim().toLowerCase(), originalIndex: index};
}

export function compareCircuitSortKeys(a: CircuitSortKey, b: CircuitSortKey): number {
  if (a.hasNumber !== b.hasNumber) return a.hasNumber ? -1 : 1;
  if (!a.hasNumber) return a.originalIndex - b.originalIndex;
  return a.way - b.way || a.phase - b.phase || a.suffix.localeCompare(b.suffix) || a.originalIndex - b.originalIndex;
}

export function sortCircuitsByNumber(
  circuits: readonly ReportCircuit[],
  tests: readonly CircuitTestRecord[],
): {circuits: ReportCircuit[]; circuitTests: CircuitTestRecord[]; changed: boolean; numberedCount: number} {
  const keys = circuits.map((c, i) => circuitSortKey(c.circuitNumber, i));
  const sorted = [...keys].sort(compareCircuitSortKeys);
  const next = sorted.map((key, i) => {
    const circuit = circuits[key.originalIndex]!;
    return circuit.order === i + 1 ? circuit : {...circuit, order: i + 1};
  });
  const circuitTests = sorted.flatMap((key) => {
    const circuit = circuits[key.originalIndex]!;
    const test = tests.find((t) => t.circuitId === circuit.id) ?? tests[key.originalIndex];
    return test ? [test] : [];
  });
  return {circuits: next, circuitTests, changed: sorted.some((key, i) => key.originalIndex !== i), numberedCount: keys.filter((k) => k.hasNumber).length};
}

/** Rewrites L<phase>-<way> numbers as <way>/L<phase>; fed boards follow. Null boards when nothing changes or a reference repeats. */
export function convertBoardToPhaseRefs(boards: readonly ReportBoard[], boardId: string): {boards: ReportBoard[] | null; duplicate: string | null} {
  const board = boards.find((b) => b.id === boardId);
  if (!board || board.circuits.length === 0 || board.phaseConfiguration === '1') return {boards: null, duplicate: null};
  const {changes, duplicate} = normalizePhaseRefs(board.circuits.map((c) => c.circuitNumber));
  if (duplicate || changes.length === 0) return {boards: null, duplicate};
  const byRow = new Map(changes.map((c) => [c.row, c.value]));
  let next = boards.map((b) => {
    if (b.id === boardId) return b;
    let fed = b;
    for (const [row, value] of byRow) fed = retargetSupplyFrom(fed, board.designation, board.circuits[row]!, value);
    return fed;
  });
  next = next.map((b) => (b.id === boardId ? {...b, circuits: b.circuits.map((c, i) => (byRow.has(i) ? {...c, circuitNumber: byRow.get(i)!} : c))} : b));
  return {boards: next, duplicate: null};
}
