// Maximum permitted earth fault loop impedance, default disconnection times and
// breaking capacities of a schedule row. DOM-free: the schedule steps, the
// column fill and the circuit templates all use it.

import type {CircuitGridRow} from '../data/boardRecords.ts';
import type {EarthingFamily} from './earthingSystem.ts';

/** A schedule row as these rules read it: any of the grid row's cells, whatever the caller holds in them. */
export type ScheduleRowValues = Readonly<Partial<Record<keyof CircuitGridRow, unknown>>>;

/** Current (A) that disconnects the fuse within the time, by standard, time key and rating. */
export const FUSE_DISCONNECTION_CURRENTS: Readonly<Record<string, Readonly<Record<string, Readonly<Record<string, number>>>>>> = {
  'BS 88-2': {
    '0.4s': {20: 155, 32: 280, 40: 380, 63: 680},
    '5s': {20: 82, 32: 140, 40: 190, 63: 330},
  },
  'BS 1361': {
    '0.4s': {20: 170, 30: 300},
    '5s': {20: 90, 30: 145},
  },
  'BS 3036': {
    '0.4s': {20: 145, 30: 220},
    '5s': {20: 67, 30: 97},
  },
};

/** Instantaneous trip current as a multiple of the rating, by device type. */
export const MCB_TRIP_MULTIPLIERS: Readonly<Record<string, number>> = {B: 5, C: 10, D: 20, '1': 4, '2': 7, '3': 10};

/** Breaking capacity (kA) by the exact trimmed OPD standard text. */
export const DEFAULT_BREAKING_CAPACITY_KA: Readonly<Record<string, string>> = {
  '60898': '6',
  '61009': '6',
  '62606': '6',
  '3871': '4.5',
};

/** Fields whose change recalculates the maximum Zs. */
export const MAX_ZS_INPUT_FIELDS = ['opd_bsEn', 'opd_type', 'opd_ratingA', 'maxDisconnectionTimeSecs', 'rcd_operatingCurrentMa'] as const;

/** Nominal voltage to earth times Cmin. */
const U0_CMIN = 230 * 0.95;

function text(value: unknown): string {
  return value === null || value === undefined ? '' : String(value);
}

/** The leading decimal number of a text (0.45Ω reads 0.45), or NaN. */
export function leadingNumber(value: unknown): number {
  const match = /^[+-]?(\d+\.?\d*|\.\d+)/.exec(text(value).trim());
  return match ? Number(match[0]) : Number.NaN;
}

/** A number written in its shortest decimal form: 1.50 is 1.5, 2.0 is 2. */
export function shortNumber(value: number): string {
  return String(value);
}

/** The double value rounded half up to two places (0.125 gives 0.13; 1.005, stored just below, gives 1.00). */
export function toTwoPlaces(value: number): string {
  return (Math.round(value * 100) / 100).toFixed(2);
}

/** A full numeric reading that is finite and above 0, else null; "1.5A" is not a number here. */
export function parsePositiveNumber(value: unknown): number | null {
  if (value === null || value === undefined) return null;
  if (typeof value === 'number') return Number.isFinite(value) && value > 0 ? value : null;
  const trimmed = text(value).trim();
  if (trimmed === '') return null;
  const number = Number(trimmed);
  return Number.isFinite(number) && number > 0 ? number : null;
}

/** The OPD type without a "TYPE" word, upper-cased: "type 2" is "2". */
export function normalizedOpdType(value: unknown): string {
  return text(value).toUpperCase().replace('TYPE', '').trim();
}

function fuseKey(bsEn: string): string {
  const bare = bsEn
    .trim()
    .toUpperCase()
    .replace(/^BS\s*/, '')
    .replace(/:\d{4}$/, '');
  return `BS ${bare}`;
}

export interface MaxZsInput {
  bsEn?: unknown;
  type?: unknown;
  rating?: unknown;
  disconnectionTime?: unknown;
  earthingSystem: EarthingFamily;
  rcdMa?: unknown;
  percentage?: number;
}

/**
 * The maximum permitted Zs: on TN, 230 V x Cmin 0.95 over the current that
 * disconnects the device in time (to 2 places; at 80 % rounded down); on TT,
 * the RCD limit 50 V over IΔn (whole ohms, never reduced to 80 %).
 */
