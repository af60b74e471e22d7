import {countBoardWays, formatPhaseCircuitRef, parsePhaseCircuitRef, parseTpCircuitWay} from '../circuitRefs.ts';
import {cloneJson, isDeepEqual} from '../../base/merge.ts';
import type {CircuitTestRecord, ReportBoard, ReportCircuit} from '../../data/boardRecords.ts';

// A three-pole circuit is either three phase rows (3/L1, 3/L2, 3/L3) or one
// TP row (3/TP). Converting between them must never invent or lose a
// reading: a combine keeps the worst of each kind and refuses anything that
// cannot be compared; a split copies everything to each phase.

/** Combined as the highest reading. */
export const TP_MAX_FIELDS = ['maxZsMeasuredOhms', 'cont_R1R2', 'cont_R2_end_to_end', 'rcd_operatingTimeMs'] as const;
/** Combined as the lowest reading. */
export const TP_MIN_FIELDS = ['ins_L_L_MOhms', 'ins_L_E_MOhms'] as const;
/** Pass or fail checks: any fail wins. */
export const TP_FLAG_FIELDS = ['polarityOk', 'rcd_testButtonOk', 'afdd_testButtonOk'] as const;
/** Nested result records of older reports. */
export const LEGACY_RESULT_FIELDS = ['continuityResults', 'insulationResistanceResults', 'rcdTestResults', 'afddTestResults'] as const;

export const TP_SUMMARY_LABELS: Readonly<Record<string, string>> = {
  maxZsMeasuredOhms: 'Measured Zs (Ω)',
  cont_R1R2: 'R1+R2 (Ω)',
  cont_R2_end_to_end: 'R2 (Ω)',
  rcd_operatingTimeMs: 'RCD time (ms)',
  ins_L_L_MOhms: 'Insulation L–L (MΩ)',
  ins_L_E_MOhms: 'Insulation L–E (MΩ)',
  polarityOk: 'Polarity',
  rcd_testButtonOk: 'RCD test button',
  afdd_testButtonOk: 'AFDD test button',
};

export interface SummarizedField {
  field: string;
  value: string;
}

export type ThreePoleConversionPlan =
  | {error: string}
  | {
      error?: undefined;
      action: 'combine' | 'split';
      label: string;
      members: ReportCircuit[];
      sourceTests: CircuitTestRecord[];
      summarized: SummarizedField[];
      deletedCircuitIds: string[];
      createdCircuitIds: string[];
      firstPhase: ReportCircuit | null;
      board: ReportBoard;
    };

type Record_ = Readonly<Record<string, unknown>>;

export function normalizeComparable(value: unknown): unknown {
  if (value === undefined || value === null) return null;
  if (typeof value === 'string') {
    const trimmed = value.trim();
    return trimmed === '' ? null : trimmed;
  }
  return value;
}

/** The first key, in the order met, whose normalised values are not all equal to the first record's. */
export function findDifferingField(records: readonly Record_[], ignoredKeys: ReadonlySet<string>): string | null {
  if (records.length === 0) return null;
  const keys: string[] = [];
  const seen = new Set<string>();
  for (const record of records) {
    for (const key of Object.keys(record)) {
      if (!seen.has(key)) {
        seen.add(key);
        keys.push(key);
      }
    }
  }
  const [first, ...rest] = records;
  for (const key of keys) {
    if (ignoredKeys.has(key)) continue;
    const expected = normalizeComparable(first![key]);
    if (rest.some((record) => !isDeepEqual(normalizeComparable(record[key]), expected))) return key;
  }
  return null;
}

const PLAIN_NUMBER = /^(?:\d+(?:\.\d+)?|\.\d+)$/;

/** A number only for plain decimal text: ">200", "LIM", blanks and "1e3" are not readings that compare. */
export function parsePlainNumber(text: unknown): number | null {
  if (typeof text === 'number') return Number.isFinite(text) ? text : null;
  if (typeof text !== 'string') return null;
  const trimmed = text.trim();
  return PLAIN_NUMBER.test(trimmed) ? Number(trimmed) : null;
}

function hasValue(value: unknown): boolean {
  return normalizeComparable(value) !== null;
}

/** The circuit carries an embedded result record that no stored test row holds yet. */
export function hasUnsyncedTestResults(circuit: ReportCircuit, circuitIdsWithTests: ReadonlySet<string>): boolean {
  const embedded = (circuit as {testResults?: unknown}).testResults;
  if (!embedded || typeof embedded !== 'object' || circuitIdsWithTests.has(circuit.id)) return false;
  return Object.entries(embedded as Record_).some(([key, value]) => key !== 'id' && key !== 'circuitId' && hasValue(value));
}

const MERGE_IGNORED = new Set<string>(['id', 'circuitId', ...TP_MAX_FIELDS, ...TP_MIN_FIELDS, ...TP_FLAG_FIELDS]);
const FLAG_TEXTS = new Set<unknown>([true, false, 'true', 'false']);

