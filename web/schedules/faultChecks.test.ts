import {describe, expect, it} from 'vitest';
import {checkContinuityReadings, checkInsulationReading, checkMaxZs, insulationMinimumMOhms, parseConductorCsa, rcdTripAlert} from './faultChecks.ts';

describe('checkContinuityReadings', () => {
  it('marks an open conductor as broken and the text it was given', () => {
    const faults = checkContinuityReadings({r1: 'LIM', rn: 'N/A', r2: 'open'});
    expect(faults.cont_r1).toEqual({type: 'BROKEN', code: 'C2', message: 'Broken Line conductor. r1 indicates an open circuit.', measured: 'LIM'});
    expect(faults.cont_r2_cpc?.message).toBe('Broken CPC. r2 indicates an open circuit.');
    expect(faults.cont_rn).toBeUndefined();
  });

  it('marks both ring ends unbalanced and shows only the break when one end is open', () => {
    const faults = checkContinuityReadings({r1: '0.50', rn: '0.56'});
    expect(faults.cont_r1?.message).toBe('Ring unbalanced. r1 (0.5) and rn (0.56) differ by 0.06Ω (>0.05Ω).');
    expect(faults.cont_rn).toMatchObject({type: 'UNBALANCED', expected: '±0.5', measured: '0.56'});
    const open = checkContinuityReadings({r1: 'OPEN', rn: '0.56'});
    expect(open.cont_r1?.type).toBe('BROKEN');
    expect(open.cont_rn).toBeUndefined();
  });

  // A difference of exactly 0.05 Ω is within the limit whichever way the doubles fall.
  it.each([
    ['0.55', '0.50'],
    ['0.65', '0.60'],
    ['1.05', '1.00'],
    ['0.45', '0.40'],
  ])('does not mark a ring of %s and %s', (r1, rn) => {
    expect(checkContinuityReadings({r1, rn})).toEqual({});
  });

  it('checks r2 against r1 and the conductor ratio, with readings at the bound left alone', () => {
    const ring = {r1: '0.30', liveCsa: '2.5', cpcCsa: '1.5'};
    expect(checkContinuityReadings({...ring, r2: '0.60'}).cont_r2_cpc).toEqual({
      type: 'RATIO',
      code: 'C2',
      message: 'High r2 for 2.5/1.5mm². Measured (0.6) is higher than expected (~0.50). Suggests loose connection or wrong cable size.',
      expected: '< 0.55',
      measured: '0.6',
    });
    expect(checkContinuityReadings({...ring, r2: '0.40'}).cont_r2_cpc).toMatchObject({code: 'C3', expected: '> 0.45'});
    expect(checkContinuityReadings({...ring, r2: '0.50'})).toEqual({});
    expect(checkContinuityReadings({...ring, r1: '0.21', r2: '0.40'})).toEqual({});
    expect(checkContinuityReadings({...ring, r1: '0.24', r2: '0.35'})).toEqual({});
    expect(checkContinuityReadings({...ring, r1: '0.21', r2: '0.41'}).cont_r2_cpc?.code).toBe('C2');
  });

  it('marks a high R1+R2 as a spur only once the cpc size is known, and not at the bound', () => {
    const spur = {r1: '0.20', r2: '0.48', liveCsa: '', cpcCsa: '1.5'};
    expect(checkContinuityReadings({...spur, r1r2: '0.23'}).cont_R1R2).toEqual({
      type: 'SPUR',
      code: 'C3',
      message: 'High reading. Measured (0.23) > Calculated Max (0.17). Suggests a spur or loose connection.',
      expected: '< 0.17',
      measured: '0.23',
    });
    expect(checkContinuityReadings({...spur, r1r2: '0.22'})).toEqual({});
    expect(checkContinuityReadings({...spur, cpcCsa: '', r1r2: '0.40'})).toEqual({});
  });

  it('reads conductor sizes with units and parallel cables', () => {
    expect(parseConductorCsa('2x1.5')).toBe(3);
    expect(parseConductorCsa('2.5 mm2')).toBe(2.5);
    expect(parseConductorCsa('2.5sqmm')).toBe(2.5);
    expect(parseConductorCsa('2xa')).toBeNull();
    expect(parseConductorCsa('')).toBeNull();
  });
});

describe('checkInsulationReading', () => {
  it.each([
    ['>200', '500', null],
    ['999', '500', null],
    ['200', '500', 'WARNING'],
    ['<0.5', '500', 'C1'],
    ['0.49', '500', 'C1'],
    ['0.5', '500', 'C2'],
    ['1', '500', 'C3'],
    ['1.99', '500', 'C3'],
    ['2', '500', 'WARNING'],
    ['0.49', '250', 'C1'],
    ['0.5', '250', 'WARNING'],
    ['1.5', '250', 'WARNING'],
    ['1.5', '', 'C3'],
    ['N/A', '500', null],
  ])('%s MΩ at %s V gives %s', (reading, volts, expected) => {
    const verdict = checkInsulationReading(reading, volts);
    expect(verdict === null ? null : (verdict.code ?? verdict.status)).toBe(expected);
  });

  it('words the verdicts with the reading as typed and the minimum of the test voltage', () => {
    expect(checkInsulationReading('<0.01')?.message).toBe('Reading of <0.01 MΩ indicates a serious breakdown of insulation. Immediate action required.');
    expect(checkInsulationReading('0.8', '250')).toEqual({
      status: 'WARNING',
      variant: 'warning',
      title: 'Low Insulation Resistance',
      message: 'Reading of 0.8 MΩ is compliant (>0.5 MΩ) but indicates imperfect insulation.',
      isActionable: false,
    });
    expect(checkInsulationReading('0.8', '500')?.message).toBe(
      'Reading of 0.8 MΩ is below the acceptable threshold (1.0 MΩ). Urgent remedial action required.',
    );
    expect([insulationMinimumMOhms('250'), insulationMinimumMOhms('500'), insulationMinimumMOhms('1000')]).toEqual([0.5, 1, 1]);
  });
});

