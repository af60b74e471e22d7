import {describe, expect, it} from 'vitest';
import {
  mapToPrintData,
  optionalText,
  optionalValue,
  printInspectionSchedule,
  setAtDottedPath,
  withElTestItemDefaults,
  type EicrPrintRecord,
} from './printData.ts';

/** What these tests read of a printed board schedule. */
type PrintedSchedule = {part11a: Record<string, unknown>; circuitDetails: {description?: unknown}[]; testResults: unknown[]};

const profile = {
  companyName: 'Bright Sparks Ltd',
  tradingTitle: 'Bright Sparks',
  address: '5 Works Lane',
  postcode: 'LS2 2BB',
  contactInfo: '0113 000000',
  registrationNumber: 'REG-9',
  branchNo: null,
  schemeName: 'NICEIC',
};

function record(overrides: Partial<EicrPrintRecord> = {}): EicrPrintRecord {
  return {
    id: 'r1',
    serial_number: '26350-7K',
    lockReferenceNumber: null,
    part1_details: {clientDetails: {name: 'Jane'}, contractorDetails: {tradingTitle: 'Issued As', registrationNo: 'OLD'}},
    observations: [],
    boards: [],
    ...overrides,
  } as EicrPrintRecord;
}

const SERVICE_CABLE = 'intakeEquipment_1_0.distributorSupplierIntake_1_1.serviceCable';
const ISOLATOR = 'intakeEquipment_1_0.consumerIsolatorPresent_1_2';

describe('value rules', () => {
  it.each([
    ['null', null, undefined, undefined],
    ['absent', undefined, undefined, undefined],
    ['empty text', '', '', undefined],
    ['zero', 0, 0, '0'],
    ['a number', 7, 7, '7'],
    ['false', false, false, 'false'],
  ])('%s: optionalValue and optionalText', (_name, value, asValue, asText) => {
    expect(optionalValue(value)).toBe(asValue);
    expect(optionalText(value)).toBe(asText);
  });

  it('setAtDottedPath copies every object on the way', () => {
    const original = {a: {b: {c: 1}, keep: true}};
    const copy = setAtDottedPath(original, 'a.b.d', 2);
    expect(copy).toEqual({a: {b: {c: 1, d: 2}, keep: true}});
    expect(original.a.b).toEqual({c: 1});
    expect(setAtDottedPath({}, 'x.y', 'v')).toEqual({x: {y: 'v'}});
  });

  it('withElTestItemDefaults fills only the empty items', () => {
    const filled = withElTestItemDefaults({item3: '', item4: '✗', item5: null});
    expect(filled.item3).toBe('✓');
    expect(filled.item4).toBe('✗');
    expect(filled.item5).toBe('✓');
    expect(filled.item19).toBe('✓');
  });
});

describe('EICR schedule of inspections', () => {
  it.each([
    ['OK, C3 and C2', [{outcome: 'OK'}, {outcome: 'C3'}, {outcome: 'C2'}], 'C2'],
    ['NA then OK', [{outcome: 'NA'}, {outcome: 'OK'}], 'NA'],
    ['LIM then FI', [{outcome: 'LIM'}, {outcome: 'FI'}], 'FI'],
    ['OK only', [{outcome: 'OK'}], true],
    ['an empty list', [], true],
    ['entries without an outcome', [{comment: 'x'}], true],
    ['not a list', 'C1', true],
  ])('%s', (_name, entries, printed) => {
    const stored = {scheduleOfItemsInspected: setAtDottedPath({}, SERVICE_CABLE, entries)};
    const schedule = printInspectionSchedule(stored, [SERVICE_CABLE, ISOLATOR]);
    expect(schedule).toEqual({
      intakeEquipment_1_0: {distributorSupplierIntake_1_1: {serviceCable: printed}, consumerIsolatorPresent_1_2: true},
    });
  });

  it('is empty without a stored schedule and carries the signatory', () => {
    expect(printInspectionSchedule(null, [SERVICE_CABLE])).toEqual({});
    const signatory = {name: 'Sam', date: '2026-12-01'};
    const schedule = printInspectionSchedule({scheduleOfItemsInspected: {scheduleSignatory: signatory}}, [SERVICE_CABLE]);
    expect(schedule.scheduleSignatory).toEqual(signatory);
  });

  it('lists every answerable item of the catalogue', () => {
    const payload = mapToPrintData(record({part9_inspection_schedule: {scheduleOfItemsInspected: {}}}), profile);
    const items = (payload.part9 as {scheduleOfItemsInspected: Record<string, Record<string, unknown>>}).scheduleOfItemsInspected;
    expect(items.intakeEquipment_1_0!.distributorSupplierIntake_1_1).toMatchObject({serviceCable: true, serviceHead: true});
    expect(Object.keys(items).length).toBeGreaterThanOrEqual(10);
  });
});

