import {describe, expect, it} from 'vitest';
import {mft1741Frame} from '../../e2e/support/fakeInstruments.ts';
import {MAX_PENDING_TEXT, Megger1741Accumulator, parseMegger1741Frame} from './megger1741.ts';

const NOW = new Date('2026-03-04T10:11:12.000Z');
const parse = (text: string) => parseMegger1741Frame(text, () => NOW);

describe('parseMegger1741Frame', () => {
  it.each([
    [
      'insulation sent as ">299"',
      {type: 'Insulation L-E', results: [['>299', 'MOhm']], settings: ['VOLTAGE = 500', 'RANGE AUTO']},
      {type: 'Insulation L-E', value: '>299', unit: 'MOhm', testVoltage: '500', settings: 'VOLTAGE = 500, RANGE AUTO'},
    ],
    [
      'loop takes the ohm pair and the amps pair',
      {
        type: 'Loop Zs',
        results: [
          ['0.35', 'Ohm'],
          ['1200', 'A'],
        ],
      },
      {type: 'Loop Zs', value: '0.35', unit: 'Ohm', secondaryValue: '1200', secondaryUnit: 'A'},
    ],
    [
      'PSCC with "amps" first',
      {
        type: 'PSCC',
        results: [
          ['1.1', 'amps'],
          ['0.21', 'ohms'],
        ],
      },
      {type: 'PSCC', value: '0.21', unit: 'ohms', secondaryValue: '1.1', secondaryUnit: 'amps'},
    ],
    [
      'loop with two amps pairs gives nothing',
      {
        type: 'Loop Zs',
        results: [
          ['1200', 'A'],
          ['900', 'A'],
        ],
      },
      null,
    ],
    [
      'RCD takes the ms pair',
      {
        type: 'RCD x1',
        results: [
          ['30', 'mA'],
          ['18.2', 'ms'],
        ],
        rcdType: 'AC',
        origin: 'DB1',
      },
      {type: 'RCD x1', value: '18.2', unit: 'ms', rcd_type: 'AC', origin: 'DB1'},
    ],
    [
      'RCD keeps the instrument\'s ">299"',
      {
        type: 'RCD',
        results: [
          ['30', 'mA'],
          ['>299', 'ms'],
        ],
      },
      {type: 'RCD', value: '>299', unit: 'ms'},
    ],
    [
      'RCD without an ms pair takes the first',
      {
        type: 'RCD',
        results: [
          ['30', 'mA'],
          ['1', 'x'],
        ],
      },
      {type: 'RCD', value: '30', unit: 'mA'},
    ],
    ['continuity with one pair', {type: 'Continuity', results: [['0.45', 'Ohm']]}, {type: 'Continuity', value: '0.45', unit: 'Ohm'}],
    [
      'other types take the last pair',
      {
        type: 'Continuity',
        results: [
          ['0.45', 'Ohm'],
          ['0.47', 'Ohm'],
        ],
      },
      {type: 'Continuity', value: '0.47', unit: 'Ohm'},
    ],
    ['no type is "Unknown"', {results: [['12', 'V']]}, {type: 'Unknown', value: '12', unit: 'V'}],
    ['an empty value gives nothing', {type: 'Continuity', results: [['', 'Ohm']]}, null],
    [
      'the last VOLTAGE setting wins',
      {type: 'IR', results: [['99', 'MOhm']], settings: ['voltage=250', 'Voltage  =  1000']},
      {type: 'IR', value: '99', unit: 'MOhm', testVoltage: '1000', settings: 'voltage=250, Voltage  =  1000'},
    ],
  ] as const)('%s', (_name, fields, expected) => {
    const frame = mft1741Frame(fields as never);
    const reading = parse(frame);
    if (expected === null) expect(reading).toBeNull();
    else expect(reading).toEqual({...expected, timestamp: NOW.toISOString(), raw: frame});
  });

  it.each([
    ['one closing marker', '[RESULT_VALUE 1][RESULT_UNIT Ohm][/BLob]'],
    ['no unit tag', '[RESULT_VALUE 1][/BLob][/BLob]'],
    ['a tag broken by a newline', '[RESULT_TYPE Loop][RESULT_VALUE\n0.3][RESULT_UNIT Ohm][/BLob][/BLob] RESULT_VALUE'],
    ['a unit before any value', '[RESULT_UNIT Ohm][RESULT_VALUE 1][/BLob][/BLob]'],
  ])('gives nothing for %s', (_name, text) => {
    expect(parse(text)).toBeNull();
  });

  it('removes quotes, trims the type, and treats a leading space as part of the name', () => {
    const text = '[RESULT_TYPE  "Loop Zs" ][ RESULT_VALUE 9][RESULT_VALUE 0.3"5"][RESULT_UNIT Ohm][RESULT_VALUE 1.2][RESULT_UNIT A][/BLob][/BLob]';
    expect(parse(text)).toMatchObject({type: 'Loop Zs', value: '0.35', unit: 'Ohm', secondaryValue: '1.2', secondaryUnit: 'A'});
  });
});

