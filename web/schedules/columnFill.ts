// Column fill of the circuit grid: which columns can be filled and with which
// presets, which rows a fill touches, what an existing value does, which
// companion fields follow, and the texts that report the result. DOM-free:
// the planners return the cell writes and the notice; the steps write the
// cells in one "columnFill" batch and show the notice.
import type {CircuitGridRow} from '../data/boardRecords.ts';
import {circuitColumnIndex} from './circuitGridColumns.ts';
import {deriveRcboRcdFields, isAfddDevice, isRcdDevice, trimText} from './deviceStandards.ts';
import type {EarthingFamily} from './earthingSystem.ts';
import {calculateCircuitColumn, leadingNumber, recalculateCircuitDefaults, type CalculatedColumn, type ScheduleRowValues} from './maxZs.ts';

export interface FillPreset {
  label: string;
  value: string | boolean;
}

export interface FillColumnConfig {
  /** The column's index in the circuit grid. */
  colIndex: number;
  dataKey: keyof CircuitGridRow & string;
  label: string;
  type?: 'checkbox';
  presets: FillPreset[];
  placeholder?: string;
  description: string;
  /** false: presets only, no typed value. */
  allowCustom?: boolean;
}

const same = (...values: string[]): FillPreset[] => values.map((value) => ({label: value, value}));
const named = (...pairs: [string, string][]): FillPreset[] => pairs.map(([label, value]) => ({label, value}));
const CHECK_PRESETS: FillPreset[] = [
  {label: 'Check', value: true},
  {label: 'Uncheck', value: false},
];
const RATINGS = named(['6A', '6'], ['10A', '10'], ['16A', '16'], ['20A', '20'], ['32A', '32'], ['40A', '40'], ['63A', '63'], ['80A', '80'], ['100A', '100']);
const SIZES = same('1.0', '1.5', '2.5', '4.0', '6.0', '10');

type ConfigInput = Omit<FillColumnConfig, 'colIndex'>;

