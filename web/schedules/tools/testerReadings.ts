import {parseTpCircuitWay} from '../circuitRefs.ts';
import type {ReportPatchMap} from '../../domain/reportPatch.ts';
import type {TesterMeasurement} from '../../instruments/types.ts';
import {cloneJson, type PlainObject} from '../../base/merge.ts';
import type {CircuitTestRecord, ReportBoard} from '../../data/boardRecords.ts';
import {isCircuitTestComplete} from '../circuitCompletion.ts';
import {matchMeasurementRow} from './measurementMatch.ts';

// Where a reading from a tester belongs and what it writes. The planner is
// pure: it gets the report as it is at that moment and answers with the
// patch (on a deep copy) and the toast, so two readings in quick succession
// each see the other's write. Nothing is ever written over a filled value.

export type ReadingTarget =
  | 'cont_r1'
  | 'cont_rn'
  | 'cont_R1R2'
  | 'cont_r2_cpc'
  | 'cont_R2_end_to_end'
  | 'ins_L_L_MOhms'
  | 'ins_L_E_MOhms'
  | 'zdb'
  | 'ze'
  | 'maxZsMeasuredOhms'
  | 'rcd_operatingTimeMs';

export const READING_LABELS: Readonly<Record<ReadingTarget, string>> = {
  cont_r1: 'r₁',
  cont_rn: 'rₙ',
  cont_R1R2: 'R₁+R₂',
  cont_r2_cpc: 'r₂',
  cont_R2_end_to_end: 'R₂',
  ins_L_L_MOhms: 'L-L',
  ins_L_E_MOhms: 'L-E',
  zdb: 'Zdb',
  ze: 'Ze',
  maxZsMeasuredOhms: 'Max Zs',
  rcd_operatingTimeMs: 'RCD Trip Time',
};

function continuityTarget(type: string): ReadingTarget {
  const upper = type.toUpperCase();
  if (upper.includes('RR1') || upper.includes(' R1"') || upper.endsWith(' R1')) return 'cont_r1';
  if (upper.includes('RRN') || upper.includes(' RN')) return 'cont_rn';
  if (upper.includes('R12') || upper.includes('R1+R2') || upper.includes('R1R2')) return 'cont_R1R2';
  if (upper.includes('RR2') || type.includes(' r2') || type.endsWith('r2')) return 'cont_r2_cpc';
  if (upper.includes(' R2') || upper.endsWith('R2')) return 'cont_R2_end_to_end';
  return 'cont_R1R2';
}

/** The cell (or board or supply value) a reading of this type goes to; null for a type the schedule does not take. */
export function classifyReading(type: string): ReadingTarget | null {
  const lower = type.toLowerCase();
  const upper = type.toUpperCase();
  if (lower.includes('continuity')) return continuityTarget(type);
  if (lower.includes('insulation')) return ['l-l', 'l-n', 'l1-l2', 'l2-l3', 'l3-l1'].some((k) => lower.includes(k)) ? 'ins_L_L_MOhms' : 'ins_L_E_MOhms';
  if (lower.includes('loop') && upper.includes('ZDB')) return 'zdb';
  if (lower.includes('loop') && upper.includes('ZE')) return 'ze';
  if (lower.includes('loop') || lower.includes('pscc')) return 'maxZsMeasuredOhms';
  if (lower.includes('rcd')) return 'rcd_operatingTimeMs';
  return null;
}

// ---------------------------------------------------------------- units

type ColumnUnit = 'Ω' | 'MΩ' | 'ms' | 'kA';

const COLUMN_UNITS: Readonly<Record<ReadingTarget, ColumnUnit>> = {
  cont_r1: 'Ω',
  cont_rn: 'Ω',
  cont_R1R2: 'Ω',
  cont_r2_cpc: 'Ω',
  cont_R2_end_to_end: 'Ω',
  zdb: 'Ω',
  ze: 'Ω',
  maxZsMeasuredOhms: 'Ω',
  ins_L_L_MOhms: 'MΩ',
  ins_L_E_MOhms: 'MΩ',
  rcd_operatingTimeMs: 'ms',
};

