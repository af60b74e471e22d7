import {isPlainObject} from '../base/merge.ts';
import {countBoardWays, isTpCircuitNumber} from './circuitRefs.ts';
import {
  BUTTON_FLAG_GRID_KEYS,
  CIRCUIT_FIELDS,
  CIRCUIT_TEST_COLUMN_BY_GRID_KEY,
  CIRCUIT_TEST_FIELDS,
  type CircuitGridRow,
  type CircuitTestRecord,
  type ReportBoard,
  type ReportCircuit,
} from '../data/boardRecords.ts';
import {isCircuitTestComplete} from './circuitCompletion.ts';
import {syncTestSheetIrDefaults} from './testSheetIrDefaults.ts';

// The two halves of the mapping between a board's records and the flat rows
// of the circuit grid. Both schedule steps use these, so the rules are one.

type Writable = Record<string, unknown>;

function present<T>(value: T | null | undefined): T | undefined {
  return value === null ? undefined : value;
}

function readButtonFlag(value: unknown): boolean | undefined {
  return value === 'true' ? true : value === 'false' ? false : undefined;
}

/** Grid rows of one board, in circuit order; `boards` names the boards that circuits feed. */
export function toCircuitGridRows(board: ReportBoard, boards: readonly Pick<ReportBoard, 'id' | 'designation'>[]): CircuitGridRow[] {
  const tests = new Map<string, CircuitTestRecord>();
  for (const test of board.circuit_tests ?? []) tests.set(test.circuitId, test);
  const designations = new Map(boards.map((b) => [b.id, b.designation]));
  return (board.circuits ?? []).map((circuit) => {
    const row: Writable = {id: circuit.id};
    for (const key of CIRCUIT_FIELDS) {
      const value = present(circuit[key]);
      if (value !== undefined) row[key] = value;
    }
    row.description = circuit.description ?? '';
    const feeds = present(circuit.feedsBoardId);
    if (feeds !== undefined) {
      row.feedsBoardId = feeds;
      const designation = present(designations.get(feeds));
      if (designation !== undefined) row.feedsBoardDesignation = designation;
    }
    const test = tests.get(circuit.id);
    if (test) {
      for (const key of CIRCUIT_TEST_FIELDS) {
        const stored = test[CIRCUIT_TEST_COLUMN_BY_GRID_KEY[key]];
        const value = BUTTON_FLAG_GRID_KEYS.has(key) ? readButtonFlag(stored) : present(stored);
        if (value !== undefined) row[key] = value;
      }
      const ir = test.insulationResistanceResults;
      if (isPlainObject(ir) && ir.testSheetIRDefaults === true) row.testSheetIRDefaults = true;
    }
    const gridRow = row as unknown as CircuitGridRow;
    gridRow.testComplete = typeof circuit.testComplete === 'boolean' ? circuit.testComplete : isCircuitTestComplete(gridRow);
    return gridRow;
  });
}

/** A grid value as a stored test column: the button flags as "true"/"false", any missing value as null. */
function storedTestValue(gridKey: string, value: unknown, previous: unknown): unknown {
  if (BUTTON_FLAG_GRID_KEYS.has(gridKey)) {
    if (typeof value === 'boolean') return String(value);
    // A stored entry the checkbox cannot show ("N/A", "LIM") stays while the cell is left empty.
    if (value === undefined || value === null) return typeof previous === 'string' && previous !== 'true' && previous !== 'false' ? previous : null;
    return value;
  }
  return value ?? null;
}

/** The whole-board write: a full set of grid rows replaces the schedule (imports). */
export function fromCircuitGridRows(board: ReportBoard, rows: readonly CircuitGridRow[]): ReportBoard {
  const storedCircuits = new Map((board.circuits ?? []).map((c) => [c.id, c]));
  const storedTests = new Map((board.circuit_tests ?? []).map((t) => [t.circuitId, t]));
  const circuits: ReportCircuit[] = [];
  const circuitTests: CircuitTestRecord[] = [];
  rows.forEach((row, index) => {
    const order = index + 1;
    const stored = storedCircuits.get(row.id);
    const storedTest = storedTests.get(row.id);
    if (stored && isTpCircuitNumber(stored.circuitNumber)) {
      // Triple-pole ways are never rewritten by a bulk write.
      circuits.push({...stored, order});
      if (storedTest) circuitTests.push(storedTest);
      return;
    }
    const circuit: Writable = {id: row.id, boardId: board.id, order};
    for (const key of CIRCUIT_FIELDS) circuit[key] = row[key] ?? null;
    circuit.description = row.description ?? '';
    circuit.feedsBoardId = row.feedsBoardId ?? null;
    circuit.opdDetails = stored?.opdDetails ?? null;
    circuit.rcdDetails = stored?.rcdDetails ?? null;
    circuit.testComplete = isCircuitTestComplete(row);
    circuits.push(circuit as ReportCircuit);

    const test: Writable = {id: row.id, circuitId: row.id};
    for (const key of CIRCUIT_TEST_FIELDS) {
      const column = CIRCUIT_TEST_COLUMN_BY_GRID_KEY[key];
      test[column] = storedTestValue(key, row[key], storedTest?.[column]);
    }
    test.continuityResults = storedTest?.continuityResults ?? null;
    test.rcdTestResults = storedTest?.rcdTestResults ?? null;
    test.afddTestResults = storedTest?.afddTestResults ?? null;
    test.insulationResistanceResults = syncTestSheetIrDefaults(storedTest?.insulationResistanceResults ?? null, row);
    circuitTests.push(test as CircuitTestRecord);
  });
  return {
    ...board,
    circuits,
    circuit_tests: circuitTests,
    numWays: Math.max(board.numWays ?? 0, countBoardWays(circuits)),
  };
}

