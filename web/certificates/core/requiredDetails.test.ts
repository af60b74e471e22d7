import {describe, expect, it} from 'vitest';
import {
  applyTesterEquipmentDefaults,
  checkEicrRequiredDetail,
  formatInstrumentName,
  getAtPath,
  getEicrRequiredDetails,
  getMissingEicrRequiredDetails,
  hasApplicableText,
  isStructuralSave,
  isValidIsoDate,
  resolveSlotInstrument,
} from '../../domain/officeRules.ts';

const detail = (id: string, report: Record<string, unknown> = {}) => getEicrRequiredDetails(report).find((d) => d.id === id)!;
const check = (id: string, report: Record<string, unknown>) => checkEicrRequiredDetail(report, detail(id, report));

describe('value functions', () => {
  it.each([
    ['2024-02-29', true],
    ['2023-02-29', false],
    ['2023-02-30', false],
    ['23-02-01', false],
    ['0000-12-31', false],
    ['0001-01-01', true],
    ['2024-1-01', false],
    [' 2024-01-01', false],
    [20240101, false],
  ])('isValidIsoDate(%s) → %s', (value, want) => expect(isValidIsoDate(value)).toBe(want));

  it.each([
    ['Smith', true],
    ['  ', false],
    ['N/A', false],
    ['n / a', false],
    ['n a', false],
    ['NA', false],
    ['None', false],
    ['not applicable', false],
    ['—', false],
    ['-–-', false],
    ['Nat', true],
    [null, false],
  ])('hasApplicableText(%s) → %s', (value, want) => expect(hasApplicableText(value)).toBe(want));

  it('getAtPath follows plain objects only', () => {
    expect(getAtPath({a: {b: {c: 1}}}, 'a.b.c')).toBe(1);
    expect(getAtPath({a: [{b: 1}]}, 'a.0.b')).toBeUndefined();
    expect(getAtPath({a: 'text'}, 'a.length')).toBeUndefined();
  });
});

describe('EICR required details', () => {
  const dates = (next: string) => ({part2_details: {inspectionDates: '2024-05-01'}, part4_details: {recommendation: {nextInspectionDate: next}}});

  it('lists twelve details in order, with the TN-C-S variants only on AM4', () => {
    expect(getEicrRequiredDetails({}).map((d) => d.id)).toEqual([
      'inspectionDate',
      'assessment',
      'nextDate',
      'system',
      'conductors',
      'earthing',
      'bonding',
      'instruments',
      'inspector',
      'reviewer',
      'scheduleSignatory',
      'testedBy',
    ]);
    const keys = (revision: string) => detail('system', {certificateRevision: revision}).options!.map((o) => o.key);
    expect(keys('AM3')).toEqual(['tnc', 'tns', 'tncs', 'tt', 'it']);
    expect(keys('AM4')).toEqual(['tnc', 'tns', 'tncsPme', 'tncsPnb', 'tt', 'it']);
  });

  it.each([
    ['inspectionDate', {part2_details: {inspectionDates: '2024-13-01'}}, 'Enter a valid date of inspection.'],
    ['inspectionDate', {part2_details: {inspectionDates: '2024-12-01'}}, undefined],
    ['nextDate', dates('2024-05-01'), 'Choose a date after the inspection date.'],
    ['nextDate', dates('2024-05-02'), undefined],
    ['nextDate', dates(''), 'Enter a valid next inspection date.'],
    ['assessment', {part3_details: {overallAssessment: 'satisfactory'}}, 'Select an overall assessment.'],
    ['assessment', {part3_details: {overallAssessment: 'Further investigation required'}}, undefined],
    ['system', {part7_supply_earthing: {systemTypeAndEarthing: {tt: 'C2'}}}, undefined],
    ['system', {part7_supply_earthing: {systemTypeAndEarthing: {tt: 'true'}}}, 'Record at least one applicable entry. Blank and N/A entries do not count.'],
    [
      'earthing',
      {part8_earthing_arrangements: {meansOfEarthing: {distributorFacility: 'C2'}}},
      'Record at least one applicable entry. Blank and N/A entries do not count.',
    ],
    ['earthing', {part8_earthing_arrangements: {meansOfEarthing: {installationEarthElectrode: true}}}, undefined],
    [
      'bonding',
      {part8_earthing_arrangements: {protectiveBondingConnections: {waterPipes: 'N/A', gasPipes: 'N/A', other: 'none'}}},
      'Record at least one applicable entry. Blank and N/A entries do not count.',
    ],
    ['bonding', {part8_earthing_arrangements: {protectiveBondingConnections: {waterPipes: 'N/A', other: 'Oil tank'}}}, undefined],
    ['conductors', {part7_supply_earthing: {liveConductors: {ac_1ph_2w: 'LIM'}}}, undefined],
    ['instruments', {part11b_test_summary: {testInstruments: {rcdSN: 'n/a', multiFunctionSN: ' '}}}, 'Record at least one instrument serial number.'],
    ['instruments', {part11b_test_summary: {testInstruments: {rcdSN: 'RC-1'}}}, undefined],
    [
      'inspector',
      {part4_details: {declaration: {inspectorName: 'N/A', inspectorSignature: 'J Smith', date: '2024-05-01'}}},
      'Complete the name, signature and date.',
    ],
    ['inspector', {part4_details: {declaration: {inspectorName: 'J Smith', inspectorSignature: 'J Smith', date: '2024-05-01'}}}, undefined],
    [
      'scheduleSignatory',
      {part9_inspection_schedule: {scheduleOfItemsInspected: {scheduleSignatory: {name: 'A', signature: 'A', date: '2024-02-30'}}}},
      'Complete the name, signature and date.',
    ],
    ['testedBy', {part11b_test_summary: {testedBy: {name: 'A', signature: 'A', date: '2024-02-29'}}}, undefined],
  ])('%s: %j → %s', (id, report, want) => expect(check(id, report)).toBe(want));

  it('skips what the caller skips and carries each message', () => {
    const missing = getMissingEicrRequiredDetails({}, ['instruments']);
    expect(missing.map((d) => d.id)).not.toContain('instruments');
    expect(missing).toHaveLength(11);
    expect(missing[0]).toMatchObject({id: 'inspectionDate', message: 'Enter a valid date of inspection.'});
  });
});