/** Factor from a unit as instruments write it to the column's unit; absent when the column cannot take it. */
const FACTORS: Readonly<Record<ColumnUnit, Readonly<Record<string, number>>>> = {
  Ω: {mΩ: 0.001, Ω: 1, kΩ: 1000, MΩ: 1e6},
  MΩ: {Ω: 1e-6, kΩ: 0.001, MΩ: 1, GΩ: 1000},
  ms: {ms: 1, s: 1000},
  kA: {A: 0.001, kA: 1},
};

function canonicalUnit(unit: string): string {
  const compact = unit
    .trim()
    .replace(/\s+/g, '')
    .replace(/ohms?$/i, 'Ω')
    .replace(/\u2126/g, 'Ω');
  // "M" and "m" differ (mega, milli); only "k" and "g" may come in either case.
  return compact.replace(/^K/, 'k').replace(/^g/, 'G').replace(/^KA$/i, 'kA').replace(/^MS$/, 'ms');
}

function formatScaled(value: number): string {
  return String(Number(value.toPrecision(12)));
}

/**
 * The value in the column's unit: "0.45" "Ω" stays "0.45", "450" "kΩ" becomes
 * "0.45" MΩ, ">299" "MΩ" stays ">299". An empty unit is taken as the column's.
 * Null when the column cannot take the unit.
 */
export function convertToColumnUnit(value: string, unit: string | undefined, column: ColumnUnit): string | null {
  const trimmed = value.trim();
  const given = canonicalUnit(unit ?? '');
  if (given === '') return trimmed;
  const factor = FACTORS[column][given];
  if (factor === undefined) return null;
  if (factor === 1) return trimmed;
  const match = /^([<>]?\s*)(\d+(?:\.\d+)?|\.\d+)$/.exec(trimmed);
  if (!match) return trimmed;
  return `${match[1]!.replace(/\s+/g, '')}${formatScaled(Number(match[2]) * factor)}`;
}

// ---------------------------------------------------------------- the planner

export type ReadingToastKind = 'success' | 'warning' | 'error' | 'info';

export interface ReadingOutcome {
  toast: {kind: ReadingToastKind; title: string; description?: string};
  /** The report keys to write; absent when the reading is refused. */
  patch?: ReportPatchMap;
  /** The row the reading was matched to, to remember as the selected row. */
  selectRow?: number;
}

export interface SupplyPaths {
  /** The report key holding the supply record: part7_supply_earthing (EICR) or part5_supply (EIC/COC). */
  key: string;
  zeField: string;
  ipfField: string;
  /** The nominal voltage to earth, which the board form and board links read. */
  voltageField: string;
  partName: string;
}

export const EICR_SUPPLY: SupplyPaths = {
  key: 'part7_supply_earthing',
  zeField: 'externalEarthFaultLoopImpedanceZeOhms',
  ipfField: 'prospectiveFaultCurrentPfcKA',
  voltageField: 'nominalVoltageLineToEarthV',
  partName: 'Part 7',
};
export const EIC_SUPPLY: SupplyPaths = {
  key: 'part5_supply',
  zeField: 'earthFaultLoopImpedanceZeOhms',
  ipfField: 'prospectiveFaultCurrentIpfKA',
  voltageField: 'nominalVoltageToEarthV',
  partName: 'Part 5',
};

export interface ReadingContext {
  report: PlainObject | null | undefined;
  boardId: string | null | undefined;
  /** The row last selected in the grid, or null. */
  selectedRow: number | null;
  supply: SupplyPaths;
}

const isBlank = (value: unknown) => value === null || value === undefined || (typeof value === 'string' && value.trim() === '');
const refuse = (kind: ReadingToastKind, title: string, description?: string): ReadingOutcome => ({
  toast: description === undefined ? {kind, title} : {kind, title, description},
});

