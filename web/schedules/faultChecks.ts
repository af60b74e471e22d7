// The electrical checks that turn one schedule row's readings into fault
// marks. DOM-free and stateless; no function here throws.
import type {EarthingFamily} from './earthingSystem.ts';
import {leadingNumber, parsePositiveNumber, shortNumber, toTwoPlaces, type ScheduleRowValues} from './maxZs.ts';

/** Readings at or inside a limit must never be marked: compare with this slack, not in raw doubles. */
const EPSILON = 1e-9;

const exceeds = (value: number, limit: number) => value - limit > EPSILON;

export interface ContinuityReadings {
  r1?: unknown;
  rn?: unknown;
  r2?: unknown;
  r1r2?: unknown;
  liveCsa?: unknown;
  cpcCsa?: unknown;
}

export interface ContinuityFault {
  type: 'BROKEN' | 'UNBALANCED' | 'RATIO' | 'SPUR';
  code: 'C2' | 'C3';
  message: string;
  expected?: string;
  measured: string;
}

export type ContinuityColumn = 'cont_r1' | 'cont_rn' | 'cont_r2_cpc' | 'cont_R1R2';

export interface InsulationVerdict {
  status: 'DANGER' | 'FAILURE' | 'IMPROVEMENT' | 'WARNING';
  variant: 'destructive' | 'warning';
  code?: 'C1' | 'C2' | 'C3';
  title: string;
  message: string;
  isActionable: boolean;
}

export interface MaxZsFault {
  max: number;
  measured: number;
  message: string;
  c3Message?: string;
}

export interface RcdTripVerdict {
  status: 'FAIL' | 'MARGINAL';
  variant: 'destructive' | 'warning';
  code?: 'C2';
  title: string;
  message: string;
  isActionable: boolean;
  tripTime: string | number;
  maxAllowed: number;
}

export const RCD_C3_ADVISORY = 'RCD tests recorded. Use C3 only if you confirm the RCD provides fault protection and other BS 7671 requirements are met.';

function text(value: unknown): string {
  return value === null || value === undefined ? '' : String(value);
}

/** LIM, INF, 999, anything with OPEN or ">" reads as an open circuit. */
export function isOpenCircuitMarker(value: unknown): boolean {
  const trimmed = text(value).trim().toUpperCase();
  if (trimmed === '') return false;
  return trimmed === 'LIM' || trimmed === 'INF' || trimmed === '999' || trimmed.includes('OPEN') || trimmed.includes('>');
}

export function parseContinuityReading(value: unknown): number | null {
  if (text(value).trim() === '' || isOpenCircuitMarker(value)) return null;
  const number = leadingNumber(value);
  return Number.isFinite(number) ? number : null;
}

/** A conductor size in mm²; "2x1.5" is 3 (two cables in parallel). */
export function parseConductorCsa(value: unknown): number | null {
  const raw = text(value);
  if (raw.trim() === '') return null;
  const rest = raw.toLowerCase().replace(/mm2|mm|sqmm|\s/g, '');
  if (/[x*]/.test(rest)) {
    const parts = rest.split(/[x*]/).filter((part) => part !== '');
    if (parts.length === 0) return null;
    let product = 1;
    for (const part of parts) {
      const number = Number(part);
      if (!Number.isFinite(number)) return null;
      product *= number;
    }
    return product;
  }
  const number = leadingNumber(rest);
  return Number.isFinite(number) ? number : null;
}

