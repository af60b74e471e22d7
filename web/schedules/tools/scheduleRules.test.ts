import {describe, expect, it} from 'vitest';
import type {CircuitGridRow} from '../../data/boardRecords.ts';
import {checkContinuityReadings, checkInsulationReading, checkMaxZs, rcdTripAlert} from '../faultChecks.ts';
import {calculateMaxZs, recalculateCircuitDefaults} from '../maxZs.ts';
import {buildFaultMap} from './faultMarks.ts';

// The electrical rules' edge cases in one table: each case runs one check or
// calculation and compares the part of its answer that the case is about.

const rcd = {rcd_bsEn: '61008', rcd_type: 'A', rcd_ratingA: '40', rcd_operatingCurrentMa: '30'};
const verifiedRcd = {...rcd, rcdTest_operatingTimeMs: '25', rcdTest_testButtonOk: true, maxDisconnectionTimeSecs: '0.4'};
const ring = {r1: '0.30', liveCsa: '2.5', cpcCsa: '1.5'};
/** The title of the RCD trip time's mark, or null when the cell is not marked. */
function marked(fields: Partial<CircuitGridRow>, rcdTripTime: boolean): string | null {
  const mark = buildFaultMap([{id: 'c', circuitNumber: '1', description: 'Sockets', ...fields}], 'TN', {rcdTripTime}).get('0:rcdTest_operatingTimeMs');
  return mark?.type === 'RCD' ? mark.fault.title : null;
}
const status = (verdict: {status: string; code?: string} | null) => (verdict === null ? null : `${verdict.status} ${verdict.code ?? '-'}`);