describe('mapToPrintData', () => {
  it('numbers observations in certificate order and lists them per code', () => {
    const observations = [
      {id: 'a', code: 'C2', observationText: 'No RCD'},
      {id: 'b', code: 'C1', observationText: 'Live parts', linkedItemRef: null},
      {id: 'c', code: 'C3', observationText: 'Old labels', sourceText: 'not sent'},
    ];
    const payload = mapToPrintData(record({observations} as never), profile);
    const part5 = payload.part5 as {observations: Record<string, unknown>[]; summary: Record<string, string>; remedialActionRequired: boolean};
    expect(part5.observations.map((o) => [o.itemNo, o.code])).toEqual([
      ['1', 'C3'],
      ['2', 'C2'],
      ['3', 'C1'],
    ]);
    expect(part5.observations[2]).toEqual({id: 'b', itemNo: '3', code: 'C1', observationText: 'Live parts'});
    expect(part5.summary).toEqual({
      immediateRemedialActionItems: '3',
      urgentRemedialActionItems: '2',
      improvementRecommendedItems: '1',
      furtherInvestigationRequiredItems: '',
    });
    expect(part5.remedialActionRequired).toBe(true);
  });

  it.each([
    [
      'unlocked',
      null,
      {registrationNo: 'REG-9', branchNo: null, tradingTitle: 'Bright Sparks', address: '5 Works Lane', postcode: 'LS2 2BB', telNo: '0113 000000'},
    ],
    ['locked', ' LOCK-1 ', {tradingTitle: 'Issued As', registrationNo: 'OLD'}],
  ])('%s contractor details', (_name, lock, contractor) => {
    const payload = mapToPrintData(record({lockReferenceNumber: lock}), profile);
    const part1 = payload.part1 as {contractorDetails: Record<string, unknown>; clientDetails: unknown};
    expect(JSON.parse(JSON.stringify(part1.contractorDetails))).toEqual(contractor);
    expect(part1.clientDetails).toEqual({name: 'Jane'});
    expect((payload.eicrDetails as Record<string, unknown>).lockReferenceNumber).toBe(lock ? 'LOCK-1' : undefined);
  });

  it('prints a locked part 6 in general notes mode without the materials checklist', () => {
    const part6_details = {additionalNotesMode: 'materials', additionalNotes: 'Checked', materialsChecklist: [{item: 'Cable'}]};
    expect(mapToPrintData(record({lockReferenceNumber: 'L', part6_details}), profile).part6).toEqual({
      additionalNotesMode: 'general',
      generalAdditionalNotes: 'Checked',
      additionalNotes: 'Checked',
      materialsChecklist: [],
    });
    expect(mapToPrintData(record({part6_details}), profile).part6).toEqual(part6_details);
  });

  it("builds one schedule per board with each circuit's latest test record", () => {
    const board = {
      id: 'b1',
      designation: 'DB1',
      location: 'Hall',
      dbSupplyDetails: {supplyFrom: 'Origin'},
      circuits: [
        {
          id: 'c1',
          boardId: 'b1',
          circuitNumber: 7,
          description: 'Sockets',
          pointsServed: 0,
          conductorLiveCsa: '',
          wiringType: null,
          opd_bsEn: '60898',
          opd_type: null,
        },
        {id: 'c2', boardId: 'b1', circuitNumber: null, description: ''},
      ],
      circuit_tests: [
        {id: 't1', circuitId: 'c1', cont_R1R2: '0.9', rcd_testButtonOk: 'true'},
        {
          id: 't2',
          circuitId: 'c1',
          cont_R1R2: '0.45',
          rcd_testButtonOk: 'true',
          afdd_testButtonOk: 'yes',
          ins_L_E_MOhms: '',
          ins_L_L_MOhms: '>200',
          insulationResistanceResults: {testVoltageVDC: 500},
        },
      ],
    };
    const payload = mapToPrintData(record({boards: [board]} as never), profile);
    const [schedule] = payload.schedules as PrintedSchedule[];
    expect(schedule!.part11a.distributionBoardDetails).toMatchObject({designation: 'DB1', location: 'Hall'});
    expect(schedule!.part11a.dbSupplyDetails).toEqual({supplyFrom: 'Origin'});
    expect(schedule!.circuitDetails[0]).toEqual({
      circuitNumber: '7',
      description: 'Sockets',
      pointsServed: '0',
      opdDetails: {bsEn: '60898'},
      rcdDetails: {},
    });
    expect(schedule!.circuitDetails[1]).toEqual({description: '', opdDetails: {}, rcdDetails: {}});
    expect(schedule!.testResults[0]).toEqual({
      circuitNumber: '7',
      continuity: {R1R2: '0.45'},
      insulationResistance: {L_L_MOhms: '>200', testVoltageVDC: '500'},
      rcd: {testButtonOk: true},
      afdd: {testButtonOk: false},
    });
    expect(schedule!.testResults[1]).toEqual({continuity: {}, insulationResistance: {}, rcd: {testButtonOk: false}, afdd: {testButtonOk: false}});
  });

  it('gives a record without boards one schedule from its own circuits', () => {
    const payload = mapToPrintData(record({boards: [], circuits: [{id: 'c1', boardId: '', description: 'Lights'}], circuit_tests: []} as never), profile);
    const schedules = payload.schedules as PrintedSchedule[];
    expect(schedules).toHaveLength(1);
    expect(schedules[0]!.part11a).toEqual({distributionBoardDetails: {}});
    expect(schedules[0]!.circuitDetails[0]!.description).toBe('Lights');
  });

  it('sends the envelope, the revision and missing parts as {}', () => {
    const payload = mapToPrintData(record({certificateRevision: 'AM4'}), undefined);
    expect(payload).toMatchObject({type: 'EICR', certificateRevision: 'AM4', whiteLabel: false, part2: {}, part7: {}, part10: {}, part11b_summary: {}});
    expect(payload.eicrDetails).toEqual({serialNumber: '26350-7K', reportId: 'r1'});
    expect(mapToPrintData(record({certificateRevision: null}), undefined).certificateRevision).toBe('AM3');
    expect(JSON.parse(JSON.stringify(payload)).part1.contractorDetails).toEqual({});
  });
});