/** Continuity faults by grid column; a later fault on the same column replaces an earlier one. */
export function checkContinuityReadings(readings: ContinuityReadings): Partial<Record<ContinuityColumn, ContinuityFault>> {
  const faults: Partial<Record<ContinuityColumn, ContinuityFault>> = {};
  const broken: [ContinuityColumn, unknown, string, string][] = [
    ['cont_r1', readings.r1, 'Line conductor', 'r1'],
    ['cont_rn', readings.rn, 'Neutral conductor', 'rn'],
    ['cont_r2_cpc', readings.r2, 'CPC', 'r2'],
  ];
  for (const [column, value, conductor, reference] of broken) {
    if (!isOpenCircuitMarker(value)) continue;
    faults[column] = {
      type: 'BROKEN',
      code: 'C2',
      message: `Broken ${conductor}. ${reference} indicates an open circuit.`,
      measured: text(value).trim() || 'OPEN',
    };
  }
  const r1 = parseContinuityReading(readings.r1);
  const rn = parseContinuityReading(readings.rn);
  const r2 = parseContinuityReading(readings.r2);
  const r1r2 = parseContinuityReading(readings.r1r2);
  const live = parseConductorCsa(readings.liveCsa);
  const cpc = parseConductorCsa(readings.cpcCsa);

  if (r1 !== null && rn !== null && exceeds(Math.abs(r1 - rn), 0.05)) {
    const fault: ContinuityFault = {
      type: 'UNBALANCED',
      code: 'C2',
      message: `Ring unbalanced. r1 (${shortNumber(r1)}) and rn (${shortNumber(rn)}) differ by ${toTwoPlaces(Math.abs(r1 - rn))}Ω (>0.05Ω).`,
      expected: `±${shortNumber(r1)}`,
      measured: shortNumber(rn),
    };
    faults.cont_r1 = fault;
    faults.cont_rn = {...fault};
  }

  if (r1 !== null && r2 !== null && live !== null && cpc !== null && cpc !== 0 && live / cpc > 0) {
    const ratio = live / cpc;
    const expected = r1 * ratio;
    const tolerance = Math.max(expected * 0.1, 0.05);
    const size = `${shortNumber(live)}/${shortNumber(cpc)}mm²`;
    if (exceeds(r2, expected + tolerance)) {
      faults.cont_r2_cpc = {
        type: 'RATIO',
        code: 'C2',
        message: `High r2 for ${size}. Measured (${shortNumber(r2)}) is higher than expected (~${toTwoPlaces(expected)}). Suggests loose connection or wrong cable size.`,
        expected: `< ${toTwoPlaces(expected + tolerance)}`,
        measured: shortNumber(r2),
      };
    } else if (exceeds(expected - tolerance, r2)) {
      faults.cont_r2_cpc = {
        type: 'RATIO',
        code: 'C3',
        message: `Low r2 for ${size}. Measured (${shortNumber(r2)}) is lower than expected (~${toTwoPlaces(expected)}). Possible parallel earth path or incorrect CSA.`,
        expected: `> ${toTwoPlaces(expected - tolerance)}`,
        measured: shortNumber(r2),
      };
    }
  }

  // The spur check is only meaningful once the cable is recorded, so it waits for the cpc size.
  if (r1 !== null && r2 !== null && r1r2 !== null && cpc !== null) {
    const calculated = (r1 + r2) / 4;
    if (exceeds(r1r2, calculated + 0.05)) {
      faults.cont_R1R2 = {
        type: 'SPUR',
        code: 'C3',
        message: `High reading. Measured (${shortNumber(r1r2)}) > Calculated Max (${toTwoPlaces(calculated)}). Suggests a spur or loose connection.`,
        expected: `< ${toTwoPlaces(calculated)}`,
        measured: shortNumber(r1r2),
      };
    }
  }
  return faults;
}

/**
 * The minimum insulation resistance for the test voltage (BS 7671 Table 64):
 * 0.5 MΩ for SELV and PELV circuits tested at 250 V, 1.0 MΩ otherwise.
 */
export function insulationMinimumMOhms(testVoltage?: unknown): number {
  const volts = leadingNumber(testVoltage);
  return Number.isFinite(volts) && volts > 0 && volts <= 250 ? 0.5 : 1;
}

export function checkInsulationReading(value: unknown, testVoltage?: unknown): InsulationVerdict | null {
  const trimmed = text(value).trim();
  if (trimmed === '' || trimmed.startsWith('>')) return null;
  const reading = trimmed.startsWith('<') ? 0 : leadingNumber(trimmed);
  if (!Number.isFinite(reading)) return null;
  const minimum = insulationMinimumMOhms(testVoltage);
  if (reading < 0.5) {
    return {
      status: 'DANGER',
      variant: 'destructive',
      code: 'C1',
      title: 'Danger Present (C1)',
      message: `Reading of ${trimmed} MΩ indicates a serious breakdown of insulation. Immediate action required.`,
      isActionable: true,
    };
  }
  // At 250 V the minimum is 0.5 MΩ, so a reading from there up is compliant and only warned about.
  if (minimum === 1 && reading < 1) {
    return {
      status: 'FAILURE',
      variant: 'destructive',
      code: 'C2',
      title: 'Potentially Dangerous (C2)',
      message: `Reading of ${trimmed} MΩ is below the acceptable threshold (1.0 MΩ). Urgent remedial action required.`,
      isActionable: true,
    };
  }
  if (minimum === 1 && reading < 2) {
    return {
      status: 'IMPROVEMENT',
      variant: 'destructive',
      code: 'C3',
      title: 'Improvement Recommended (C3)',
      message: `Reading of ${trimmed} MΩ implies deterioration. Investigation recommended.`,
      isActionable: true,
    };
  }
  if (reading < 999) {
    return {
      status: 'WARNING',
      variant: 'warning',
      title: 'Low Insulation Resistance',
      message: `Reading of ${trimmed} MΩ is compliant (>${minimum.toFixed(1)} MΩ) but indicates imperfect insulation.`,
      isActionable: false,
    };
  }
  return null;
}

const RCD_STANDARD = /^(BS\s*)?(EN\s*)?(IEC\s*)?(61008|61009)(-\d+)*(:\d{4})?$/;
const RCD_TYPES = new Set(['AC', 'A', 'F', 'B', 'B+', 'S', 'A-S', 'AC-S']);