describe('rcdTripAlert', () => {
  it.each([
    ['A', '40', null],
    ['A', '41', 'MARGINAL'],
    ['A', '299', 'MARGINAL'],
    ['A', '300', 'FAIL'],
    ['A', '301', 'FAIL'],
    ['A', '499', 'FAIL'],
    ['S', '40', null],
    ['S', '41', 'MARGINAL'],
    ['S', '350', 'MARGINAL'],
    ['S', '499', 'MARGINAL'],
    ['S', '500', 'FAIL'],
    ['Selective', '350', 'MARGINAL'],
    ['A', '', null],
    ['A', 'N/A', null],
  ])('type %s at %s ms gives %s', (type, ms, status) => {
    expect(rcdTripAlert(ms, type)?.status ?? null).toBe(status);
  });

  it('reports a trip at its limit, and a reading of ">" as a device that did not trip', () => {
    expect(rcdTripAlert('300', 'A')).toMatchObject({
      code: 'C2',
      title: 'RCD Trip Time Exceeded',
      message: 'Trip time of 300ms exceeds maximum permitted (300ms). RCD requires replacement.',
      maxAllowed: 300,
    });
    expect(rcdTripAlert('350', 'S')).toEqual({
      status: 'MARGINAL',
      variant: 'warning',
      title: 'RCD Slow Response',
      message: 'Trip time of 350ms is within limits but slower than expected. Consider monitoring or replacement.',
      isActionable: false,
      tripTime: 350,
      maxAllowed: 500,
    });
    expect(rcdTripAlert('>300', 'A')).toMatchObject({
      title: 'RCD Did Not Trip',
      message: 'RCD failed to operate within 300ms. Device requires replacement or investigation.',
      tripTime: '>300',
    });
    expect(rcdTripAlert('> 500', 'S')?.message).toBe('RCD failed to operate within 500ms. Device requires replacement or investigation.');
    expect(rcdTripAlert('>', 'A')?.message).toBe('RCD failed to operate within 300ms. Device requires replacement or investigation.');
  });
});

describe('checkMaxZs', () => {
  const rcd = {rcd_bsEn: '61008', rcd_type: 'A', rcd_ratingA: '40', rcd_operatingCurrentMa: '30'};
  const verified = {...rcd, rcdTest_operatingTimeMs: '25', rcdTest_testButtonOk: true, maxDisconnectionTimeSecs: '0.4'};

  it('holds a TT circuit to the RCD limit', () => {
    expect(checkMaxZs({...rcd, maxZsMeasuredOhms: '1700'}, 'TT')).toEqual({
      max: 1667,
      measured: 1700,
      message: 'Measured Zs (1700Ω) exceeds maximum permitted Zs (1667Ω) for TT RCD fault protection (30mA).',
    });
    expect(checkMaxZs({...verified, maxZsMeasuredOhms: '200', opd_maxZsOhms: '100'}, 'TT')).toBeNull();
    expect(checkMaxZs({...rcd, maxZsMeasuredOhms: '200', opd_maxZsOhms: '100'}, 'TT')?.message).toBe(
      'Measured Zs (200Ω) exceeds maximum permitted Zs (100Ω) for the protective device. RCD fault protection has not been verified for this TT circuit.',
    );
  });

  it('offers C3 on TN when a verified RCD protects the circuit', () => {
    const fault = checkMaxZs({...verified, rcd_bsEn: 'BS EN 61008-1', maxZsMeasuredOhms: '1.6', opd_maxZsOhms: '1.37'}, 'TN');
    expect(fault?.message).toBe('Measured Zs (1.6Ω) exceeds maximum permitted Zs (1.37Ω) for the protective device.');
    expect(fault?.c3Message).toBe(
      'Measured Zs (1.6Ω) exceeds maximum permitted Zs (1.37Ω) for the protective device. RCD/RCBO (BS EN 61008-1, 30mA) operated in 25ms; test button satisfactory. Inspector confirms the RCD provides fault protection and the other applicable BS 7671 requirements are met. Improvement recommended (C3).',
    );
    // A trip time under the 300 ms limit verifies the RCD; one at the limit has failed its test.
    expect(checkMaxZs({...verified, rcdTest_operatingTimeMs: '299', maxZsMeasuredOhms: '1.6', opd_maxZsOhms: '1.37'}, 'TN')?.c3Message).toBeDefined();
    expect(checkMaxZs({...verified, rcdTest_operatingTimeMs: '300', maxZsMeasuredOhms: '1.6', opd_maxZsOhms: '1.37'}, 'TN')?.c3Message).toBeUndefined();
    expect(checkMaxZs({...verified, rcdTest_testButtonOk: false, maxZsMeasuredOhms: '1.6', opd_maxZsOhms: '1.37'}, 'TN')?.c3Message).toBeUndefined();
  });

  it('marks nothing within the limit, without a limit, or without a reading', () => {
    expect(checkMaxZs({maxZsMeasuredOhms: '1.37', opd_maxZsOhms: '1.37'}, 'TN')).toBeNull();
    expect(checkMaxZs({maxZsMeasuredOhms: '1.6'}, 'TN')).toBeNull();
    expect(checkMaxZs({maxZsMeasuredOhms: 'LIM', opd_maxZsOhms: '1.37'}, 'TN')).toBeNull();
  });
});
