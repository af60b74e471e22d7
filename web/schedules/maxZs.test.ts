import {describe, expect, it} from 'vitest';
import {calculateCircuitColumn, calculateMaxZs, defaultDisconnectionTime, parsePositiveNumber, recalculateCircuitDefaults} from './maxZs.ts';
import type {EarthingFamily} from './earthingSystem.ts';

describe('calculateMaxZs on TN', () => {
  it.each([
    // bsEn, type, rating, time, 100 %, 80 %
    ['BS EN 60898', 'B', '32', '0.4', '1.37', '1.09'],
    ['60898', 'B', '6', '0.4', '7.28', '5.82'],
    ['60898', 'C', '16', '0.4', '1.37', '1.09'],
    ['60898', 'D', '20', '0.4', '0.55', '0.43'],
    ['', 'type 2', '32', '0.4', '0.98', '0.78'],
    ['BS 88-2', 'gG', '20', '0.4', '1.41', '1.12'],
    ['88-2', 'gG', '63', '5', '0.66', '0.52'],
    ['BS 3036', '', '30', '5', '2.25', '1.80'],
    // Half-way cases: the double below the decimal decides. B20 is 2.185 and rounds up;
    // a 40 A BS 88-2 fuse at 0.4 s is 0.575 stored a little below and rounds down.
    ['60898', 'B', '20', '0.4', '2.19', '1.74'],
    ['BS 88-2:2013', 'gG', '40', '0.4', '0.57', '0.46'],
  ])('%s %s %s A at %s s gives %s and %s at 80 %%', (bsEn, type, rating, time, full, reduced) => {
    const input = {bsEn, type, rating, disconnectionTime: time, earthingSystem: 'TN' as const};
    expect(calculateMaxZs(input)).toBe(full);
    expect(calculateMaxZs({...input, percentage: 80})).toBe(reduced);
  });

  it('keys the fuse table by the time exactly as stored', () => {
    const fuse = {bsEn: 'BS 88-2', type: '', rating: '32', earthingSystem: 'TN' as const};
    expect(calculateMaxZs({...fuse, disconnectionTime: '0.4'})).toBe('0.78');
    expect(calculateMaxZs({...fuse, disconnectionTime: '0.40'})).toBeNull();
    expect(calculateMaxZs({...fuse, rating: '25', disconnectionTime: '0.4'})).toBeNull();
  });

  it('gives nothing without a usable rating or type', () => {
    expect(calculateMaxZs({bsEn: '60898', type: 'B', rating: '', earthingSystem: 'TN'})).toBeNull();
    expect(calculateMaxZs({bsEn: '60898', type: 'B', rating: '0', earthingSystem: 'TN'})).toBeNull();
    expect(calculateMaxZs({bsEn: '60898', type: 'K', rating: '32', earthingSystem: 'TN'})).toBeNull();
  });
});

describe('calculateMaxZs on TT and other families', () => {
  it.each([
    ['30', '1667'],
    ['100', '500'],
    ['300', '167'],
  ])('TT with %s mA gives %s', (ma, zs) => {
    expect(calculateMaxZs({rcdMa: ma, earthingSystem: 'TT'})).toBe(zs);
  });

  it('has no 80 % value on TT and nothing on IT or Unknown', () => {
    expect(calculateMaxZs({rcdMa: '30', earthingSystem: 'TT', percentage: 80})).toBeNull();
    expect(calculateMaxZs({rcdMa: '', earthingSystem: 'TT'})).toBeNull();
    expect(calculateMaxZs({bsEn: '60898', type: 'B', rating: '32', earthingSystem: 'IT'})).toBeNull();
    expect(calculateMaxZs({bsEn: '60898', type: 'B', rating: '32', earthingSystem: 'Unknown'})).toBeNull();
  });
});

describe('defaultDisconnectionTime', () => {
  // Up to and including 32 A: 0.4 s (TN) and 0.2 s (TT); above, 5 s and 1 s.
  it.each([
    [6, '0.4', '0.2'],
    [32, '0.4', '0.2'],
    [32.5, '5', '1'],
    [40, '5', '1'],
    [63, '5', '1'],
    [80, '5', '1'],
  ])('%s A gives %s on TN, IT and Unknown, %s on TT', (rating, other, tt) => {
    for (const family of ['TN', 'IT', 'Unknown'] as EarthingFamily[]) expect(defaultDisconnectionTime(rating, family)).toBe(other);
    expect(defaultDisconnectionTime(rating, 'TT')).toBe(tt);
  });
});