const CIRCUIT_PATCH_KEYS: ReadonlySet<string> = new Set([
  'testComplete',
  'circuitNumber',
  'description',
  'wiringType',
  'referenceMethod',
  'pointsServed',
  'conductorLiveCsa',
  'conductorCpcCsa',
  'maxDisconnectionTimeSecs',
]);
const TEST_PATCH_KEYS: ReadonlySet<string> = new Set(['polarityOk', 'maxZsMeasuredOhms', 'comments']);
const COMPLETION_KEYS: readonly string[] = ['cont_R1R2', 'cont_R2_end_to_end', 'maxZsMeasuredOhms', 'description'];

function isCircuitKey(key: string): boolean {
  return key.startsWith('opd_') || key.startsWith('rcd_') || CIRCUIT_PATCH_KEYS.has(key);
}

function testColumnOf(key: string): string | undefined {
  const mapped = (CIRCUIT_TEST_COLUMN_BY_GRID_KEY as Record<string, string>)[key];
  if (mapped) return mapped;
  if (key.startsWith('cont_') || key.startsWith('ins_') || TEST_PATCH_KEYS.has(key)) return key;
  if (key.startsWith('rcdTest_')) return `rcd_${key.slice('rcdTest_'.length)}`;
  if (key.startsWith('afddTest_')) return `afdd_${key.slice('afddTest_'.length)}`;
  return undefined;
}

export type CircuitGridPatches = ReadonlyMap<number, Readonly<Record<string, unknown>>> | Readonly<Record<number, Readonly<Record<string, unknown>>>>;

function patchEntries(patches: CircuitGridPatches): [number, Readonly<Record<string, unknown>>][] {
  const entries = patches instanceof Map ? [...patches.entries()] : Object.entries(patches).map(([k, v]) => [Number(k), v] as const);
  return entries.filter(([index]) => Number.isInteger(index) && index >= 0) as [number, Readonly<Record<string, unknown>>][];
}

/** The cell-edit write: each patch maps grid keys of one row (by index) to their new values. */
export function applyCircuitGridPatch(board: ReportBoard, patches: CircuitGridPatches): ReportBoard {
  const circuits = [...(board.circuits ?? [])];
  const tests = new Map((board.circuit_tests ?? []).map((t) => [t.circuitId, t]));
  const touched: number[] = [];
  for (const [index, patch] of patchEntries(patches)) {
    const original = circuits[index];
    if (!original) continue;
    const circuit: Writable = {...original};
    const previousTest = tests.get(original.id);
    const test: Writable = {...(previousTest ?? {id: original.id, circuitId: original.id})};
    let testChanged = false;
    for (const [key, value] of Object.entries(patch)) {
      if (isCircuitKey(key)) {
        circuit[key] = value ?? null;
        continue;
      }
      const column = testColumnOf(key);
      if (column === undefined) continue;
      test[column] = (column.startsWith('rcd_') || column.startsWith('afdd_')) && typeof value === 'boolean' ? String(value) : (value ?? null);
      testChanged = true;
    }
    circuits[index] = circuit as ReportCircuit;
    if (testChanged || !previousTest) tests.set(original.id, test as CircuitTestRecord);
    if (!Object.hasOwn(patch, 'testComplete') && COMPLETION_KEYS.some((k) => Object.hasOwn(patch, k))) touched.push(index);
  }
  for (const index of touched) {
    const circuit = circuits[index]!;
    const test = tests.get(circuit.id);
    circuits[index] = {
      ...circuit,
      testComplete: isCircuitTestComplete({
        description: circuit.description,
        feedsBoardId: circuit.feedsBoardId,
        cont_R1R2: test?.cont_R1R2,
        cont_R2_end_to_end: test?.cont_R2_end_to_end,
        maxZsMeasuredOhms: test?.maxZsMeasuredOhms,
      }),
    };
  }
  return {
    ...board,
    circuits,
    circuit_tests: circuits.map((c) => tests.get(c.id) ?? {id: c.id, circuitId: c.id}),
  };
}
