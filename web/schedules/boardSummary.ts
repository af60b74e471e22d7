import {inferBoardLayout} from './boardLayouts.ts';
import type {ReportBoard} from '../data/boardRecords.ts';
import {getCircuitCompletion, isCircuitTestComplete} from './circuitCompletion.ts';

// Board-level figures shown around the circuit grid: the fault current at a
// board from its impedance, the plausibility of a typed Zdb, and how far each
// board is tested.

/** The leading number of a text ("230V" → 230), a finite number as it is, else null. */
export function leadingNumber(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string') return null;
  const n = Number.parseFloat(value.trim());
  return Number.isFinite(n) ? n : null;
}

/** Rounds a positive value to 2 decimals, half away from zero, without binary drift (1.005 → 1.01). */
function round2(value: number): number {
  return Number(`${Math.round(Number(`${value}e2`))}e-2`);
}

/** Prospective fault current in kA at a board: voltage ÷ Zdb ÷ 1000, to 2 decimals. */
export function calculateIpf(zdb: unknown, voltage: unknown = 230): number | null {
  const z = leadingNumber(zdb);
  const v = leadingNumber(voltage);
  if (z === null || v === null || z <= 0 || v <= 0) return null;
  return round2(v / z / 1000);
}

/** A warning for an implausible board impedance, or null when it looks right. */
export function validateZdb(value: unknown): string | null {
  const z = leadingNumber(value);
  if (z === null) return 'Invalid impedance value';
  if (z <= 0) return 'Impedance must be greater than 0';
  if (z > 10) return 'Impedance seems unusually high (>10Ω)';
  if (z < 0.01) return 'Impedance seems unusually low (<0.01Ω)';
  return null;
}

export interface BoardSummary {
  isComplete: boolean;
  completedCount: number;
  testableCount: number;
  totalCount: number;
  board: ReportBoard;
  boardName: string;
  /** 0 to 100. */
  percentage: number;
  ways: number;
  phaseLabel: string;
  statusLabel: string;
}

export function completionPercentage(completed: number, testable: number): number {
  return testable > 0 ? Math.round((completed / testable) * 100) : 0;
}

export function summarizeBoard(board: ReportBoard, index: number): BoardSummary {
  const tests = new Map((board.circuit_tests ?? []).map((t) => [t.circuitId, t]));
  const rows = board.circuits.map((circuit) => {
    const test = tests.get(circuit.id);
    const row = {
      description: circuit.description ?? '',
      feedsBoardId: circuit.feedsBoardId ?? null,
      cont_R1R2: test?.cont_R1R2 ?? null,
      cont_R2_end_to_end: test?.cont_R2_end_to_end ?? null,
      maxZsMeasuredOhms: test?.maxZsMeasuredOhms ?? null,
    };
    const stored = circuit.testComplete;
    return {...row, testComplete: stored === null || stored === undefined ? isCircuitTestComplete(row) : stored};
  });
  const completion = getCircuitCompletion(rows);
  const layout = inferBoardLayout(board);
  const numWays = layout.numWays ?? 0;
  const ways = layout.phaseConfiguration === '3' ? Math.ceil(numWays / 3) : numWays;
  const phaseLabel = layout.phaseConfiguration === '3' ? 'Three phase' : layout.phaseConfiguration === '1' ? 'Single phase' : 'Phase unconfirmed';
  let statusLabel = 'Not started';
  if (completion.isComplete) statusLabel = 'Ready';
  else if (completion.testableCount === 0 && board.circuits.length > 0) statusLabel = 'No tests required';
  else if (completion.completedCount > 0) statusLabel = 'In progress';
  return {
    ...completion,
    board,
    boardName: board.designation?.trim() || `Board ${index + 1}`,
    percentage: completionPercentage(completion.completedCount, completion.testableCount),
    ways,
    phaseLabel,
    statusLabel,
  };
}

/** The board fed by the origin rather than by another board: its supply-from is blank. */
export function isMainBoard(board: ReportBoard): boolean {
  const supply = board.dbSupplyDetails as {supplyFrom?: unknown} | null | undefined;
  const from = supply?.supplyFrom;
  return typeof from !== 'string' || from.trim() === '';
}

export const BOARD_SETUP_GONE = 'The selected board is no longer available.';
export const BOARD_PHASE_CHANGED = 'The board phase changed.';

/**
 * An updater for updateReport that sets a board's phase and way count before
 * a board photo is read. A board whose circuits already say it has another
 * phase is left alone: the photo would be read against the wrong layout.
 */
export function applyBoardPhaseSetup(
  boardId: string,
  phase: '1' | '3',
  ways: number | null,
): (report: {boards: readonly ReportBoard[]}) => {boards: ReportBoard[]} {
  return (report) => {
    const board = report.boards.find((b) => b.id === boardId);
    if (!board) throw new Error(BOARD_SETUP_GONE);
    const layout = inferBoardLayout(board);
    if (layout.phaseConfiguration && layout.phaseConfiguration !== phase) throw new Error(BOARD_PHASE_CHANGED);
    const inferred = layout.numWays ?? 0;
    const numWays = inferred > 0 ? inferred : ways && ways > 0 ? ways : null;
    return {boards: report.boards.map((b) => (b.id === boardId ? {...b, phaseConfiguration: phase, numWays} : b))};
  };
}