describe('structural saves', () => {
  it.each([
    [undefined, false],
    [{}, false],
    [{deletedCircuitIds: []}, false],
    [{deletedBoardIds: ['b']}, true],
    [{saveAiObservationDraft: true}, true],
    [{deletedObservationIds: ['o']}, true],
  ])('%j → %s', (metadata, want) => expect(isStructuralSave(metadata)).toBe(want));
});

describe('tester defaults', () => {
  const mft = {
    id: 'i1',
    companyId: 'co',
    instrumentType: 'Multifunction Tester',
    make: 'Megger',
    model: 'MFT1741',
    serialNumber: ' SN-1 ',
    calibrationDate: '2024-01-01',
  };
  const rcd = {id: 'i2', companyId: 'co', instrumentType: 'RCD Tester', serialNumber: 'R-9'};
  const defaults = [
    {userId: 'u', companyId: 'co', instrumentType: 'Multifunction Tester', instrumentId: 'i1'},
    {userId: 'u', companyId: 'co', instrumentType: 'RCD Tester', instrumentId: 'i2'},
    {userId: 'other', companyId: 'co', instrumentType: 'Continuity Tester', instrumentId: 'i1'},
  ];
  const withSlots = (slots: Record<string, string>) => ({part11b_test_summary: {testInstruments: slots}});

  it('fills an empty slot with the serial and the instrument snapshot', () => {
    const result = applyTesterEquipmentDefaults(withSlots({rcdSN: 'R-9'}), 'u', 'co', defaults, [mft, rcd]);
    expect(result.added).toEqual(['Multi-function tester']);
    expect(result.conflicts).toEqual([]);
    expect(result.changes).toEqual({
      'part11b_test_summary.testInstruments.multiFunctionSN': 'SN-1',
      'part11b_test_summary.testInstruments.equipmentSources.multiFunctionSN.id': 'i1',
      'part11b_test_summary.testInstruments.equipmentSources.multiFunctionSN.companyId': 'co',
      'part11b_test_summary.testInstruments.equipmentSources.multiFunctionSN.instrumentType': 'Multifunction Tester',
      'part11b_test_summary.testInstruments.equipmentSources.multiFunctionSN.make': 'Megger',
      'part11b_test_summary.testInstruments.equipmentSources.multiFunctionSN.model': 'MFT1741',
      'part11b_test_summary.testInstruments.equipmentSources.multiFunctionSN.serialNumber': 'SN-1',
      'part11b_test_summary.testInstruments.equipmentSources.multiFunctionSN.calibrationDate': '2024-01-01',
      'part11b_test_summary.testInstruments.equipmentSources.multiFunctionSN.userId': 'u',
    });
  });

  it('reports a conflict on a filled slot and replaces it only when forced', () => {
    const report = withSlots({multiFunctionSN: 'OLD'});
    const plain = applyTesterEquipmentDefaults(report, 'u', 'co', defaults, [mft]);
    expect(plain.conflicts).toEqual([{label: 'Multi-function tester', current: 'OLD', proposed: 'SN-1'}]);
    expect(plain.changes).toEqual({});
    const forced = applyTesterEquipmentDefaults(report, 'u', 'co', defaults, [mft], true);
    expect(forced.changes['part11b_test_summary.testInstruments.multiFunctionSN']).toBe('SN-1');
    expect(forced.added).toEqual(['Multi-function tester']);
  });

  it.each([
    ['no signer', null, 'co', [mft]],
    ['another company', 'u', 'co2', [mft]],
    ['an instrument of another company', 'u', 'co', [{...mft, companyId: 'x'}]],
    ['an instrument without serial', 'u', 'co', [{...mft, serialNumber: '  '}]],
  ])('does nothing with %s', (_name, signer, company, instruments) => {
    expect(applyTesterEquipmentDefaults(withSlots({}), signer, company, defaults, instruments)).toEqual({changes: {}, added: [], conflicts: []});
  });

  it('formats instrument names and resolves slot instruments', () => {
    expect(formatInstrumentName(mft)).toBe('Megger MFT1741');
    expect(formatInstrumentName({make: ' ', model: null, instrumentType: 'RCD Tester'})).toBe('RCD Tester');
    const snapshot = {id: 'old', serialNumber: 'SN-1', ownerId: 'u'};
    const report = {
      part11b_test_summary: {
        testInstruments: {multiFunctionSN: 'SN-1', rcdSN: 'R-9', equipmentSources: {multiFunctionSN: snapshot, rcdSN: {serialNumber: 'R-8'}}},
      },
    };
    expect(resolveSlotInstrument(report, 'multiFunctionSN', [mft])).toEqual({...snapshot, ownerId: ''});
    expect(resolveSlotInstrument(report, 'rcdSN', [rcd])).toBe(rcd);
    expect(resolveSlotInstrument(report, 'continuitySN', [mft])).toBeUndefined();
  });
});