describe('recalculateCircuitDefaults', () => {
  const b32 = {opd_bsEn: '60898', opd_type: 'B', opd_ratingA: '32', maxDisconnectionTimeSecs: '0.4', opd_maxZsOhms: '1.37'};

  it('sets 5 s when a B32 becomes a B40 on TN and recalculates Max Zs', () => {
    expect(recalculateCircuitDefaults({...b32, opd_ratingA: '40'}, ['opd_ratingA'], 'TN')).toEqual({maxDisconnectionTimeSecs: '5', opd_maxZsOhms: '1.09'});
  });

  it('sets 5 s above 32 A and a fuse limit follows the new time, either way', () => {
    const fuse = {opd_bsEn: 'BS 88-2', opd_type: 'gG', opd_ratingA: '40', maxDisconnectionTimeSecs: '0.4'};
    expect(recalculateCircuitDefaults(fuse, ['opd_ratingA'], 'TN')).toEqual({maxDisconnectionTimeSecs: '5', opd_maxZsOhms: '1.15'});
    expect(recalculateCircuitDefaults({...fuse, opd_ratingA: '32', maxDisconnectionTimeSecs: '5'}, ['opd_ratingA'], 'TN')).toEqual({
      maxDisconnectionTimeSecs: '0.4',
      opd_maxZsOhms: '0.78',
    });
    // No 5 s current for an 80 A fuse: the time changes and no limit is invented.
    expect(recalculateCircuitDefaults({...fuse, opd_ratingA: '80'}, ['opd_ratingA'], 'TN')).toEqual({maxDisconnectionTimeSecs: '5'});
  });

  it('follows a typed 5 s, sets the TT limit from IΔn, and leaves unrelated edits alone', () => {
    const fuse = {opd_bsEn: 'BS 88-2', opd_type: 'gG', opd_ratingA: '32', maxDisconnectionTimeSecs: '5'};
    expect(recalculateCircuitDefaults(fuse, ['maxDisconnectionTimeSecs'], 'TN')).toEqual({opd_maxZsOhms: '1.56'});
    expect(recalculateCircuitDefaults({...b32, rcd_operatingCurrentMa: '30'}, ['rcd_operatingCurrentMa'], 'TT')).toEqual({opd_maxZsOhms: '1667'});
    expect(recalculateCircuitDefaults(b32, ['comments'], 'TN')).toEqual({});
    expect(recalculateCircuitDefaults(b32, ['opd_type'], 'TN')).toEqual({});
  });
});

describe('worked examples reached from the device as entered', () => {
  // The rating edit sets the disconnection time and the limit follows it; the
  // 63 A fuse gets its 5 s value without anyone typing 5. A 30 A rewirable fuse
  // is a 0.4 s circuit by default, so its 5 s value needs the time typed.
  it.each([
    // bsEn, type, rating, typed time, time, 100 %, 80 %
    ['BS EN 60898', 'B', '32', null, '0.4', '1.37', '1.09'],
    ['60898', 'B', '6', null, '0.4', '7.28', '5.82'],
    ['60898', 'C', '16', null, '0.4', '1.37', '1.09'],
    ['60898', 'D', '20', null, '0.4', '0.55', '0.43'],
    ['', '2', '32', null, '0.4', '0.98', '0.78'],
    ['BS 88-2', 'gG', '20', null, '0.4', '1.41', '1.12'],
    ['BS 88-2', 'gG', '63', null, '5', '0.66', '0.52'],
    ['BS 3036', '', '30', '5', '5', '2.25', '1.80'],
  ])('%s %s %s A (typed time %s) gives %s s, %s and %s at 80 %%', (opd_bsEn, opd_type, opd_ratingA, typed, time, full, reduced) => {
    let row: Record<string, string> = {opd_bsEn, opd_type, opd_ratingA};
    row = {...row, ...recalculateCircuitDefaults(row, ['opd_ratingA'], 'TN')};
    if (typed !== null)
      row = {
        ...row,
        maxDisconnectionTimeSecs: typed,
        ...recalculateCircuitDefaults({...row, maxDisconnectionTimeSecs: typed}, ['maxDisconnectionTimeSecs'], 'TN'),
      };
    expect(row).toMatchObject({maxDisconnectionTimeSecs: time, opd_maxZsOhms: full});
    expect(calculateCircuitColumn(row, 'opd_maxZsOhms', 'TN', 80)).toBe(reduced);
  });
});

describe('calculateCircuitColumn', () => {
  it.each([
    [{opd_ratingA: '32'}, 'maxDisconnectionTimeSecs', 'TT', '0.2'],
    [{opd_ratingA: 'x'}, 'maxDisconnectionTimeSecs', 'TN', null],
    [{opd_bsEn: '3871'}, 'opd_capacityKa', 'TN', '4.5'],
    [{opd_bsEn: 'BS EN 60898'}, 'opd_capacityKa', 'TN', null],
    [{opd_type: 'Type 3'}, 'opd_capacityKa', 'TN', '4.5'],
    [{opd_type: 'B'}, 'opd_capacityKa', 'TN', null],
    [{opd_bsEn: '60898', opd_type: 'B', opd_ratingA: '32'}, 'opd_maxZsOhms', 'TN', '1.37'],
  ] as const)('%o %s on %s gives %s', (row, column, family, value) => {
    expect(calculateCircuitColumn(row, column, family)).toBe(value);
  });
});

describe('parsePositiveNumber', () => {
  it.each([
    ['0.35', 0.35],
    [' 2 ', 2],
    ['1.5A', null],
    ['0', null],
    ['-1', null],
    ['', null],
    [null, null],
  ])('%s gives %s', (value, expected) => {
    expect(parsePositiveNumber(value)).toBe(expected);
  });
});
