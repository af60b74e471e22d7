/**
 * One reading from a test instrument, handed by value from either live link
 * (Bluetooth LE or serial) to the schedule's reading handler. Every field is
 * text unless noted; `unit` is exact ("Ω" is U+03A9) and consumers convert to
 * their column's unit themselves, since insulation may arrive in kΩ or Ω and
 * a fault current in "A".
 */
export interface TesterMeasurement {
  /** What was measured; the schedule routes readings by the words in it. */
  type: string;
  /** Decimal text as measured, or the instrument's own text (e.g. ">299"). */
  value: string;
  unit: string;
  /** ISO 8601 date and time of decoding. */
  timestamp: string;
  /** Insulation test voltage in volts, decimal digits. */
  testVoltage?: string;
  /** A second result of the same test, e.g. the prospective fault current of a loop test. */
  secondaryValue?: string;
  secondaryUnit?: string;
  /** Circuit number 1–255 when the instrument sends one. */
  circuitNumber?: number;
  /** "L1", "L2", "L3", "P<code>", or absent. */
  phase?: string;
  category?: 'continuity' | 'insulation' | 'loop' | 'rcd';
  settings?: string;
  rcd_type?: string;
  origin?: string;
  /** The complete frame text that produced a serial reading. */
  raw?: string;
}

/** The reading handler both links are given; it returns nothing and never throws. */
export type MeasurementHandler = (measurement: TesterMeasurement) => void;

/** What the circuit schedule step hands an instrument menu mounted beside the grid. */
export interface InstrumentControlsProps {
  onMeasurementReceived: MeasurementHandler;
  /** Locked, or the board has no rows. */
  disabled: boolean;
}