export function mergePhaseTestRecords(records: readonly CircuitTestRecord[]): {result: CircuitTestRecord; summarized: SummarizedField[]} | {error: string} {
  const rows = records as readonly Record_[];
  if (rows.length === 0) return {error: 'Way must have one L1, one L2 and one L3 row.'};
  if (findDifferingField(rows, MERGE_IGNORED) !== null) return {error: 'Test methods, voltages, remarks and other results must agree across the three phases.'};
  const usesR1R2 = rows.some((r) => hasValue(r.cont_R1R2));
  const usesR2 = rows.some((r) => hasValue(r.cont_R2_end_to_end));
  if (usesR1R2 && usesR2 && rows.some((a) => hasValue(a.cont_R1R2) && rows.some((b) => b !== a && hasValue(b.cont_R2_end_to_end)))) {
    return {error: 'The three phases must use the same continuity test method.'};
  }
  const legacy = rows.some((r) => LEGACY_RESULT_FIELDS.some((field) => hasValue(r[field])));
  const result: Record<string, unknown> = {...rows[0]};
  const summarized: SummarizedField[] = [];

  const pick = (field: string, highest: boolean): {error: string} | null => {
    const values = rows.map((r) => normalizeComparable(r[field]));
    if (values.every((v) => isDeepEqual(v, values[0]))) return null;
    const numbers = rows.map((r) => parsePlainNumber(r[field]));
    if (legacy || numbers.some((n) => n === null))
      return {error: 'Differing readings must all be numeric and comparable. Check blanks, limits and legacy test results.'};
    if ((TP_MIN_FIELDS as readonly string[]).includes(field) && !rows.every((r) => (parsePlainNumber(r.ins_testVoltageVDC) ?? 0) > 0)) {
      return {error: 'Enter the same numeric insulation test voltage for all three phases before combining their readings.'};
    }
    let best = 0;
    numbers.forEach((n, i) => {
      if (highest ? n! > numbers[best]! : n! < numbers[best]!) best = i;
    });
    const text = String(rows[best]![field]).trim();
    result[field] = rows[best]![field];
    summarized.push({field, value: text});
    return null;
  };
  for (const field of TP_MAX_FIELDS) {
    const failure = pick(field, true);
    if (failure) return failure;
  }
  for (const field of TP_MIN_FIELDS) {
    const failure = pick(field, false);
    if (failure) return failure;
  }
  for (const field of TP_FLAG_FIELDS) {
    const values = rows.map((r) => normalizeComparable(r[field]));
    if (values.every((v) => isDeepEqual(v, values[0]))) continue;
    if (legacy || !values.every((v) => FLAG_TEXTS.has(v))) return {error: 'Each phase needs a recorded pass or fail for differing checks.'};
    if (values.some((v) => v === false || v === 'false')) {
      result[field] = field === 'polarityOk' ? false : 'false';
      summarized.push({field, value: 'Fail'});
    }
  }
  return {result: result as CircuitTestRecord, summarized};
}

const CIRCUIT_COMPARE_IGNORED = new Set(['id', 'order', 'circuitNumber', 'testComplete', 'testResults']);

function withoutEmbeddedResults(circuit: ReportCircuit): ReportCircuit {
  const {testResults: _dropped, ...rest} = circuit as ReportCircuit & {testResults?: unknown};
  return rest as ReportCircuit;
}

function renumber(circuits: ReportCircuit[]): ReportCircuit[] {
  return circuits.map((circuit, index) => (circuit.order === index + 1 ? circuit : {...circuit, order: index + 1}));
}