export function calculateMaxZs({bsEn, type, rating, disconnectionTime, earthingSystem, rcdMa, percentage = 100}: MaxZsInput): string | null {
  if (earthingSystem === 'TT') {
    if (percentage === 80) return null;
    const ma = leadingNumber(rcdMa);
    if (!Number.isFinite(ma) || ma <= 0) return null;
    return String(Math.ceil(50 / (ma / 1000)));
  }
  if (earthingSystem !== 'TN') return null;
  const amps = leadingNumber(rating);
  if (!Number.isFinite(amps) || amps <= 0) return null;
  const standard = text(bsEn).trim();
  const key = standard === '' ? text(type) : fuseKey(standard);
  let ia: number | undefined;
  const fuse = FUSE_DISCONNECTION_CURRENTS[key];
  if (fuse) {
    // Time keys are the time exactly as stored: "0.4" finds "0.4s", "0.40" finds nothing.
    ia = fuse[`${text(disconnectionTime)}s`]?.[shortNumber(amps)];
  } else {
    const multiplier = MCB_TRIP_MULTIPLIERS[normalizedOpdType(type)];
    ia = multiplier === undefined ? undefined : multiplier * amps;
  }
  if (!ia) return null;
  const zs = ((U0_CMIN / ia) * percentage) / 100;
  if (percentage === 80) {
    const floored = Math.floor(zs * 100 + 0.000000001) / 100;
    return floored === 0 ? null : floored.toFixed(2);
  }
  return toTwoPlaces(zs);
}

export function calculateCircuitMaxZs(row: ScheduleRowValues, earthingSystem: EarthingFamily, percentage = 100): string | null {
  return calculateMaxZs({
    bsEn: row.opd_bsEn,
    type: row.opd_type,
    rating: row.opd_ratingA,
    disconnectionTime: row.maxDisconnectionTimeSecs,
    earthingSystem,
    rcdMa: row.rcd_operatingCurrentMa,
    percentage,
  });
}

/**
 * Final circuits up to and including 32 A disconnect in 0.4 s (TN and other
 * families) or 0.2 s (TT); above 32 A, 5 s or 1 s.
 */
export function defaultDisconnectionTime(ratingA: number, earthingSystem: EarthingFamily): '0.2' | '1' | '0.4' | '5' {
  if (earthingSystem === 'TT') return ratingA <= 32 ? '0.2' : '1';
  return ratingA <= 32 ? '0.4' : '5';
}

export type CalculatedColumn = 'opd_maxZsOhms' | 'maxDisconnectionTimeSecs' | 'opd_capacityKa';

export function calculateCircuitColumn(
  row: ScheduleRowValues,
  column: CalculatedColumn | string,
  earthingSystem: EarthingFamily,
  percentage = 100,
): string | null {
  if (column === 'opd_maxZsOhms') return calculateCircuitMaxZs(row, earthingSystem, percentage);
  if (column === 'maxDisconnectionTimeSecs') {
    const rating = leadingNumber(row.opd_ratingA);
    return Number.isFinite(rating) && rating > 0 ? defaultDisconnectionTime(rating, earthingSystem) : null;
  }
  const standard = text(row.opd_bsEn).trim();
  if (standard !== '') return DEFAULT_BREAKING_CAPACITY_KA[standard] ?? null;
  return ['1', '2', '3'].includes(normalizedOpdType(row.opd_type)) ? '4.5' : null;
}

export interface CircuitDefaultsPatch {
  maxDisconnectionTimeSecs?: string;
  opd_maxZsOhms?: string;
}

/** What an edit of the device fields recalculates: the disconnection time for a new rating, then the maximum Zs. */
export function recalculateCircuitDefaults(row: ScheduleRowValues, changedFields: readonly string[], earthingSystem: EarthingFamily): CircuitDefaultsPatch {
  const patch: CircuitDefaultsPatch = {};
  const working: Record<string, unknown> = {...row};
  if (changedFields.includes('opd_ratingA')) {
    const rating = leadingNumber(row.opd_ratingA);
    if (Number.isFinite(rating)) {
      const time = defaultDisconnectionTime(rating, earthingSystem);
      if (time !== row.maxDisconnectionTimeSecs) {
        patch.maxDisconnectionTimeSecs = time;
        working.maxDisconnectionTimeSecs = time;
      }
    }
  }
  if (changedFields.some((field) => (MAX_ZS_INPUT_FIELDS as readonly string[]).includes(field))) {
    const zs = calculateCircuitMaxZs(working, earthingSystem, 100);
    if (zs !== null && zs !== row.opd_maxZsOhms) patch.opd_maxZsOhms = zs;
  }
  return patch;
}
