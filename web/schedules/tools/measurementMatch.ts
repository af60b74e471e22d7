import {formatPhaseCircuitRef, parsePhaseCircuitRef, parseTpCircuitWay} from '../circuitRefs.ts';

// Which row of the board a reading that names its own circuit belongs to. The
// answer is the row or the precise reason none can be chosen, so the step can
// say what to do instead of guessing.

export type MeasurementMatchStatus = 'matched' | 'manual-selection' | 'phase-required' | 'invalid-phase' | 'combined-way' | 'ambiguous' | 'not-found';

export interface MeasurementMatch {
  status: MeasurementMatchStatus;
  rowIndex: number | null;
  circuitReference: string | null;
  receivedPhase?: string;
}

export interface MeasurementMatchInput {
  circuits: readonly {circuitNumber?: unknown}[];
  circuitNumber: number;
  measurementPhase?: unknown;
  phaseConfiguration?: unknown;
  selectedRow: number | null;
}

const asText = (value: unknown) => (value === null || value === undefined ? '' : String(value));

export function normalizeCircuitRef(value: unknown): string {
  return asText(value).trim().toUpperCase().replace(/\s+/g, '');
}

export function parseTesterPhase(value: unknown): 'L1' | 'L2' | 'L3' | null {
  const phase = asText(value).trim().toUpperCase();
  return phase === 'L1' || phase === 'L2' || phase === 'L3' ? phase : null;
}

export function hasTesterPhase(value: unknown): boolean {
  const phase = asText(value).trim().toUpperCase();
  return phase !== '' && phase !== '--';
}

export function isRowIndexValid(rows: readonly unknown[], index: number | null | undefined): index is number {
  return index !== null && index !== undefined && Number.isInteger(index) && index >= 0 && index < rows.length;
}

const none = (status: MeasurementMatchStatus, circuitReference: string | null = null): MeasurementMatch => ({status, rowIndex: null, circuitReference});

export function matchMeasurementRow({circuits, circuitNumber, measurementPhase, phaseConfiguration, selectedRow}: MeasurementMatchInput): MeasurementMatch {
  const threePhase =
    phaseConfiguration === '3' ||
    (phaseConfiguration !== '1' && circuits.some((c) => parsePhaseCircuitRef(c.circuitNumber) !== null || parseTpCircuitWay(c.circuitNumber) !== null));

  const candidates = (fits: (circuit: {circuitNumber?: unknown}) => boolean) => circuits.flatMap((c, i) => (fits(c) ? [i] : []));

  if (!threePhase) {
    const wanted = normalizeCircuitRef(circuitNumber);
    // The phase is ignored here, and of rows sharing a number the first takes the reading.
    const row = circuits.findIndex((c) => normalizeCircuitRef(c.circuitNumber) === wanted);
    if (row < 0) return none('not-found', String(circuitNumber));
    return {status: 'matched', rowIndex: row, circuitReference: String(circuitNumber)};
  }

  if (circuits.some((c) => parseTpCircuitWay(c.circuitNumber) === circuitNumber)) return none('combined-way', `${circuitNumber}/TP`);
  const phase = parseTesterPhase(measurementPhase);
  if (!phase) {
    if (hasTesterPhase(measurementPhase)) return {...none('invalid-phase'), receivedPhase: asText(measurementPhase)};
    if (isRowIndexValid(circuits, selectedRow)) return {status: 'manual-selection', rowIndex: selectedRow, circuitReference: null};
    return none('phase-required');
  }
  const phaseNumber = Number(phase.slice(1));
  const reference = formatPhaseCircuitRef(circuitNumber, phaseNumber);
  const rows = candidates((c) => {
    const ref = parsePhaseCircuitRef(c.circuitNumber);
    return ref !== null && ref.way === circuitNumber && ref.phase === phaseNumber;
  });
  if (rows.length === 0) return none('not-found', reference);
  if (rows.length > 1) return none('ambiguous', reference);
  return {status: 'matched', rowIndex: rows[0]!, circuitReference: normalizeCircuitRef(circuits[rows[0]!]!.circuitNumber)};
}
