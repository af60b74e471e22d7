import type {CircuitTestRecord, ReportBoard, ReportCircuit} from '../data/boardRecords.ts';

// Boards as the report queries return them (each circuit with its related
// test record) turned into the records the forms hold. Saving them back is
// the save planner's (web/offline/rules/savePlanner.ts).

export type QueriedCircuit = ReportCircuit & {testResults?: CircuitTestRecord | null | readonly CircuitTestRecord[]};
export type QueriedBoard = Omit<ReportBoard, 'circuits' | 'circuit_tests'> & {circuits?: readonly QueriedCircuit[] | null};

function relatedTest(circuit: QueriedCircuit): CircuitTestRecord | undefined {
  const related = circuit.testResults;
  if (!related) return undefined;
  return Array.isArray(related) ? (related as CircuitTestRecord[])[0] : (related as CircuitTestRecord);
}

function orderOf(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : Number.MAX_SAFE_INTEGER;
}

/** Boards by order; circuits by order then id; circuit_tests from the test records that exist, in circuit order. */
export function toReportBoards(boards: readonly QueriedBoard[] | null | undefined): ReportBoard[] {
  return [...(boards ?? [])]
    .sort((a, b) => orderOf(a.order) - orderOf(b.order))
    .map((board) => {
      const queried = [...(board.circuits ?? [])].sort((a, b) => orderOf(a.order) - orderOf(b.order) || a.id.localeCompare(b.id));
      const circuits = queried.map(({testResults: _related, ...circuit}) => circuit as ReportCircuit);
      const circuitTests = queried.map(relatedTest).filter((t): t is CircuitTestRecord => t !== undefined);
      return {...board, circuits, circuit_tests: circuitTests} as ReportBoard;
    });
}
