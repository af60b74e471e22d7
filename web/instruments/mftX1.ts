import type {TesterMeasurement} from './types.ts';

/** The two GATT services on which the MFT-X1 publishes results, in the order they are tried. */
export const TESTER_SERVICE_UUIDS = ['88002301-0015-11e2-9e9a-111111111111', '65333333-a115-11e2-9e9a-0800200ca100'] as const;

export const MFT_X1_FUNCTION_LABELS: Readonly<Record<number, string>> = {
  2: 'IR L-PE',
  3: 'IR L-N',
  4: 'IR N-PE',
  6: 'r1',
  7: 'rn',
  8: 'r2',
  9: 'R1+R2',
  10: 'R2',
  11: 'Zs',
  12: 'Ze',
  13: 'Zdb',
  17: 'IR L1-L2',
  18: 'IR L2-L3',
  19: 'IR L3-L1',
};

const MIN_FRAME = 42;
const KIND_CONTINUITY = 1;
const KIND_INSULATION = 4;
const KIND_LOOP = 5;
const KIND_RCD = 6;

// Offsets into the notification value.
const AT_KIND = 3;
const AT_CIRCUIT = 38;
const AT_PHASE = 39;
const AT_FUNCTION = 41;
const AT_TEST_VOLTAGE = 43;
const AT_RANGE_OR_LOOP_A = 48;
const AT_INSULATION = 49;
const AT_FAULT_CURRENT = 56;
const AT_RCD_TIME = 57;
const AT_CONTINUITY = 61;
const AT_LOOP_B = 64;

export type MftX1Bytes = DataView | ArrayBufferView | ArrayBufferLike | ArrayLike<number>;

/** A view over exactly the notification's bytes, honouring a typed array's or DataView's own offset. */
function viewOf(bytes: MftX1Bytes): DataView {
  if (bytes instanceof DataView) return bytes;
  if (ArrayBuffer.isView(bytes)) return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes instanceof ArrayBuffer || (typeof SharedArrayBuffer !== 'undefined' && bytes instanceof SharedArrayBuffer)) {
    return new DataView(bytes as ArrayBuffer);
  }
  return new DataView(Uint8Array.from(bytes as ArrayLike<number>).buffer);
}

export function functionLabel(code: number): string {
  return MFT_X1_FUNCTION_LABELS[code] ?? `Unknown (0x${code.toString(16)})`;
}

export function phaseText(code: number): string | undefined {
  if (code === 0) return undefined;
  if (code >= 1 && code <= 3) return `L${code}`;
  return `P${code}`;
}

function insulationUnit(range: number): string {
  if (range === 1) return 'MΩ';
  if (range === 2) return 'kΩ';
  return 'Ω';
}

type Decoded = Pick<TesterMeasurement, 'type' | 'value' | 'unit' | 'category' | 'testVoltage' | 'secondaryValue' | 'secondaryUnit'>;

function continuity(view: DataView, label: string): Decoded | null {
  if (view.byteLength <= AT_CONTINUITY) return null;
  return {type: `Continuity ${label}`, value: (view.getUint8(AT_CONTINUITY) / 100).toFixed(2), unit: 'Ω', category: 'continuity'};
}

// A field whose bytes did not arrive gives no reading: reading them as 0
// would put a plausible but false value (a passing 0.0 ms trip, 0.00 Ω) on a
// certificate.
function insulation(view: DataView, label: string): Decoded | null {
  if (view.byteLength < AT_INSULATION + 2) return null;
  return {
    type: `Insulation ${label}`,
    value: String(view.getUint16(AT_INSULATION, true)),
    unit: insulationUnit(view.getUint8(AT_RANGE_OR_LOOP_A)),
    testVoltage: String(view.getUint16(AT_TEST_VOLTAGE, true)),
    category: 'insulation',
  };
}

function loop(view: DataView, label: string): Decoded | null {
  const length = view.byteLength;
  if (length <= AT_RANGE_OR_LOOP_A) return null;
  let hundredths = view.getUint8(AT_RANGE_OR_LOOP_A);
  if (hundredths === 0) {
    if (length <= AT_LOOP_B) return null;
    hundredths = view.getUint8(AT_LOOP_B);
  }
  const reading: Decoded = {type: `Loop ${label}`, value: (hundredths / 100).toFixed(2), unit: 'Ω', category: 'loop'};
  // A missing current byte loses only the second result, not the impedance.
  const current = length > AT_FAULT_CURRENT ? view.getUint8(AT_FAULT_CURRENT) / 100 : 0;
  if (current > 0) {
    reading.secondaryValue = current.toFixed(2);
    reading.secondaryUnit = 'kA';
  }
  return reading;
}

function rcd(view: DataView): Decoded | null {
  if (view.byteLength < AT_RCD_TIME + 2) return null;
  const ms = view.getUint16(AT_RCD_TIME, true) / 10;
  // The instrument's over-range: a trip slower than 300 ms is reported as ">300".
  return {type: 'RCD', value: ms > 300 ? '>300' : ms.toFixed(1), unit: 'ms', category: 'rcd'};
}

/**
 * One MFT-X1 notification or indication value as a reading, or nothing when
 * the frame is too short or the bytes of its value are missing.
 */
export function decodeMftX1Notification(bytes: MftX1Bytes, now: () => Date = () => new Date()): TesterMeasurement | null {
  try {
    const view = viewOf(bytes);
    if (view.byteLength < MIN_FRAME) return null;
    const kind = view.getUint8(AT_KIND);
    const circuit = view.getUint8(AT_CIRCUIT);
    const phase = phaseText(view.getUint8(AT_PHASE));
    const label = functionLabel(view.getUint8(AT_FUNCTION));
    let decoded: Decoded | null;
    switch (kind) {
      case KIND_INSULATION:
        decoded = insulation(view, label);
        break;
      case KIND_LOOP:
        decoded = loop(view, label);
        break;
      case KIND_RCD:
        decoded = rcd(view);
        break;
      case KIND_CONTINUITY:
      default:
        decoded = continuity(view, label);
    }
    if (!decoded) return null;
    const reading: TesterMeasurement = {...decoded, timestamp: now().toISOString()};
    if (circuit > 0) reading.circuitNumber = circuit;
    if (phase) reading.phase = phase;
    return reading;
  } catch (error) {
    console.error('[MeggerBLE] Parse error:', error);
    return null;
  }
}