function ipfSuffix(reading: TesterMeasurement, ipf: string | null): string {
  return ipf === null ? '' : `, Ipf: ${ipf}kA`;
}

/** RCD trip times over this are recorded as ">300": the device did not trip in time. */
const RCD_TRIP_RANGE_MS = 300;

/** How an RCD trip time is stored, and whether it counts as a passed test; text that is no number is kept as sent. */
function rcdTripOutcome(value: string): {stored: string; passed: boolean} {
  const trimmed = value.trim();
  if (trimmed === '' || !Number.isFinite(Number(trimmed))) return {stored: value, passed: false};
  const ms = Number(trimmed);
  return ms > RCD_TRIP_RANGE_MS ? {stored: `>${RCD_TRIP_RANGE_MS}`, passed: false} : {stored: value, passed: true};
}

export function planTesterMeasurement(reading: TesterMeasurement, context: ReadingContext): ReadingOutcome {
  const report = context.report;
  const boards = (report?.boards ?? []) as ReportBoard[];
  const boardIndex = boards.findIndex((b) => b.id === context.boardId);
  const board = boards[boardIndex];
  if (!report || !board) return refuse('error', 'No active board selected');
  if (board.circuits.length === 0) return refuse('error', 'No circuits in current board');

  let row = context.selectedRow;
  let selectRow: number | undefined;
  if (typeof reading.circuitNumber === 'number' && reading.circuitNumber > 0) {
    const match = matchMeasurementRow({
      circuits: board.circuits,
      circuitNumber: reading.circuitNumber,
      measurementPhase: reading.phase,
      phaseConfiguration: board.phaseConfiguration,
      selectedRow: context.selectedRow,
    });
    switch (match.status) {
      case 'matched':
      case 'manual-selection':
        row = match.rowIndex;
        selectRow = match.rowIndex ?? undefined;
        break;
      case 'phase-required':
        return refuse(
          'warning',
          'Select a phase or circuit row',
          'This is a three-phase board. Select L1, L2 or L3 on the Megger, or select the target row in Kelvanor before sending.',
        );
      case 'invalid-phase':
        return refuse('warning', `Unknown Megger phase: ${match.receivedPhase ?? ''}`, 'Select L1, L2 or L3 on the Megger before sending the measurement.');
      case 'combined-way':
        return refuse('warning', `Enter the result for ${match.circuitReference} manually.`, 'One phase reading cannot replace the combined TP result.');
      case 'ambiguous':
        return refuse(
          'warning',
          `More than one row matches ${match.circuitReference}`,
          'Resolve the duplicate circuit numbers before sending this measurement.',
        );
      default:
        return refuse('warning', `Circuit ${match.circuitReference} not found`, 'No matching circuit reference exists in the current board.');
    }
  }
  if (row === null || row === undefined)
    return refuse('warning', 'Please select a circuit row first', 'Tap on a row in the table before sending data from your Megger.');
  const circuit = board.circuits[row];
  if (!circuit) return refuse('error', 'Could not find the selected circuit');
  if (parseTpCircuitWay(circuit.circuitNumber) !== null) return refuse('warning', 'Enter TP readings manually.');

  const target = classifyReading(reading.type ?? '');
  if (!target) return refuse('info', 'Measurement received', `${reading.type}: ${reading.value} ${reading.unit}`);
  const label = READING_LABELS[target];
  const columnUnit = COLUMN_UNITS[target];
  const value = convertToColumnUnit(String(reading.value ?? ''), reading.unit, columnUnit);
  if (value === null)
    return refuse('error', `${label} cannot take a reading in ${reading.unit}`, `The reading was not written. ${label} is recorded in ${columnUnit}.`);
  let ipf: string | null = null;
  if (!isBlank(reading.secondaryValue) && (target === 'zdb' || target === 'ze')) {
    ipf = convertToColumnUnit(String(reading.secondaryValue), reading.secondaryUnit, 'kA');
    if (ipf === null) return refuse('error', `Ipf cannot take a reading in ${reading.secondaryUnit}`, 'The reading was not written. Ipf is recorded in kA.');
  }
  const withSelection = (outcome: ReadingOutcome): ReadingOutcome => (selectRow === undefined ? outcome : {...outcome, selectRow});

  if (target === 'zdb') {
    const name = `"${board.designation || 'Current'}"`;
    if (!isBlank(board.zdbOhms)) return withSelection(refuse('warning', 'Zdb already has a value', `Board ${name}: Clear it first to update.`));
    const next: ReportBoard = {...cloneJson(board), zdbOhms: value};
    if (ipf !== null && isBlank(board.ipfAtDbkA)) next.ipfAtDbkA = ipf;
    const nextBoards = boards.map((b, i) => (i === boardIndex ? next : b));
    return withSelection({
      patch: {boards: nextBoards} as unknown as ReportPatchMap,
      toast: {kind: 'success', title: 'Zdb Updated', description: `Board ${name}: ${value}Ω${ipfSuffix(reading, ipf)}`},
    });
  }

  if (target === 'ze') {
    const {key, zeField, ipfField, partName} = context.supply;
    const supplyRecord = cloneJson((report[key] ?? {}) as PlainObject);
    const parameters = (supplyRecord.supplyParameters ?? {}) as PlainObject;
    if (!isBlank(parameters[zeField])) return withSelection(refuse('warning', `Ze already has a value in ${partName}`, 'Clear it first to update.'));
    parameters[zeField] = value;
    if (ipf !== null && isBlank(parameters[ipfField])) parameters[ipfField] = ipf;
    supplyRecord.supplyParameters = parameters;
    return withSelection({
      patch: {[key]: supplyRecord} as ReportPatchMap,
      toast: {kind: 'success', title: `Ze Updated in ${partName}`, description: `${value}Ω${ipfSuffix(reading, ipf)}`},
    });
  }

  const tests = board.circuit_tests ?? [];
  const testIndex = tests.findIndex((t) => t.circuitId === circuit.id);
  if (testIndex < 0) return withSelection(refuse('error', 'Could not find the selected circuit'));
  const number = isBlank(circuit.circuitNumber) ? String(row + 1) : String(circuit.circuitNumber).trim();
  const test = tests[testIndex]! as CircuitTestRecord & PlainObject;
  if (!isBlank(test[target])) return withSelection(refuse('warning', `${label} already has a value`, `Circuit ${number}: Clear it first to update.`));

  const nextBoard = cloneJson(board);
  const nextTest = nextBoard.circuit_tests[testIndex]! as CircuitTestRecord & PlainObject;
  const rcd = target === 'rcd_operatingTimeMs' ? rcdTripOutcome(value) : null;
  nextTest[target] = rcd ? rcd.stored : value;
  if (rcd?.passed) nextTest.rcd_testButtonOk = 'true';
  const voltage = (target === 'ins_L_L_MOhms' || target === 'ins_L_E_MOhms') && !isBlank(reading.testVoltage) ? String(reading.testVoltage).trim() : null;
  if (voltage !== null) nextTest.ins_testVoltageVDC = voltage;
  if (target === 'cont_R1R2') nextTest.polarityOk = true;
  if (target === 'cont_R1R2' || target === 'cont_R2_end_to_end' || target === 'maxZsMeasuredOhms') {
    const nextCircuit = nextBoard.circuits[row]!;
    nextCircuit.testComplete = isCircuitTestComplete({...nextCircuit, ...nextTest} as Parameters<typeof isCircuitTestComplete>[0]);
  }
  const shown = `${value} ${columnUnit}`;
  return withSelection({
    patch: {boards: boards.map((b, i) => (i === boardIndex ? nextBoard : b))} as unknown as ReportPatchMap,
    toast: {kind: 'success', title: `${label} Updated`, description: voltage === null ? `Circuit ${number}: ${shown}` : `${shown} @ ${voltage}V`},
  });
}
