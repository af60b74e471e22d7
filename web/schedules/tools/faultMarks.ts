import type {CircuitGridRow} from '../../data/boardRecords.ts';
import type {EarthingFamily} from '../earthingSystem.ts';
import {
  checkContinuityReadings,
  checkInsulationReading,
  checkMaxZs,
  insulationMinimumMOhms,
  RCD_C3_ADVISORY,
  rcdTripAlert,
  type ContinuityFault,
  type InsulationVerdict,
  type MaxZsFault,
  type RcdTripVerdict,
} from '../faultChecks.ts';
import {shortNumber} from '../maxZs.ts';

// Which cells of a board break a rule, and what the touch panel and the
// popover say about each. The RCD trip time is judged by its type's limit
// (500 ms for type S, else 300 ms) only where the certificate asks for it:
// the EIC and COC record the trip time without judging it.

export type FaultMark =
  | {type: 'RING'; className: string; fault: ContinuityFault}
  | {type: 'IR'; className: string; fault: InsulationVerdict}
  | {type: 'ZS'; className: string; fault: MaxZsFault}
  | {type: 'RCD'; className: string; fault: RcdTripVerdict};

export type FaultMap = ReadonlyMap<string, FaultMark>;

export const faultKey = (row: number, column: string) => `${row}:${column}`;

const verdictClass = (variant: string) => (variant === 'warning' ? 'ir-warning-cell' : 'zs-warning-cell');

export interface FaultChecks {
  /** Mark RCD trip times against their limit (the EICR does; the EIC and COC do not). */
  rcdTripTime: boolean;
}

export function buildFaultMap(rows: readonly CircuitGridRow[], earthingSystem: EarthingFamily, checks: FaultChecks): Map<string, FaultMark> {
  const map = new Map<string, FaultMark>();
  rows.forEach((row, i) => {
    const ring = checkContinuityReadings({
      r1: row.cont_r1,
      rn: row.cont_rn,
      r2: row.cont_r2_cpc,
      r1r2: row.cont_R1R2,
      liveCsa: row.conductorLiveCsa,
      cpcCsa: row.conductorCpcCsa,
    });
    for (const [column, fault] of Object.entries(ring)) if (fault) map.set(faultKey(i, column), {type: 'RING', className: 'zs-warning-cell', fault});
    for (const column of ['ins_L_L_MOhms', 'ins_L_E_MOhms'] as const) {
      const verdict = checkInsulationReading(row[column], row.ins_testVoltageVDC);
      if (verdict) map.set(faultKey(i, column), {type: 'IR', className: verdictClass(verdict.variant), fault: verdict});
    }
    const zs = checkMaxZs(row, earthingSystem);
    if (zs) map.set(faultKey(i, 'maxZsMeasuredOhms'), {type: 'ZS', className: 'zs-warning-cell', fault: zs});
    if (!checks.rcdTripTime) return;
    const rcd = rcdTripAlert(row.rcdTest_operatingTimeMs, row.rcd_type);
    if (rcd) map.set(faultKey(i, 'rcdTest_operatingTimeMs'), {type: 'RCD', className: verdictClass(rcd.variant), fault: rcd});
  });
  return map;
}

export interface ValidationItem {
  type: FaultMark['type'];
  title: string;
  message: string;
  code: string;
  variant: string;
  locationRef: string;
  c3Message?: string;
}

const textOf = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

/**
 * How a fault's texts name its circuit: by number; a row without one (a freshly inserted row) by
 * its description, so a logged observation still says which circuit it is about; only a row with
 * neither falls back to `unnamed`.
 */
function circuitName(row: Pick<CircuitGridRow, 'circuitNumber' | 'description'>, unnamed: string): string {
  const number = textOf(row.circuitNumber);
  if (number) return `Circuit ${number}`;
  return textOf(row.description) || unnamed;
}

export function validationItemFor(mark: FaultMark, row: CircuitGridRow, index: number): ValidationItem {
  const locationRef = circuitName(row, `Circuit ${index + 1}`);
  switch (mark.type) {
    case 'RING':
      return {type: 'RING', title: 'Ring Circuit Issue', message: mark.fault.message, code: mark.fault.code, variant: 'destructive', locationRef};
    case 'IR':
      return {type: 'IR', title: mark.fault.title, message: mark.fault.message, code: mark.fault.code ?? '', variant: mark.fault.variant, locationRef};
    case 'ZS':
      return {
        type: 'ZS',
        title: 'Max Zs Exceeded',
        message: mark.fault.message,
        code: 'C2',
        variant: 'destructive',
        locationRef,
        ...(mark.fault.c3Message ? {c3Message: mark.fault.c3Message} : {}),
      };
    case 'RCD':
      return {type: 'RCD', title: mark.fault.title, message: mark.fault.message, code: mark.fault.code ?? '', variant: mark.fault.variant, locationRef};
  }
}