const CONFIGS: ConfigInput[] = [
  {dataKey: 'testComplete', label: 'Circuit completion', type: 'checkbox', presets: CHECK_PRESETS, description: 'Circuit completion status'},
  {
    dataKey: 'wiringType',
    label: 'Wiring Type',
    presets: same('A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'O', 'LIM', 'N/A'),
    placeholder: 'e.g., A',
    description: 'Cable wiring type',
  },
  {
    dataKey: 'referenceMethod',
    label: 'Reference Method',
    presets: same('A', 'B', 'C', 'D', 'E', 'F', 'G', '100', '101', '102', '103', 'LIM', 'N/A'),
    placeholder: 'e.g., C or 100',
    description: 'BS7671 installation reference method',
  },
  {dataKey: 'conductorLiveCsa', label: 'Live CSA (mm²)', presets: SIZES, placeholder: 'e.g., 2.5', description: 'Live conductor cross-sectional area'},
  {dataKey: 'conductorCpcCsa', label: 'CPC CSA (mm²)', presets: SIZES, placeholder: 'e.g., 1.5', description: 'CPC cross-sectional area'},
  {
    dataKey: 'maxDisconnectionTimeSecs',
    label: 'Max Disconnection Time (s)',
    presets: [...named(['0.4s', '0.4'], ['5s', '5']), ...same('N/A')],
    placeholder: 'e.g., 0.4',
    description: 'Maximum permitted disconnection time',
  },
  {
    dataKey: 'opd_bsEn',
    label: 'OPD BS/EN',
    presets: same('60898', '3871', '61009', '62606', '3036', '1361', 'LIM', 'N/A'),
    placeholder: 'e.g., 60898',
    description: 'Overcurrent device BS/EN standard',
  },
  {
    dataKey: 'opd_type',
    label: 'OPD Type',
    presets: same('B', 'C', 'D', '1', '2', '3', '4', 'I', 'II', 'S1A', 'S2A', 'S4A', 'LIM', 'N/A'),
    placeholder: 'e.g., B',
    description: 'MCB/Fuse type characteristic',
  },
  {dataKey: 'opd_ratingA', label: 'OPD Rating (A)', presets: RATINGS, placeholder: 'e.g., 32', description: 'Overcurrent device rating in Amps'},
  {
    dataKey: 'opd_capacityKa',
    label: 'SC Capacity (kA)',
    presets: named(['6kA', '6'], ['10kA', '10'], ['16kA', '16']),
    placeholder: 'e.g., 6',
    description: 'Short circuit capacity',
  },
  // Fixed values would be wrong for most devices (the old 1.44 and 2.30 were
  // pre-2018 figures without Cmin): Max Zs comes from Calculate 100 % / 80 %.
  {dataKey: 'opd_maxZsOhms', label: 'Max Zs (Ω)', presets: same('N/A'), placeholder: 'e.g., 1.37', description: 'Maximum permitted Zs from tables'},
  {dataKey: 'rcd_bsEn', label: 'RCD BS/EN', presets: same('61008', '61009', '62606', 'N/A'), placeholder: 'e.g., 61009', description: 'RCBO BS/EN standard'},
  {dataKey: 'rcd_type', label: 'RCD Type', presets: same('AC', 'A', 'F', 'B', 'N/A'), placeholder: 'e.g., A', description: 'RCD type classification'},
  {dataKey: 'rcd_ratingA', label: 'RCBO Rating (A)', presets: RATINGS, placeholder: 'e.g., 32', description: 'RCBO rated current'},
  {
    dataKey: 'rcd_operatingCurrentMa',
    label: 'IΔn (mA)',
    presets: [...named(['30mA', '30'], ['100mA', '100'], ['300mA', '300']), ...same('N/A')],
    placeholder: 'e.g., 30',
    description: 'RCD operating current',
  },
  {dataKey: 'cont_r1', label: 'r₁ (Ω)', presets: same('N/A', 'LIM', '0.05', '0.10'), placeholder: 'e.g., 0.15', description: 'Ring circuit r₁ measurement'},
  {dataKey: 'cont_rn', label: 'rn (Ω)', presets: same('N/A', 'LIM', '0.05', '0.10'), placeholder: 'e.g., 0.15', description: 'Ring circuit rn measurement'},
  {dataKey: 'cont_r2_cpc', label: 'r₂ (Ω)', presets: same('N/A', 'LIM', '0.10', '0.20'), placeholder: 'e.g., 0.25', description: 'CPC continuity measurement'},
  {
    dataKey: 'cont_R1R2',
    label: 'R₁+R₂ (Ω)',
    presets: same('N/A', 'LIM', '0.50', '1.00'),
    placeholder: 'e.g., 0.75',
    description: 'Total earth fault loop path',
  },
  {
    dataKey: 'cont_R2_end_to_end',
    label: 'R₂ End-to-End (Ω)',
    presets: same('N/A', 'LIM', '0.05', '0.10'),
    placeholder: 'e.g., 0.08',
    description: 'Ring circuit R₂ end-to-end',
  },
  {
    dataKey: 'ins_L_L_MOhms',
    label: 'L-L (MΩ)',
    presets: same('>200', '999', 'N/A', 'LIM'),
    placeholder: 'e.g., >200 or 999',
    description: 'Live to Live insulation resistance',
  },
  {
    dataKey: 'ins_L_E_MOhms',
    label: 'L-E (MΩ)',
    presets: same('>200', '999', 'N/A', 'LIM'),
    placeholder: 'e.g., >200 or 999',
    description: 'Live to Earth insulation resistance',
  },
  {
    dataKey: 'ins_testVoltageVDC',
    label: 'Test Voltage (V)',
    presets: [...named(['500V', '500'], ['250V', '250'], ['1000V', '1000']), ...same('N/A', 'LIM')],
    placeholder: 'e.g., 500',
    description: 'Insulation test voltage DC',
  },
  {
    dataKey: 'maxZsMeasuredOhms',
    label: 'Max Zs Measured (Ω)',
    presets: same('N/A', 'LIM', '0.50', '1.00'),
    placeholder: 'e.g., 0.85',
    description: 'Measured earth fault loop impedance',
  },
  {
    dataKey: 'rcdTest_operatingTimeMs',
    label: 'RCD Trip Time (ms)',
    presets: same('N/A', 'LIM', '<30', '20', '>300'),
    placeholder: 'e.g., 25',
    description: 'RCD operating time in milliseconds',
  },
  {dataKey: 'polarityOk', label: 'Polarity (✓)', type: 'checkbox', presets: CHECK_PRESETS, description: 'Polarity verification status'},
  {dataKey: 'rcdTest_testButtonOk', label: 'RCD Test Button', type: 'checkbox', presets: CHECK_PRESETS, description: 'RCD test button verification'},
  {dataKey: 'afddTest_testButtonOk', label: 'AFDD Test Button', type: 'checkbox', presets: CHECK_PRESETS, description: 'AFDD test button verification'},
];

/** The 28 fillable columns of the circuit grid. */
export const CIRCUIT_FILL_COLUMNS: readonly FillColumnConfig[] = CONFIGS.map((config) => ({...config, colIndex: circuitColumnIndex(config.dataKey)}));

export function getFillColumn(colIndex: number): FillColumnConfig | undefined {
  return CIRCUIT_FILL_COLUMNS.find((config) => config.colIndex === colIndex);
}

export function isFillColumn(colIndex: number): boolean {
  return getFillColumn(colIndex) !== undefined;
}

/** Filled only on named circuits when matching: every column but the completion tick. */
export const DESCRIPTION_REQUIRED_FILL_KEYS: ReadonlySet<string> = new Set(CONFIGS.map((config) => config.dataKey).filter((key) => key !== 'testComplete'));
export const RCD_DEVICE_FILL_KEYS: ReadonlySet<string> = new Set(['rcd_type', 'rcd_ratingA', 'rcd_operatingCurrentMa']);
export const RCD_TEST_FILL_KEYS: ReadonlySet<string> = new Set(['rcdTest_operatingTimeMs', 'rcdTest_testButtonOk']);
export const AFDD_TEST_FILL_KEYS: ReadonlySet<string> = new Set(['afddTest_testButtonOk']);

export interface FillScope {
  boardId: string;
  mode: 'matching' | 'all' | 'custom';
  selectedCircuitIds: readonly string[];
}

export interface FillOptions {
  overrideExisting: boolean;
  scope?: FillScope;
}

export interface FillSkipCounts {
  blankDescription: number;
  deviceType: number;
  existingValue: number;
}

export function createFillSkipCounts(): FillSkipCounts {
  return {blankDescription: 0, deviceType: 0, existingValue: 0};
}

/** "<n> word" with the plural when n is not 1. */
export function pluralCount(count: number, singular: string, plural = `${singular}s`): string {
  return `${count} ${count === 1 ? singular : plural}`;
}

export function isNamedCircuit(description: unknown): boolean {
  const text = trimText(description).toLowerCase();
  return text !== '' && text !== 'blank' && text !== 'spare';
}

export function fillNeedsDescription(config: FillColumnConfig): boolean {
  return DESCRIPTION_REQUIRED_FILL_KEYS.has(config.dataKey);
}

export function deviceMatchesFillColumn(config: FillColumnConfig, row: ScheduleRowValues): boolean {
  if (RCD_DEVICE_FILL_KEYS.has(config.dataKey) || RCD_TEST_FILL_KEYS.has(config.dataKey)) return isRcdDevice(row);
  if (AFDD_TEST_FILL_KEYS.has(config.dataKey)) return isAfddDevice(row);
  return true;
}

export function isBlankCell(value: unknown, config: Pick<FillColumnConfig, 'type'>): boolean {
  if (config.type === 'checkbox') {
    if (value === true) return false;
    return !['true', '1', 'yes', '✓'].includes(trimText(value).toLowerCase());
  }
  return value === null || value === undefined || trimText(value) === '';
}

export function keepsExistingValue(currentValue: unknown, fillValue: unknown, config: Pick<FillColumnConfig, 'type'>, overrideExisting: boolean): boolean {
  if (fillValue === '') return isBlankCell(currentValue, config);
  if (overrideExisting) return false;
  // Unchecking always applies: a fill of "unchecked" on a ticked row is the point.
  if (config.type === 'checkbox' && fillValue === false) return false;
  return !isBlankCell(currentValue, config);
}

export function isRowInFillScope(row: {id: string; matches: boolean}, scope: FillScope | undefined): boolean {
  if (scope?.mode === 'all') return true;
  if (scope?.mode === 'custom') return scope.selectedCircuitIds.includes(row.id);
  return row.matches;
}

export type FillSkipReason = 'blankDescription' | 'deviceType' | 'unselected';

export function fillSkipReason(row: {id: string; hasDescription: boolean; matchesDevice: boolean}, scope: FillScope | undefined): FillSkipReason | null {
  if (scope?.mode === 'all') return null;
  if (scope?.mode === 'custom') return scope.selectedCircuitIds.includes(row.id) ? null : 'unselected';
  if (!row.hasDescription) return 'blankDescription';
  if (!row.matchesDevice) return 'deviceType';
  return null;
}

export function requiredDeviceLabel(config: FillColumnConfig): string | undefined {
  if (RCD_DEVICE_FILL_KEYS.has(config.dataKey) || RCD_TEST_FILL_KEYS.has(config.dataKey)) return 'an RCD/RCBO device';
  if (AFDD_TEST_FILL_KEYS.has(config.dataKey)) return 'an AFDD device';
  return undefined;
}

export function describeFillValue(value: unknown): string {
  if (value === true) return 'checked';
  if (value === false) return 'unchecked';
  return `"${String(value)}"`;
}

export function fillSkipNotes(counts: FillSkipCounts, config: FillColumnConfig): string[] {
  const notes: string[] = [];
  if (counts.blankDescription > 0) notes.push(`${pluralCount(counts.blankDescription, 'blank/spare circuit', 'blank/spare circuits')} skipped`);
  if (counts.deviceType > 0) {
    notes.push(`${pluralCount(counts.deviceType, 'row')} skipped because OPD/RCD BS/EN is not ${requiredDeviceLabel(config) ?? 'a matching device'}`);
  }
  if (counts.existingValue > 0) notes.push(`${pluralCount(counts.existingValue, 'existing value')} kept`);
  return notes;
}

export function describeFillResult(config: FillColumnConfig, value: unknown, options: FillOptions, counts: FillSkipCounts): string {
  if (value === '') return `${config.label} cleared for the selected circuits.`;
  let text = `${config.label} set to ${describeFillValue(value)}`;
  if (!options.overrideExisting) text += ' where empty';
  const notes = fillSkipNotes(counts, config);
  if (notes.length > 0) text += `. ${notes.join('; ')}.`;
  return text;
}

export function describeNothingFilled(config: FillColumnConfig, options: FillOptions, counts: FillSkipCounts, total: number): string {
  if (!options.overrideExisting && counts.existingValue === total) {
    return `All ${pluralCount(total, 'row')} already had ${config.label}. Use Replace values to overwrite them.`;
  }
  if (counts.blankDescription === total) {
    return `All ${pluralCount(total, 'row')} ${total === 1 ? 'was' : 'were'} blank/spare circuits, so ${config.label} was not filled.`;
  }
  if (counts.deviceType === total) return `No rows matched ${requiredDeviceLabel(config) ?? 'a matching device'} for ${config.label}.`;
  const notes = fillSkipNotes(counts, config);
  if (notes.length > 0) return `${notes.join('; ')}.`;
  return options.overrideExisting ? `No rows matched the fill rules for ${config.label}.` : `No empty rows matched the fill rules for ${config.label}.`;
}

/** The leading decimal of a text as [integer units, decimals], so sums stay decimal. */
function leadingDecimal(value: unknown): [number, number] | null {
  const match = /^[+-]?(\d+)(?:\.(\d*))?/.exec(trimText(value));
  if (!match) return null;
  const decimals = match[2] ?? '';
  const sign = match[0].startsWith('-') ? -1 : 1;
  return [sign * Number(`${match[1]}${decimals}`), decimals.length];
}

/**
 * Measured Zs from Zdb plus R1+R2 (or R2 when R1+R2 is not a number), to two
 * places. The sum is taken in decimal: 0.345 + 0.20 is 0.545 and gives 0.55,
 * where doubles would give 0.54.
 */
export function calculateMeasuredZs(zdb: unknown, r1r2: unknown, r2: unknown): string | null {
  const base = leadingDecimal(zdb);
  const path = leadingDecimal(r1r2) ?? leadingDecimal(r2);
  if (!base || !path) return null;
  const places = Math.max(base[1], path[1], 2);
  const units = base[0] * 10 ** (places - base[1]) + path[0] * 10 ** (places - path[1]);
  const scale = 10 ** (places - 2);
  const hundredths = units >= 0 ? Math.floor((units + scale / 2) / scale) : -Math.floor((-units + scale / 2) / scale);
  return (hundredths / 100).toFixed(2);
}

/** One row of the active board as the fill sees it: its grid index and its source row. */
export interface BoardFillRow {
  index: number;
  row: ScheduleRowValues & {id: string};
}

export interface FillNotice {
  kind: 'success' | 'error' | 'info';
  title: string;
  description?: string;
}

export interface FillPlan {
  /** Cell writes for one "columnFill" batch: [row index, column key, value]. */
  changes: [number, string, unknown][];
  notice: FillNotice;
}

export interface FillTarget {
  boardId: string;
  rows: readonly BoardFillRow[];
  earthingSystem: EarthingFamily;
}

function scopeIsForeign(target: FillTarget, scope: FillScope | undefined): boolean {
  return scope !== undefined && scope.boardId !== target.boardId;
}

/** The column fill behind the dialog; null when nothing may happen (a fill scope of another board). */
export function planColumnFill(target: FillTarget, config: FillColumnConfig, value: string | boolean, options: FillOptions): FillPlan | null {
  if (scopeIsForeign(target, options.scope)) return null;
  if (target.rows.length === 0) return {changes: [], notice: {kind: 'error', title: 'No circuits to fill'}};
  const counts = createFillSkipCounts();
  const changes: [number, string, unknown][] = [];
  let filled = 0;
  for (const {index, row} of target.rows) {
    const reason = fillSkipReason(
      {id: row.id, hasDescription: !fillNeedsDescription(config) || isNamedCircuit(row.description), matchesDevice: deviceMatchesFillColumn(config, row)},
      options.scope,
    );
    if (reason) {
      if (reason !== 'unselected') counts[reason] += 1;
      continue;
    }
    if (keepsExistingValue(row[config.dataKey], value, config, options.overrideExisting)) {
      counts.existingValue += 1;
      continue;
    }
    changes.push([index, config.dataKey, value]);
    filled += 1;
    const copy = {...row, [config.dataKey]: value};
    const defaults = recalculateCircuitDefaults(copy, [config.dataKey], target.earthingSystem);
    if (defaults.maxDisconnectionTimeSecs !== undefined) changes.push([index, 'maxDisconnectionTimeSecs', defaults.maxDisconnectionTimeSecs]);
    if (defaults.opd_maxZsOhms !== undefined) changes.push([index, 'opd_maxZsOhms', defaults.opd_maxZsOhms]);
    const rcbo = deriveRcboRcdFields(copy, [config.dataKey]);
    if (rcbo.rcd_bsEn !== undefined) changes.push([index, 'rcd_bsEn', rcbo.rcd_bsEn]);
    if ('rcd_ratingA' in rcbo) changes.push([index, 'rcd_ratingA', rcbo.rcd_ratingA ?? '']);
  }
  if (filled === 0) {
    if (value === '') return {changes: [], notice: {kind: 'error', title: 'Nothing to clear'}};
    return {changes: [], notice: {kind: 'error', title: 'Nothing filled', description: describeNothingFilled(config, options, counts, target.rows.length)}};
  }
  return {
    changes,
    notice: {
      kind: 'success',
      title: `${value === '' ? 'Cleared' : 'Filled'} ${pluralCount(filled, 'row')}`,
      description: describeFillResult(config, value, options, counts),
    },
  };
}

/** "Calculate empty rows": measured Zs from the board's Zdb and each row's R1+R2 or R2. */
export function planMeasuredZsFill(target: FillTarget, zdbOhms: unknown, scope: FillScope | undefined): FillPlan | null {
  if (scopeIsForeign(target, scope)) return null;
  const zdb = leadingNumber(zdbOhms);
  if (!Number.isFinite(zdb)) return {changes: [], notice: {kind: 'error', title: 'Cannot calculate: Zdb is not a valid number'}};
  if (target.rows.length === 0) return {changes: [], notice: {kind: 'error', title: 'No circuits to calculate'}};
  const changes: [number, string, unknown][] = [];
  for (const {index, row} of target.rows) {
    if (fillSkipReason({id: row.id, hasDescription: isNamedCircuit(row.description), matchesDevice: true}, scope)) continue;
    if (!isBlankCell(row.maxZsMeasuredOhms, {})) continue;
    const zs = calculateMeasuredZs(zdbOhms, row.cont_R1R2, row.cont_R2_end_to_end);
    if (zs !== null) changes.push([index, 'maxZsMeasuredOhms', zs]);
  }
  if (changes.length === 0) {
    return {
      changes,
      notice: {kind: 'info', title: 'No rows to calculate', description: 'Selected rows either have a Zs value already or are missing R1+R2 / R2 data.'},
    };
  }
  return {
    changes,
    notice: {kind: 'success', title: `Calculated ${pluralCount(changes.length, 'row')}`, description: `Zs = Zdb (${String(zdb)}) + R1+R2 or R2`},
  };
}

const CALCULATED_WHAT: Record<CalculatedColumn, string> = {
  opd_maxZsOhms: 'maximum Zs',
  maxDisconnectionTimeSecs: 'disconnection time',
  opd_capacityKa: 'SC kA',
};

/** "Autofill" and "Calculate 100% / 80%": existing values are replaced. */
export function planCircuitColumnCalculation(target: FillTarget, column: CalculatedColumn, scope: FillScope | undefined, percentage = 100): FillPlan | null {
  if (scopeIsForeign(target, scope)) return null;
  const changes: [number, string, unknown][] = [];
  let skipped = 0;
  for (const {index, row} of target.rows) {
    if (fillSkipReason({id: row.id, hasDescription: isNamedCircuit(row.description), matchesDevice: true}, scope)) continue;
    const value = calculateCircuitColumn(row, column, target.earthingSystem, percentage);
    if (value === null) skipped += 1;
    else changes.push([index, column, value]);
  }
  const what = CALCULATED_WHAT[column];
  if (changes.length === 0) return {changes, notice: {kind: 'info', title: `No ${what} values calculated`}};
  const notice: FillNotice = {kind: 'success', title: `Calculated ${what} for ${pluralCount(changes.length, 'circuit')}`};
  if (skipped > 0) notice.description = `${pluralCount(skipped, 'circuit skipped', 'circuits skipped')}: missing or unsupported details.`;
  return {changes, notice};
}

/** One row of the fill dialog's list. */
export interface FillRow {
  id: string;
  /** The circuit number, or the 1-based row position when it is empty. */
  number: string;
  description: string;
  matches: boolean;
  currentValue: unknown;
  calculatedValue?: string;
  calculated80Value?: string;
}

export interface FillContext {
  boardId: string;
  earthingSystem: EarthingFamily;
  rows: FillRow[];
  /** "appliance" words the picker for appliances. */
  rowLabel?: string;
  matchingHint?: string;
}

/** What the fill dialog shows of the board for one column. */
export function buildFillContext(target: FillTarget, config: FillColumnConfig, zdbOhms: unknown): FillContext {
  const rows = target.rows.map(({index, row}): FillRow => {
    const fillRow: FillRow = {
      id: row.id,
      number: trimText(row.circuitNumber) || String(index + 1),
      description: trimText(row.description) === '' ? '' : String(row.description),
      matches: (!fillNeedsDescription(config) || isNamedCircuit(row.description)) && deviceMatchesFillColumn(config, row),
      currentValue: row[config.dataKey],
    };
    let calculated: string | null = null;
    if (config.dataKey === 'maxZsMeasuredOhms') calculated = calculateMeasuredZs(zdbOhms, row.cont_R1R2, row.cont_R2_end_to_end);
    else if (config.dataKey === 'opd_maxZsOhms' || config.dataKey === 'maxDisconnectionTimeSecs' || config.dataKey === 'opd_capacityKa') {
      calculated = calculateCircuitColumn(row, config.dataKey, target.earthingSystem);
    }
    if (calculated !== null) fillRow.calculatedValue = calculated;
    if (config.dataKey === 'opd_maxZsOhms') {
      const reduced = calculateCircuitColumn(row, 'opd_maxZsOhms', target.earthingSystem, 80);
      if (reduced !== null) fillRow.calculated80Value = reduced;
    }
    return fillRow;
  });
  return {boardId: target.boardId, earthingSystem: target.earthingSystem, rows};
}
