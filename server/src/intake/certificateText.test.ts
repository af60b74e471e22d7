import {describe, expect, it} from 'vitest';
import {circuitTableChanges, labelledFields} from './certificateText.ts';

// One page as pdftotext -layout prints a certificate: labelled lines, then a schedule.
const PAGE = [
  'ELECTRICAL INSTALLATION CONDITION REPORT',
  '  Installation postcode:   AB1 2CD            Occupier:  J Smith',
  '  Ze   0.21 Ω                                 PFC   1.6 kA',
  '  Records available:  Yes',
  '  Main switch BS EN:  60947-3',
  '  Board Zdb in ohms:  0.25',
  '  Estimated installation age in years:   25',
  '  Size of van: large',
  '',
  '  Cct   Description          Type   Rating   R1+R2    Zs      Pol',
  '  1     Kitchen sockets      B      32       0.31     0.52    ✓',
  '  2     Lights               B      6        -        1.10    ✓',
].join('\n');

describe('certificate text', () => {
  it('takes labelled report and board fields, with their units dropped and ticks read', () => {
    const found = Object.fromEntries(labelledFields(PAGE, 'EICR', 'Page 1').map((c) => [c.field, c.value]));
    expect(found).toEqual({
      'part1_details.installationDetails.postcode': 'AB1 2CD',
      'part1_details.installationDetails.occupier': 'J Smith',
      'part7_supply_earthing.supplyParameters.externalEarthFaultLoopImpedanceZeOhms': '0.21',
      'part7_supply_earthing.supplyParameters.prospectiveFaultCurrentPfcKA': '1.6',
      'part2_details.recordsAvailable': true,
      'part8_earthing_arrangements.mainSwitch.bsEn': '60947-3',
      'board.zdbOhms': '0.25',
      'part3_details.estimatedAgeYears': 25,
    });
  });

  it('puts an EICR supply reading on an EIC under the same key', () => {
    const keys = labelledFields(PAGE, 'EIC', 'Page 1').map((c) => c.field);
    expect(keys).toContain('part7_supply_earthing.supplyParameters.externalEarthFaultLoopImpedanceZeOhms');
    expect(keys).not.toContain('part2_details.recordsAvailable');
  });

  it('reads the schedule by its column titles, leaving printed dashes empty', () => {
    const rows = circuitTableChanges(PAGE, 'Page 1').map((c) => [c.circuit, c.field, c.value]);
    expect(rows).toEqual([
      ['1', 'circuit.description', 'Kitchen sockets'],
      ['1', 'circuit.opd_type', 'B'],
      ['1', 'circuit.opd_ratingA', '32'],
      ['1', 'test.cont_R1R2', '0.31'],
      ['1', 'test.maxZsMeasuredOhms', '0.52'],
      ['1', 'test.polarityOk', true],
      ['2', 'circuit.description', 'Lights'],
      ['2', 'circuit.opd_type', 'B'],
      ['2', 'circuit.opd_ratingA', '6'],
      ['2', 'test.maxZsMeasuredOhms', '1.10'],
      ['2', 'test.polarityOk', true],
    ]);
  });
});
