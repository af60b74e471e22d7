// Circuit references as electricians write them: 3, 2/L1, L2-4 (older order),
// 5/TP. Letters match in any case and blanks around "/" and "-" are allowed.

const TP_REF = /^(\d+)\s*\/\s*tp$/i;
const PHASE_REF = /^(\d+)\s*\/\s*l([1-3])$/i;
const OLD_PHASE_REF = /^l([1-3])\s*-\s*(\d+)$/i;

/** Board positions: 72 at most, so 24 three-phase ways or 72 single-phase. */
export const MAX_BOARD_ROWS = 72;

function wayNumber(digits: string): number | null {
  const way = Number(digits);
  return Number.isSafeInteger(way) && way >= 1 ? way : null;
}

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '';
}

export function parseTpCircuitWay(circuitNumber: unknown): number | null {
  const match = TP_REF.exec(text(circuitNumber));
  return match ? wayNumber(match[1]!) : null;
}

export function isTpCircuitNumber(circuitNumber: unknown): boolean {
  return parseTpCircuitWay(circuitNumber) !== null;
}

/** Positions the circuits occupy: three for a triple-pole way, one for any other. */
export function countBoardWays(circuits: readonly {circuitNumber?: unknown}[] | null | undefined): number {
  let ways = 0;
  for (const circuit of circuits ?? []) ways += isTpCircuitNumber(circuit.circuitNumber) ? 3 : 1;
  return ways;
}

export interface PhaseCircuitRef {
  way: number;
  phase: 1 | 2 | 3;
}

export function parsePhaseCircuitRef(circuitNumber: unknown): PhaseCircuitRef | null {
  const value = text(circuitNumber);
  const modern = PHASE_REF.exec(value);
  if (modern) {
    const way = wayNumber(modern[1]!);
    return way === null ? null : {way, phase: Number(modern[2]) as 1 | 2 | 3};
  }
  const old = OLD_PHASE_REF.exec(value);
  if (old) {
    const way = wayNumber(old[2]!);
    return way === null ? null : {way, phase: Number(old[1]) as 1 | 2 | 3};
  }
  return null;
}

export function formatPhaseCircuitRef(way: number, phase: number): string {
  return `${way}/L${phase}`;
}

/** The canonical form of a reference written in the older L<phase>-<way> order; null for anything else. */
export function canonicalPhaseRef(circuitNumber: unknown): string | null {
  const match = OLD_PHASE_REF.exec(text(circuitNumber));
  if (!match) return null;
  const way = wayNumber(match[2]!);
  return way === null ? null : formatPhaseCircuitRef(way, Number(match[1]));
}

export function circuitNumberForRow(rowIndex: number, phaseConfiguration: unknown): string {
  if (phaseConfiguration === '3') return formatPhaseCircuitRef(Math.floor(rowIndex / 3) + 1, (rowIndex % 3) + 1);
  return String(rowIndex + 1);
}

export interface PhaseRefNormalization {
  changes: {row: number; value: string}[];
  duplicate: string | null;
}

export function normalizePhaseRefs(circuitNumbers: readonly unknown[]): PhaseRefNormalization {
  const changes: {row: number; value: string}[] = [];
  const seen = new Set<string>();
  let duplicate: string | null = null;
  circuitNumbers.forEach((value, row) => {
    const ref = parsePhaseCircuitRef(value);
    if (!ref) return;
    const key = formatPhaseCircuitRef(ref.way, ref.phase);
    if (seen.has(key)) duplicate ??= key;
    seen.add(key);
    const canonical = canonicalPhaseRef(value);
    if (canonical !== null) changes.push({row, value: canonical});
  });
  return {changes, duplicate};
}

export function maxWaysForPhase(phaseConfiguration: unknown): number {
  return phaseConfiguration === '3' ? MAX_BOARD_ROWS / 3 : MAX_BOARD_ROWS;
}

export function rowCountForWays(ways: number, phaseConfiguration: unknown): number {
  return Math.min(MAX_BOARD_ROWS, phaseConfiguration === '3' ? ways * 3 : ways);
}

/**
 * The key imports match circuits by: 5/L2 for both "L2-5" and "5/l2", 3/tp for
 * "3/TP", and otherwise the lower-case text without one leading l and without
 * hyphens, so L1, l1 and 1 meet.
 */
export function circuitRefKey(circuitNumber: unknown): string {
  const value = text(circuitNumber);
  if (!value) return '';
  const phase = parsePhaseCircuitRef(value);
  if (phase) return formatPhaseCircuitRef(phase.way, phase.phase);
  const tp = parseTpCircuitWay(value);
  if (tp !== null) return `${tp}/tp`;
  return value.toLowerCase().replace(/^l/, '').replace(/-/g, '');
}

/**
 * Fills `map` with key → row index for every numbered row. A phase reference
 * seen twice maps to -1 (ambiguous); any other repeat maps to its last row.
 */
export function indexRowsByCircuitRef(rows: readonly {circuitNumber?: unknown}[], map: Map<string, number> = new Map()): Map<string, number> {
  map.clear();
  rows.forEach((row, index) => {
    const key = circuitRefKey(row.circuitNumber);
    if (!key) return;
    map.set(key, map.has(key) && parsePhaseCircuitRef(row.circuitNumber) ? -1 : index);
  });
  return map;
}
