import type {TesterMeasurement} from './types.ts';

/** Ends each block of a result frame; a frame is complete at the second one. */
export const FRAME_CLOSING_MARKER = '[/BLob]';
/** Text kept while waiting for a frame; the oldest goes first beyond this. */
export const MAX_PENDING_TEXT = 16 * 1024;

// A tag runs from "[" to the next "]" on the same line.
const TAG = /\[([^\]\r\n]*)\]/g;
const VOLTAGE_SETTING = /VOLTAGE\s*=\s*(\d+)/i;

interface Tag {
  name: string;
  parameter: string;
}

function* tags(text: string): Generator<Tag> {
  for (const match of text.matchAll(TAG)) {
    const inner = match[1]!;
    const space = inner.indexOf(' ');
    if (space <= 0) yield {name: inner, parameter: ''};
    else yield {name: inner.slice(0, space), parameter: inner.slice(space + 1).replaceAll('"', '')};
  }
}

function countMarkers(text: string): number {
  let count = 0;
  for (let at = text.indexOf(FRAME_CLOSING_MARKER); at >= 0; at = text.indexOf(FRAME_CLOSING_MARKER, at + FRAME_CLOSING_MARKER.length)) {
    count += 1;
  }
  return count;
}

function isCompleteFrame(text: string): boolean {
  return countMarkers(text) >= 2 && text.includes('RESULT_VALUE') && text.includes('RESULT_UNIT');
}

interface Pair {
  value: string;
  unit: string;
}

function chooseResult(type: string, pairs: readonly Pair[]): {main: Pair; secondary?: Pair} | null {
  const lower = type.toLowerCase();
  if ((lower.includes('loop') || lower.includes('pscc')) && pairs.length >= 2) {
    const main = pairs.find((p) => p.unit.toLowerCase().includes('ohm'));
    if (!main) return null;
    const secondary = pairs.find((p) => ['a', 'amps'].includes(p.unit.toLowerCase()));
    return {main, secondary};
  }
  if (lower.includes('rcd') && pairs.length >= 2) {
    return {main: pairs.find((p) => p.unit.toLowerCase() === 'ms') ?? pairs[0]!};
  }
  return {main: pairs[pairs.length - 1]!};
}

/**
 * The MFT 1741's result frame as a reading, or nothing when the text holds no
 * complete frame or no usable result. Every text in the reading is the
 * instrument's own and must be shown as text, never as markup.
 */
export function parseMegger1741Frame(text: string, now: () => Date = () => new Date()): TesterMeasurement | null {
  if (!isCompleteFrame(text)) return null;
  const pairs: Pair[] = [];
  const settings: string[] = [];
  let pending: string | null = null;
  let type = '';
  let rcdType: string | undefined;
  let origin: string | undefined;
  for (const {name, parameter} of tags(text)) {
    switch (name) {
      case 'RESULT_VALUE':
        pending = parameter;
        break;
      case 'RESULT_UNIT':
        if (pending !== null) pairs.push({value: pending, unit: parameter});
        pending = null;
        break;
      case 'RESULT_TYPE':
        type = parameter.trim();
        break;
      case 'DESCRIPTIVE_VAR':
        settings.push(parameter);
        break;
      case 'RCD_TYPE':
        rcdType = parameter;
        break;
      case 'ORIGIN':
        origin = parameter;
        break;
    }
  }
  if (pairs.length === 0) return null;
  const chosen = chooseResult(type, pairs);
  if (!chosen || chosen.main.value === '') return null;
  let testVoltage: string | undefined;
  for (const setting of settings) {
    const match = VOLTAGE_SETTING.exec(setting);
    if (match) testVoltage = match[1];
  }
  const reading: TesterMeasurement = {
    type: type || 'Unknown',
    value: chosen.main.value,
    unit: chosen.main.unit,
    timestamp: now().toISOString(),
    raw: text,
  };
  if (settings.length > 0) reading.settings = settings.join(', ');
  if (rcdType !== undefined) reading.rcd_type = rcdType;
  if (origin !== undefined) reading.origin = origin;
  if (chosen.secondary) {
    reading.secondaryValue = chosen.secondary.value;
    reading.secondaryUnit = chosen.secondary.unit;
  }
  if (testVoltage !== undefined) reading.testVoltage = testVoltage;
  return reading;
}

/**
 * Collects the decoded text of one read session and cuts it into frames.
 * A frame ends at its second closing marker; what follows stays for the next
 * frame, so two frames sent together give two readings. Text that never
 * completes a frame is capped, oldest first, so a chattering port cannot grow
 * the buffer or the parsing cost without bound.
 */
export class Megger1741Accumulator {
  private text = '';
  /** Where the search for the next marker resumes. */
  private scanFrom = 0;
  /** Index just past the frame's first marker, or -1 before it arrives. */
  private firstMarkerEnd = -1;

  constructor(
    private readonly now: () => Date = () => new Date(),
    private readonly cap = MAX_PENDING_TEXT,
  ) {}

  get pending(): string {
    return this.text;
  }

  reset(): void {
    this.text = '';
    this.scanFrom = 0;
    this.firstMarkerEnd = -1;
  }

  /** Adds a chunk and returns the readings of every frame it completed, in order. */
  push(chunk: string): TesterMeasurement[] {
    const readings: TesterMeasurement[] = [];
    this.text += chunk;
    for (;;) {
      const found = this.text.indexOf(FRAME_CLOSING_MARKER, this.scanFrom);
      if (found < 0) break;
      const end = found + FRAME_CLOSING_MARKER.length;
      if (this.firstMarkerEnd < 0) {
        this.firstMarkerEnd = end;
        this.scanFrom = end;
        continue;
      }
      // The line break after the previous frame's marker is not part of this frame.
      const frame = this.text.slice(0, end).trimStart();
      this.text = this.text.slice(end);
      this.scanFrom = 0;
      this.firstMarkerEnd = -1;
      const reading = parseMegger1741Frame(frame, this.now);
      if (reading) readings.push(reading);
    }
    // A marker may be split across chunks: resume just before the tail.
    this.scanFrom = Math.max(this.scanFrom, this.text.length - (FRAME_CLOSING_MARKER.length - 1));
    if (this.text.length > this.cap) this.drop(this.text.length - this.cap);
    return readings;
  }

  private drop(count: number): void {
    this.text = this.text.slice(count);
    this.scanFrom = Math.max(0, this.scanFrom - count);
    if (this.firstMarkerEnd >= 0) {
      this.firstMarkerEnd -= count;
      if (this.firstMarkerEnd < FRAME_CLOSING_MARKER.length) this.firstMarkerEnd = -1;
    }
  }
}
