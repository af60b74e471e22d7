import {describe, expect, it, vi} from 'vitest';
import {mftX1Frame, type MftX1FrameFields} from '../../e2e/support/fakeInstruments.ts';
import {decodeMftX1Notification, MFT_X1_FUNCTION_LABELS} from './mftX1.ts';

const NOW = new Date('2026-03-04T10:11:12.000Z');
const decode = (fields: MftX1FrameFields) => decodeMftX1Notification(Uint8Array.from(mftX1Frame(fields)), () => NOW);

describe('decodeMftX1Notification', () => {
  it.each([
    ['41 bytes of a continuity frame', {kind: 1, continuity: 12, length: 41}, null],
    ['42-byte continuity frame', {kind: 1, continuity: 12, length: 42}, null],
    ['61-byte continuity frame (byte 61 missing)', {kind: 1, continuity: 12, length: 61}, null],
    [
      '62-byte continuity frame',
      {kind: 1, functionCode: 9, continuity: 12, length: 62},
      {type: 'Continuity R1+R2', value: '0.12', unit: 'Ω', category: 'continuity'},
    ],
    [
      'unknown kind 9 decodes as continuity',
      {kind: 9, functionCode: 6, continuity: 255, length: 62},
      {type: 'Continuity r1', value: '2.55', unit: 'Ω', category: 'continuity'},
    ],
    ['unknown kind in 61 bytes', {kind: 9, continuity: 5, length: 61}, null],
    [
      'insulation MΩ',
      {kind: 4, functionCode: 2, range: 1, insulation: 0x012b, testVoltage: 0x01f4},
      {type: 'Insulation IR L-PE', value: '299', unit: 'MΩ', testVoltage: '500', category: 'insulation'},
    ],
    [
      'insulation kΩ',
      {kind: 4, functionCode: 3, range: 2, insulation: 850, testVoltage: 250, length: 51},
      {type: 'Insulation IR L-N', value: '850', unit: 'kΩ', testVoltage: '250', category: 'insulation'},
    ],
    [
      'insulation other range is Ω',
      {kind: 4, functionCode: 4, range: 7, insulation: 65535, testVoltage: 1000},
      {type: 'Insulation IR N-PE', value: '65535', unit: 'Ω', testVoltage: '1000', category: 'insulation'},
    ],
    ['insulation of 50 bytes (value cut)', {kind: 4, range: 1, insulation: 0x012b, testVoltage: 500, length: 50}, null],
    ['insulation of 42 bytes', {kind: 4, range: 1, insulation: 299, testVoltage: 500, length: 42}, null],
    [
      'loop A with fault current',
      {kind: 5, functionCode: 11, loopA: 35, faultCurrent: 150},
      {type: 'Loop Zs', value: '0.35', unit: 'Ω', secondaryValue: '1.50', secondaryUnit: 'kA', category: 'loop'},
    ],
    [
      'loop B fallback, no current',
      {kind: 5, functionCode: 12, loopA: 0, loopB: 35, faultCurrent: 0},
      {type: 'Loop Ze', value: '0.35', unit: 'Ω', category: 'loop'},
    ],
    [
      'loop A of 50 bytes keeps the impedance, drops only the current',
      {kind: 5, functionCode: 13, loopA: 21, faultCurrent: 90, length: 50},
      {type: 'Loop Zdb', value: '0.21', unit: 'Ω', category: 'loop'},
    ],
    ['loop with A = 0 and no byte 64', {kind: 5, loopA: 0, faultCurrent: 90, length: 64}, null],
    ['loop of 42 bytes', {kind: 5, length: 42}, null],
    ['RCD over 300 ms is over range', {kind: 6, rcdTenths: 0x0be8}, {type: 'RCD', value: '>300', unit: 'ms', category: 'rcd'}],
    ['RCD 300.1 ms is over range', {kind: 6, rcdTenths: 3001, length: 59}, {type: 'RCD', value: '>300', unit: 'ms', category: 'rcd'}],
    ['RCD 300.0', {kind: 6, rcdTenths: 0x0bb8, length: 59}, {type: 'RCD', value: '300.0', unit: 'ms', category: 'rcd'}],
    ['RCD 28.6', {kind: 6, rcdTenths: 0x011e, length: 59}, {type: 'RCD', value: '28.6', unit: 'ms', category: 'rcd'}],
    ['RCD of 58 bytes (time cut)', {kind: 6, rcdTenths: 286, length: 58}, null],
  ] as const)('%s', (_name, fields, expected) => {
    const reading = decode(fields);
    if (expected === null) expect(reading).toBeNull();
    else expect(reading).toEqual({...expected, timestamp: NOW.toISOString()});
  });

  it('labels every function code and names unknown ones in hexadecimal', () => {
    for (const [code, label] of Object.entries(MFT_X1_FUNCTION_LABELS)) {
      expect(decode({kind: 1, functionCode: Number(code), continuity: 1})?.type).toBe(`Continuity ${label}`);
    }
    expect(decode({kind: 1, functionCode: 0x1f, continuity: 1})?.type).toBe('Continuity Unknown (0x1f)');
    expect(decode({kind: 4, functionCode: 0, range: 1, insulation: 1})?.type).toBe('Insulation Unknown (0x0)');
  });

  it.each([
    [0, undefined],
    [1, 'L1'],
    [2, 'L2'],
    [3, 'L3'],
    [7, 'P7'],
  ])('phase code %i gives %s', (phase, text) => {
    const reading = decode({kind: 1, continuity: 1, phase});
    expect(reading?.phase).toBe(text);
    expect('phase' in reading!).toBe(text !== undefined);
  });

  it('gives the circuit number only when one is set', () => {
    expect(decode({kind: 1, continuity: 1, circuit: 0})).not.toHaveProperty('circuitNumber');
    expect(decode({kind: 1, continuity: 1, circuit: 255})?.circuitNumber).toBe(255);
  });

  it('reads a DataView at an offset into a larger buffer, not the buffer start', () => {
    const frame = mftX1Frame({kind: 4, range: 1, insulation: 299, testVoltage: 500, length: 51});
    const buffer = new Uint8Array(frame.length + 16).fill(0xff);
    buffer.set(frame, 9);
    const view = new DataView(buffer.buffer, 9, frame.length);
    expect(decodeMftX1Notification(view, () => NOW)).toMatchObject({value: '299', unit: 'MΩ', testVoltage: '500'});
    expect(decodeMftX1Notification(buffer.subarray(9, 9 + 41))).toBeNull();
  });

  it('logs a decoding failure and gives no reading', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(decodeMftX1Notification(mftX1Frame({kind: 1, continuity: 1}), () => new Date(Number.NaN))).toBeNull();
    expect(log).toHaveBeenCalledWith('[MeggerBLE] Parse error:', expect.any(RangeError));
    log.mockRestore();
  });
});