export interface FaultPopoverContent {
  variant: string;
  title: string;
  measuredLabel: string;
  measuredValue: string;
  limitLabel: string;
  limitValue: string;
  code?: string;
  isActionable: boolean;
  location: string;
  observationText: string;
  alternativeCode?: string;
  alternativeMessage?: string;
  c3ObservationText?: string;
}

const RING_TITLES: Readonly<Record<string, string>> = {
  BROKEN: 'Broken Ring',
  UNBALANCED: 'Ring Unbalanced',
  RATIO: 'Ratio Error',
  SPUR: 'High Reading',
  POLARITY: 'Polarity Error',
};

/** What the desktop popover shows for one marked cell; the location and texts name the board and circuit. */
export function faultPopoverContent(mark: FaultMark, row: CircuitGridRow, designation: string | null | undefined, cellValue: unknown): FaultPopoverContent {
  const board = designation && designation.trim() !== '' ? designation.trim() : 'DB';
  const circuit = circuitName(row, 'Circuit Unknown');
  const location = `${board} / ${circuit}`;
  const text = (message: string) => `${circuit} (${board}): ${message}`;
  const value = cellValue === null || cellValue === undefined ? '' : String(cellValue);
  switch (mark.type) {
    case 'RING':
      return {
        variant: 'destructive',
        title: RING_TITLES[mark.fault.type] ?? 'Ring Fault',
        measuredLabel: 'Reading',
        measuredValue: mark.fault.measured || 'N/A',
        limitLabel: 'Expected',
        limitValue: mark.fault.expected ?? '-',
        code: mark.fault.code,
        isActionable: true,
        location,
        observationText: text(mark.fault.message),
      };
    case 'IR':
      return {
        variant: mark.fault.variant,
        title: mark.fault.title,
        measuredLabel: 'Reading',
        measuredValue: `${value} MΩ`,
        limitLabel: 'Min Allowed',
        // The limit shown is the row's own: 0.5 MΩ for a 250 V test, else 1.0 MΩ.
        limitValue: `${insulationMinimumMOhms(row.ins_testVoltageVDC).toFixed(1)} MΩ`,
        code: mark.fault.code ?? '',
        isActionable: mark.fault.isActionable,
        location,
        observationText: text(mark.fault.message),
      };
    case 'ZS':
      return {
        variant: 'destructive',
        title: 'Max Zs Exceeded',
        measuredLabel: 'Measured',
        measuredValue: `${shortNumber(mark.fault.measured)}Ω`,
        limitLabel: 'Max Allowed',
        limitValue: `${shortNumber(mark.fault.max)}Ω`,
        code: 'C2',
        isActionable: true,
        location,
        observationText: text(mark.fault.message),
        ...(mark.fault.c3Message ? {alternativeCode: 'C3', alternativeMessage: RCD_C3_ADVISORY, c3ObservationText: text(mark.fault.c3Message)} : {}),
      };
    case 'RCD':
      return {
        variant: mark.fault.variant,
        title: mark.fault.title,
        measuredLabel: 'Trip Time',
        measuredValue: `${value} ms`,
        limitLabel: 'Max Allowed',
        limitValue: `${mark.fault.maxAllowed} ms`,
        code: mark.fault.code ?? '',
        isActionable: mark.fault.isActionable,
        location,
        observationText: text(mark.fault.message),
      };
  }
}

/** What a certificate that records no observations (the EIC/COC) shows of a fault: no code, no text to log, no C3 alternative. */
export type FaultNoticeContent = Omit<FaultPopoverContent, 'code' | 'observationText' | 'alternativeCode' | 'alternativeMessage' | 'c3ObservationText'>;

export function faultNoticeContent(mark: FaultMark, row: CircuitGridRow, designation: string | null | undefined, cellValue: unknown): FaultNoticeContent {
  const {variant, title, measuredLabel, measuredValue, limitLabel, limitValue, location} = faultPopoverContent(mark, row, designation, cellValue);
  // Without an observation to log, a ring fault is named by what it is, not by the finding it would record.
  return {
    variant,
    title: mark.type === 'RING' ? 'Ring Circuit Issue' : title,
    measuredLabel,
    measuredValue,
    limitLabel,
    limitValue,
    location,
    isActionable: false,
  };
}

/** The touch card of such a certificate: the C3 alternative is an observation choice, so it is left out. */
export function noticeItemFor(mark: FaultMark, row: CircuitGridRow, index: number): ValidationItem {
  const {c3Message: _alternative, ...item} = validationItemFor(mark, row, index);
  return item;
}
