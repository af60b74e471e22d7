// When a circuit counts as tested and when a whole board is complete.

/** Descriptions that mark a spare way; each matches the whole trimmed description, in any case. */
export const SPARE_WAY_PATTERNS: readonly RegExp[] = [
  /^blank$/i,
  /^spare$/i,
  /^spare\s*way$/i,
  /^unused$/i,
  /^empty$/i,
  /^n\/?a$/i,
  /^-+$/,
  /^not\s*used$/i,
  /^not\s*in\s*use$/i,
];

function trimmed(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

export function isSpareWayDescription(description: unknown): boolean {
  const text = trimmed(description);
  return SPARE_WAY_PATTERNS.some((pattern) => pattern.test(text));
}

export interface CompletionInput {
  description?: string | null;
  feedsBoardId?: string | null;
  cont_R1R2?: string | null;
  cont_R2_end_to_end?: string | null;
  maxZsMeasuredOhms?: string | null;
}

/** The automatic verdict: a spare, a board feed, or a continuity reading with a measured Zs ("LIM" counts). */
export function isCircuitTestComplete(row: CompletionInput): boolean {
  if (isSpareWayDescription(row.description)) return true;
  if (row.feedsBoardId) return true;
  const continuity = trimmed(row.cont_R1R2) !== '' || trimmed(row.cont_R2_end_to_end) !== '';
  return continuity && trimmed(row.maxZsMeasuredOhms) !== '';
}

export function isTestableCircuit(circuit: {description?: string | null; feedsBoardId?: string | null}): boolean {
  return trimmed(circuit.description) !== '' && !isSpareWayDescription(circuit.description) && !circuit.feedsBoardId;
}

export interface CircuitCompletion {
  isComplete: boolean;
  completedCount: number;
  testableCount: number;
  totalCount: number;
}

export function getCircuitCompletion(
  rows: readonly {description?: string | null; feedsBoardId?: string | null; testComplete?: boolean | null}[],
): CircuitCompletion {
  let testableCount = 0;
  let completedCount = 0;
  for (const row of rows) {
    if (!isTestableCircuit(row)) continue;
    testableCount++;
    if (row.testComplete === true) completedCount++;
  }
  return {isComplete: testableCount > 0 && completedCount === testableCount, completedCount, testableCount, totalCount: rows.length};
}