describe('Megger1741Accumulator', () => {
  const first = mft1741Frame({
    type: 'Loop Zs',
    results: [
      ['0.35', 'Ohm'],
      ['1200', 'A'],
    ],
  });
  const second = mft1741Frame({type: 'Continuity', results: [['0.41', 'Ohm']]});

  it('gives one reading per frame, in order, when two frames arrive in one chunk', () => {
    const frames = new Megger1741Accumulator(() => NOW);
    const readings = frames.push(first + second);
    expect(readings.map((r) => [r.type, r.value, r.raw])).toEqual([
      ['Loop Zs', '0.35', first.trimEnd()],
      ['Continuity', '0.41', second.trimEnd()],
    ]);
    expect(frames.pending).toBe('\r\n');
  });

  it('waits for the second marker across chunks and keeps what follows it', () => {
    const frames = new Megger1741Accumulator(() => NOW);
    const text = first + second.slice(0, 30);
    const cuts = [5, 17, first.indexOf('[/BLob]') + 3, first.length - 4];
    let last = 0;
    const seen = [];
    for (const cut of [...cuts, text.length]) {
      seen.push(...frames.push(text.slice(last, cut)));
      last = cut;
    }
    expect(seen.map((r) => r.value)).toEqual(['0.35']);
    expect(frames.pending).toBe(`\r\n${second.slice(0, 30)}`);
    expect(frames.push(second.slice(30)).map((r) => r.value)).toEqual(['0.41']);
  });

  it('drops a complete frame without a result and goes on with the next', () => {
    const frames = new Megger1741Accumulator(() => NOW);
    expect(frames.push('[BLob][ORIGIN x][/BLob][BLob][/BLob]' + second).map((r) => r.value)).toEqual(['0.41']);
  });

  it('caps text that never makes a frame, dropping the oldest, and still finds a frame after it', () => {
    const frames = new Megger1741Accumulator(() => NOW);
    // A lone first marker must not pair with a marker arriving after the cap cut it away.
    frames.push('[/BLob]');
    for (let i = 0; i < 2_000; i += 1) expect(frames.push('noise without tags ')).toEqual([]);
    expect(frames.pending.length).toBe(MAX_PENDING_TEXT);
    expect(frames.pending.endsWith('noise without tags ')).toBe(true);
    const readings = frames.push(second);
    expect(readings).toHaveLength(1);
    expect(readings[0]!.raw!.length).toBeLessThanOrEqual(MAX_PENDING_TEXT + second.length);
    expect(readings[0]!.raw!.endsWith(second.trimEnd())).toBe(true);
  });

  it('reset forgets a partial frame', () => {
    const frames = new Megger1741Accumulator(() => NOW);
    frames.push(first.slice(0, first.length - 3));
    frames.reset();
    expect(frames.push(first.slice(first.length - 3))).toEqual([]);
  });
});