/** 300 ms for a general RCD, 500 ms for a time-delayed (type S) one. */
function rcdLimitMs(type: string): number {
  return type.includes('S') ? 500 : 300;
}

/** Zs against its limit: the RCD limit on TT, else the device's maximum Zs unless a verified RCD gives protection. */
export function checkMaxZs(row: ScheduleRowValues, earthingSystem: EarthingFamily = 'Unknown'): MaxZsFault | null {
  const measured = parsePositiveNumber(row.maxZsMeasuredOhms);
  if (measured === null) return null;
  const standard = text(row.rcd_bsEn).trim().toUpperCase();
  const standardOk = RCD_STANDARD.test(standard);
  const type = text(row.rcd_type)
    .trim()
    .toUpperCase()
    .replace(/^TYPE\s*/, '');
  const typeOk = RCD_TYPES.has(type);
  const ratingA = parsePositiveNumber(row.rcd_ratingA);
  const idn = parsePositiveNumber(row.rcd_operatingCurrentMa);
  const tripMs = parsePositiveNumber(row.rcdTest_operatingTimeMs);
  const disconnectS = parsePositiveNumber(row.maxDisconnectionTimeSecs);
  const limitMs = rcdLimitMs(type);
  const rcdComplete = standardOk && typeOk && ratingA !== null && idn !== null;
  // A trip time that reaches the limit is a failed test, so it verifies nothing.
  const rcdVerified =
    rcdComplete && tripMs !== null && disconnectS !== null && row.rcdTest_testButtonOk === true && tripMs < limitMs && tripMs <= disconnectS * 1000;

  if (earthingSystem === 'TT' && rcdComplete && idn !== null) {
    const ttLimit = Math.ceil(50 / (idn / 1000));
    if (measured > ttLimit) {
      return {
        max: ttLimit,
        measured,
        message: `Measured Zs (${shortNumber(measured)}Ω) exceeds maximum permitted Zs (${ttLimit}Ω) for TT RCD fault protection (${shortNumber(idn)}mA).`,
      };
    }
    if (rcdVerified) return null;
  }
  const deviceLimit = parsePositiveNumber(row.opd_maxZsOhms);
  if (deviceLimit === null || measured <= deviceLimit) return null;
  let message = `Measured Zs (${shortNumber(measured)}Ω) exceeds maximum permitted Zs (${shortNumber(deviceLimit)}Ω) for the protective device.`;
  if (earthingSystem === 'TT') message += ' RCD fault protection has not been verified for this TT circuit.';
  const fault: MaxZsFault = {max: deviceLimit, measured, message};
  if (earthingSystem !== 'TT' && rcdVerified && idn !== null && tripMs !== null && measured <= 50 / (idn / 1000)) {
    fault.c3Message = `${message} RCD/RCBO (${standard}, ${shortNumber(idn)}mA) operated in ${shortNumber(tripMs)}ms; test button satisfactory. Inspector confirms the RCD provides fault protection and the other applicable BS 7671 requirements are met. Improvement recommended (C3).`;
  }
  return fault;
}

/** The RCD trip time against its limit: reaching the limit fails, a slow but passing trip is marginal. */
export function rcdTripAlert(tripTime: unknown, rcdType: unknown): RcdTripVerdict | null {
  const trimmed = text(tripTime).trim();
  if (trimmed === '') return null;
  const limit = text(rcdType).toLowerCase().includes('s') ? 500 : 300;
  if (trimmed.startsWith('>')) {
    const named = /^>\s*(\d+)/.exec(trimmed);
    const ms = named ? Number(named[1]) : 300;
    return {
      status: 'FAIL',
      variant: 'destructive',
      code: 'C2',
      title: 'RCD Did Not Trip',
      message: `RCD failed to operate within ${ms}ms. Device requires replacement or investigation.`,
      isActionable: true,
      tripTime: trimmed,
      maxAllowed: limit,
    };
  }
  const value = leadingNumber(trimmed);
  if (!Number.isFinite(value)) return null;
  if (value >= limit) {
    return {
      status: 'FAIL',
      variant: 'destructive',
      code: 'C2',
      title: 'RCD Trip Time Exceeded',
      message: `Trip time of ${trimmed}ms exceeds maximum permitted (${limit}ms). RCD requires replacement.`,
      isActionable: true,
      tripTime: value,
      maxAllowed: limit,
    };
  }
  if (value > 40) {
    return {
      status: 'MARGINAL',
      variant: 'warning',
      title: 'RCD Slow Response',
      message: `Trip time of ${trimmed}ms is within limits but slower than expected. Consider monitoring or replacement.`,
      isActionable: false,
      tripTime: value,
      maxAllowed: limit,
    };
  }
  return null;
}
