import {describe, expect, it} from 'vitest';
import {circuitTableChanges, labelledFields} from './certificateText.ts';

// One page as pdftotext -layout prints a certificate: labelled lines, then a schedule.
const PAGE = [
  'ELECTRICAL INSTALLATION CONDITION REPORT',
  ' Part 1: Details of the person ordering the report',
  'Name                              Jane Client                 Contractor reference',
  'Postcode                          LS1 1AA                     Telephone number',
  ' Part 3: Details of the installation which is the subject of this report',
  'Address                           12 High Streets, Leeds      Town / city',
  ' Part 4: Extent and limitations',
  'Recommended date of the next inspection and test          01/12/2027',
  'Postcode                          LS2 2BB',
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
  it('takes labelled report and board fields, with units dropped, ticks and printed dates read, and a client’s details only under the client heading', () => {
    const found = Object.fromEntries(labelledFields(PAGE, 'EICR', 'Page 1').map((c) => [c.field, c.value]));
    expect(found).toEqual({
      'part1_details.clientDetails.name': 'Jane Client',
      'part1_details.clientDetails.postcode': 'LS1 1AA',
      'part1_details.installationDetails.address': '12 High Streets, Leeds',
      'part4_details.recommendation.nextInspectionDate': '2027-12-01',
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

  it('joins a title the form wraps below its value, and leaves a new title alone', () => {
    const page = [
      'Nominal voltage, U (V)                              Prospective fault current,   1.6',
      '                                                    Ipf (kA)',
      'Main protective bonding conductors: Conductor             Copper',
      'material',
      'Main switch: Type',
      'Main switch: Number of poles                              2',
    ].join('\n');
    expect(Object.fromEntries(labelledFields(page, 'EICR', 'p').map((c) => [c.field, c.value]))).toEqual({
      'part7_supply_earthing.supplyParameters.prospectiveFaultCurrentPfcKA': '1.6',
      'part8_earthing_arrangements.protectiveBondingConductors.material': 'Copper',
      'part8_earthing_arrangements.mainSwitch.poles': '2',
    });
  });

  it.each<[string, string[], Record<string, unknown>]>([
    [
      'an answer printed alone below its heading',
      ['Overall assessment of the installation in terms of its suitability for continued use', 'Unsatisfactory'],
      {'part3_details.overallAssessment': 'Unsatisfactory'},
    ],
    [
      'no answer when the line below is not one of the field’s answers',
      ['Overall assessment of the installation in terms of its suitability for continued use', 'An unsatisfactory assessment means danger.'],
      {},
    ],
    ['no answer below a heading whose field takes free text', ['Additional notes on the installation', 'Satisfactory'], {}],
    [
      'the model form’s own title, wrapped below its value',
      ['Details of circuits and/or installed equipment         Smoke alarm base units', 'vulnerable to damage when testing'],
      {'part11b_test_summary.circuitsEquipmentVulnerable': 'Smoke alarm base units'},
    ],
  ])('reads %s', (_name, lines, expected) => {
    expect(Object.fromEntries(labelledFields(lines.join('\n'), 'EICR', 'p').map((c) => [c.field, c.value]))).toEqual(expected);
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