describe('schedule rules', () => {
  it.each<[string, () => unknown, unknown]>([
    // Ring continuity
    [
      'r1 LIM is a broken line conductor',
      () => checkContinuityReadings({r1: 'LIM'}).cont_r1,
      {type: 'BROKEN', code: 'C2', message: 'Broken Line conductor. r1 indicates an open circuit.', measured: 'LIM'},
    ],
    ['r1 N/A marks nothing', () => checkContinuityReadings({r1: 'N/A'}), {}],
    [
      'r1 0.50 and rn 0.56 are unbalanced by 0.06',
      () => checkContinuityReadings({r1: '0.50', rn: '0.56'}).cont_rn?.message,
      'Ring unbalanced. r1 (0.5) and rn (0.56) differ by 0.06Ω (>0.05Ω).',
    ],
    ['an open end shows only the break', () => Object.keys(checkContinuityReadings({r1: 'OPEN', rn: '0.56'})), ['cont_r1']],
    ['ring ends exactly 0.05 apart are within tolerance', () => checkContinuityReadings({r1: '0.55', rn: '0.50'}), {}],
    ['ring ends 0.06 apart are over tolerance', () => Object.keys(checkContinuityReadings({r1: '0.56', rn: '0.50'})), ['cont_r1', 'cont_rn']],
    [
      'r2 0.60 for 2.5/1.5 is a C2 ratio fault',
      () => checkContinuityReadings({...ring, r2: '0.60'}).cont_r2_cpc,
      expect.objectContaining({code: 'C2', expected: '< 0.55'}),
    ],
    [
      'r2 0.40 for 2.5/1.5 is a C3 ratio fault',
      () => checkContinuityReadings({...ring, r2: '0.40'}).cont_r2_cpc,
      expect.objectContaining({code: 'C3', expected: '> 0.45'}),
    ],
    ['no spur fault without the cpc size', () => checkContinuityReadings({r1: '0.2', r2: '0.48', r1r2: '0.4', cpcCsa: ''}), {}],
    // Insulation
    ['insulation >200 gives nothing', () => checkInsulationReading('>200'), null],
    ['insulation 999 gives nothing', () => checkInsulationReading('999'), null],
    ['insulation 200 is a warning without a code', () => status(checkInsulationReading('200')), 'WARNING -'],
    ['insulation <0.5 is C1', () => status(checkInsulationReading('<0.5')), 'DANGER C1'],
    ['insulation 0.5 at 500 V is C2', () => status(checkInsulationReading('0.5', '500')), 'FAILURE C2'],
    ['insulation 1 at 500 V is C3', () => status(checkInsulationReading('1', '500')), 'IMPROVEMENT C3'],
    ['insulation 0.5 at 250 V meets its 0.5 MΩ minimum', () => status(checkInsulationReading('0.5', '250')), 'WARNING -'],
    ['insulation 0.49 at 250 V is C1', () => status(checkInsulationReading('0.49', '250')), 'DANGER C1'],
    // Maximum Zs
    ['TT Zs 1700 against a 30 mA RCD', () => checkMaxZs({...rcd, maxZsMeasuredOhms: '1700'}, 'TT')?.max, 1667],
    ['TT Zs 200 with a verified RCD', () => checkMaxZs({...verifiedRcd, maxZsMeasuredOhms: '200', opd_maxZsOhms: '100'}, 'TT'), null],
    [
      'TT Zs 200 without a trip time',
      () => checkMaxZs({...rcd, maxZsMeasuredOhms: '200', opd_maxZsOhms: '100'}, 'TT')?.message,
      'Measured Zs (200Ω) exceeds maximum permitted Zs (100Ω) for the protective device. RCD fault protection has not been verified for this TT circuit.',
    ],
    [
      'TN Zs 1.6 over 1.37 with a verified RCD offers C3',
      () => checkMaxZs({...verifiedRcd, maxZsMeasuredOhms: '1.6', opd_maxZsOhms: '1.37'}, 'TN')?.c3Message !== undefined,
      true,
    ],
    [
      'a trip at its 300 ms limit does not verify the RCD',
      () => checkMaxZs({...verifiedRcd, rcdTest_operatingTimeMs: '300', maxZsMeasuredOhms: '1.6', opd_maxZsOhms: '1.37'}, 'TN')?.c3Message,
      undefined,
    ],
    // RCD trip time
    ['type A at its 300 ms limit fails', () => rcdTripAlert('300', 'A')?.title, 'RCD Trip Time Exceeded'],
    ['type A at 41 ms is marginal', () => rcdTripAlert('41', 'A')?.status, 'MARGINAL'],
    ['type A at 40 ms is fine', () => rcdTripAlert('40', 'A'), null],
    ['type S at 350 ms is marginal', () => rcdTripAlert('350', 'S')?.status, 'MARGINAL'],
    ['type S at its 500 ms limit fails', () => rcdTripAlert('500', 'S')?.status, 'FAIL'],
    [
      '>300 did not trip within 300ms',
      () => rcdTripAlert('>300', 'A')?.message,
      'RCD failed to operate within 300ms. Device requires replacement or investigation.',
    ],
    ['a lone > names 300ms', () => rcdTripAlert('>', 'A')?.message, 'RCD failed to operate within 300ms. Device requires replacement or investigation.'],
    ['400 ms on an EICR is marked', () => marked({rcd_type: 'A', rcdTest_operatingTimeMs: '400'}, true), 'RCD Trip Time Exceeded'],
    ['400 ms on an EIC is not marked', () => marked({rcd_type: 'A', rcdTest_operatingTimeMs: '400'}, false), null],
    // Calculations
    ['BS 88-2 32 A at 0.4 s', () => calculateMaxZs({bsEn: 'BS 88-2', rating: '32', disconnectionTime: '0.4', earthingSystem: 'TN'}), '0.78'],
    ['BS 88-2 32 A at 0.40 s', () => calculateMaxZs({bsEn: 'BS 88-2', rating: '32', disconnectionTime: '0.40', earthingSystem: 'TN'}), null],
    ['BS EN 60898 B32', () => calculateMaxZs({bsEn: 'BS EN 60898', type: 'B', rating: '32', earthingSystem: 'TN'}), '1.37'],
    ['TT at 80 %', () => calculateMaxZs({rcdMa: '30', earthingSystem: 'TT', percentage: 80}), null],
    [
      'a TN B32 becoming 40 A sets 5 s',
      () => recalculateCircuitDefaults({opd_type: 'B', opd_ratingA: '40', maxDisconnectionTimeSecs: '0.4', opd_maxZsOhms: '1.37'}, ['opd_ratingA'], 'TN'),
      {maxDisconnectionTimeSecs: '5', opd_maxZsOhms: '1.09'},
    ],
  ])('%s', (_name, run, expected) => {
    expect(run()).toEqual(expected);
  });
});