export function combineThreePhaseWay(board: ReportBoard, circuitIds: readonly string[]): ThreePoleConversionPlan {
  const circuits = board.circuits;
  const byId = new Map(circuits.map((c) => [c.id, c]));
  const first = circuitIds.length > 0 ? parsePhaseCircuitRef(byId.get(circuitIds[0]!)?.circuitNumber) : null;
  const oneWay = 'Select phase rows from one three-phase way.';
  if (board.phaseConfiguration === '1' || !first) return {error: oneWay};
  for (const id of circuitIds) {
    const ref = parsePhaseCircuitRef(byId.get(id)?.circuitNumber);
    if (!byId.has(id) || !ref || ref.way !== first.way) return {error: oneWay};
  }
  const way = first.way;
  const label = `${way}/TP`;
  if (circuits.some((c) => parseTpCircuitWay(c.circuitNumber) === way)) return {error: `Circuit ${label} already exists.`};

  const wayRows = circuits.filter((c) => parsePhaseCircuitRef(c.circuitNumber)?.way === way);
  const phases = wayRows.map((c) => parsePhaseCircuitRef(c.circuitNumber)!.phase);
  const ids = new Set(wayRows.map((c) => c.id));
  if (wayRows.length !== 3 || [1, 2, 3].some((p) => !phases.includes(p as 1 | 2 | 3)) || ids.size !== 3 || wayRows.some((c) => !c.id)) {
    return {error: `Way ${way} must have one L1, one L2 and one L3 row.`};
  }
  if (wayRows.some((c) => c.feedsBoardId)) return {error: 'Unlink the downstream board before converting this way. You can link it again from the TP row.'};
  if (findDifferingField(wayRows as unknown as Record_[], CIRCUIT_COMPARE_IGNORED) !== null) {
    return {error: 'Circuit descriptions, device details and other circuit fields must agree across the three phases.'};
  }

  const keeper = wayRows[phases.indexOf(1)]!;
  const tests = board.circuit_tests ?? [];
  const wayTests = tests.filter((t) => ids.has(t.circuitId));
  const conflicting =
    new Set(wayTests.map((t) => t.circuitId)).size !== wayTests.length ||
    new Set(wayTests.map((t) => t.id)).size !== wayTests.length ||
    (!wayTests.some((t) => t.circuitId === keeper.id) && tests.some((t) => t.id === keeper.id)) ||
    tests.some((t) => ids.has(t.id) && !ids.has(t.circuitId));
  if (conflicting) return {error: 'This way has conflicting test records. Resolve them before converting.'};
  const withTests = new Set(tests.map((t) => t.circuitId));
  if (wayRows.some((c) => hasUnsyncedTestResults(c, withTests))) return {error: 'Reload this report to sync the saved test results before converting.'};

  const merged = mergePhaseTestRecords(wayRows.map((c) => wayTests.find((t) => t.circuitId === c.id) ?? {id: c.id, circuitId: c.id}));
  if ('error' in merged) return {error: merged.error};

  const tpRow: ReportCircuit = {...withoutEmbeddedResults(keeper), circuitNumber: label, testComplete: wayRows.every((c) => c.testComplete === true)};
  const firstIndex = circuits.findIndex((c) => ids.has(c.id));
  const nextCircuits = renumber(circuits.flatMap((c, i) => (i === firstIndex ? [tpRow] : ids.has(c.id) ? [] : [c])));
  const keeperTest = wayTests.find((t) => t.circuitId === keeper.id);
  const nextTests = tests.filter((t) => !ids.has(t.circuitId));
  if (wayTests.length > 0) nextTests.push({...wayTests[0]!, ...merged.result, id: keeperTest?.id ?? keeper.id, circuitId: keeper.id});
  const nextBoard: ReportBoard = {
    ...board,
    phaseConfiguration: '3',
    numWays: Math.max(board.numWays ?? 0, countBoardWays(nextCircuits)),
    circuits: nextCircuits,
    circuit_tests: nextTests,
  };
  return {
    action: 'combine',
    label,
    members: wayRows,
    sourceTests: wayTests,
    summarized: merged.summarized,
    deletedCircuitIds: wayRows.filter((c) => c !== keeper).map((c) => c.id),
    createdCircuitIds: [],
    firstPhase: null,
    board: nextBoard,
  };
}

export function splitThreePoleWay(board: ReportBoard, circuitId: string, newIds: readonly [string, string]): ThreePoleConversionPlan {
  const circuit = board.circuits.find((c) => c.id === circuitId);
  const way = circuit ? parseTpCircuitWay(circuit.circuitNumber) : null;
  if (board.phaseConfiguration === '1' || !circuit || way === null) return {error: 'Select one TP circuit to split.'};
  const clash = board.circuits.some(
    (c) => c.id !== circuitId && (parseTpCircuitWay(c.circuitNumber) === way || parsePhaseCircuitRef(c.circuitNumber)?.way === way),
  );
  if (clash) return {error: `Way ${way} already has another circuit row.`};
  const tests = board.circuit_tests ?? [];
  const own = tests.filter((t) => t.circuitId === circuitId);
  if (own.length > 1 || hasUnsyncedTestResults(circuit, new Set(tests.map((t) => t.circuitId))))
    return {error: 'Check the saved test results for this way before splitting.'};

  const base = withoutEmbeddedResults(circuit);
  const phaseRow = (phase: number, id: string): ReportCircuit => ({...cloneJson(base), id, circuitNumber: formatPhaseCircuitRef(way, phase)});
  const rows = [phaseRow(1, circuit.id), phaseRow(2, newIds[0]), phaseRow(3, newIds[1])];
  const nextCircuits = renumber(board.circuits.flatMap((c) => (c.id === circuitId ? rows : [c])));
  const nextTests = own.length === 1 ? [...tests, ...newIds.map((id) => ({...cloneJson(own[0]!), id, circuitId: id}))] : [...tests];
  return {
    action: 'split',
    label: `${way}/TP`,
    members: [circuit],
    sourceTests: own,
    summarized: [],
    deletedCircuitIds: [],
    createdCircuitIds: [...newIds],
    firstPhase: nextCircuits.find((c) => c.id === circuit.id)!,
    board: {...board, circuits: nextCircuits, circuit_tests: nextTests},
  };
}
