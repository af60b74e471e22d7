import {describe, expect, it} from 'vitest';
import {boardsWithCircuitTests, buildEicFromEicr, buildEicrFromEic, buildReportDuplicate} from './reportCopies.ts';

const user = {id: 'me', companyId: 'co'};
function deps() {
  let n = 0;
  return {makeId: () => `new-${++n}`, serialNumber: () => '26100-ZZ', now: new Date('2026-04-10T08:00:00.000Z')};
}

/** An EICR as its named query returns it: boards with circuits, each with its related test. */
const queried = () => ({
  id: 'r1',
  creatorId: 'someone',
  assigneeId: 'someone',
  clientId: 'c1',
  companyId: 'co',
  createdAt: '2025-01-01T00:00:00.000Z',
  serial_number: '25001-AA',
  siteAddress: '1 Road',
  lockReferenceNumber: 'EICR-20250101-AAAAAAAA',
  completedAt: '2025-01-02',
  status: 'col-done',
  kanbanOrder: 3,
  isArchived: true,
  certificateRevision: 'AM3',
  dateOfReport: '2025-01-01',
  ai_input_history: ['x'],
  part2_details: {purpose: 'Sale', inspectionDates: '2025-01-01'},
  part4_details: {declaration: {inspectorName: 'J'}, review: {reviewerName: 'Q'}, recommendation: {nextInspectionDate: '2030-01-01', reason: 'Age'}},
  part9_inspection_schedule: {
    scheduleOfItemsInspected: {
      scheduleSignatory: {name: 'J'},
      consumerUnit_4_1: [{id: 'o2', outcome: 'C2'}],
      other_4_2: [{id: 'o1', outcome: 'C3'}],
    },
  },
  part11b_test_summary: {testedBy: {name: 'J'}, testInstruments: {multiFunctionSN: 'SN', equipmentSources: {a: 1}}},
  observations: [
    {id: 'o1', reportId: 'r1', code: 'C3', itemNo: '2', order: 2, linkedItemRef: 'manual', observationText: 'Label missing'},
    {id: 'o2', reportId: 'r1', code: 'C2', itemNo: '1', order: 1, linkedItemRef: '4.1', observationText: 'No RCD'},
  ],
  boards: [
    {id: 'b2', reportId: 'r1', designation: 'Sub', order: 2, circuits: [{id: 'c3', boardId: 'b2', order: 1, testResults: null}]},
    {
      id: 'b1',
      reportId: 'r1',
      designation: 'Main',
      order: 1,
      circuits: [
        {id: 'c2', boardId: 'b1', order: 2, description: 'Sockets', feedsBoardId: 'elsewhere', testResults: {id: 't2', circuitId: 'c2', cont_r1: '0.4'}},
        {id: 'c1', boardId: 'b1', order: 1, description: 'Sub-main', feedsBoardId: 'b2', testResults: [{id: 'c1', circuitId: 'c1', cont_r1: '0.1'}]},
      ],
    },
  ],
});

const byTable = (ops: Array<{table: string; data: Record<string, unknown>}>, table: string) => ops.filter((o) => o.table === table).map((o) => o.data);

describe('boardsWithCircuitTests', () => {
  it('orders boards and circuits and moves each related test record to the board, skipping circuits without one', () => {
    const source = queried();
    const boards = boardsWithCircuitTests(source.boards);
    expect(boards.map((b) => b.id)).toEqual(['b1', 'b2']);
    expect((boards[0]!.circuits as Array<Record<string, unknown>>).map((c) => [c.id, 'testResults' in c])).toEqual([
      ['c1', false],
      ['c2', false],
    ]);
    expect((boards[0]!.circuit_tests as Array<{id: string}>).map((t) => t.id)).toEqual(['c1', 't2']);
    expect(boards[1]!.circuit_tests).toEqual([]);
    expect(source.boards[1]!.circuits[0]!.testResults).toBeDefined();
  });
});

describe('duplicating an EICR', () => {
  it('re-keys every child row, keeps the links between them and clears the signatures and dates', () => {
    const source = queried();
    const {record, operations} = buildReportDuplicate('eicr_reports', source, user, deps());
    const report = operations[0]!.data;
    expect(report).toMatchObject({
      id: 'new-1',
      creatorId: 'me',
      assigneeId: 'me',
      companyId: 'co',
      clientId: 'c1',
      serial_number: '26100-ZZ',
      createdAt: '2026-04-10T08:00:00.000Z',
      status: null,
      lockReferenceNumber: null,
      completedAt: null,
      certificateRevision: 'AM4',
      dateOfReport: null,
      ai_input_history: [],
      siteAddress: '1 Road',
      // Planner columns of an EICR are copied.
      kanbanOrder: 3,
      isArchived: true,
      part2_details: {purpose: 'Sale'},
      part4_details: {declaration: {}, review: {}, recommendation: {reason: 'Age'}},
      part11b_test_summary: {testedBy: {}, testInstruments: {multiFunctionSN: 'SN'}},
    });
    expect(report.part2_details).not.toHaveProperty('inspectionDates');
    expect((report.part11b_test_summary as {testInstruments: object}).testInstruments).not.toHaveProperty('equipmentSources');

    const boards = byTable(operations, 'distribution_boards');
    expect(boards.map((b) => [b.designation, b.reportId])).toEqual([
      ['Main', 'new-1'],
      ['Sub', 'new-1'],
    ]);
    const [main, sub] = boards.map((b) => b.id);
    const circuits = byTable(operations, 'report_circuits');
    expect(circuits.map((c) => [c.boardId, c.description ?? null])).toEqual([
      [main, 'Sub-main'],
      [main, 'Sockets'],
      [sub, null],
    ]);
    // A feed link follows its board to the copy; one to a board outside the report is dropped.
    expect(circuits.map((c) => c.feedsBoardId)).toEqual([sub, null, undefined]);
    // A test record shares its new circuit's id; a circuit without one has none.
    expect(byTable(operations, 'report_circuit_tests').map((t) => [t.id, t.circuitId, t.cont_r1])).toEqual([
      [circuits[0]!.id, circuits[0]!.id, '0.1'],
      [circuits[1]!.id, circuits[1]!.id, '0.4'],
    ]);

    const observations = byTable(operations, 'report_observations');
    expect(observations.map((o) => [o.observationText, o.itemNo, o.reportId])).toEqual([
      ['Label missing', '1', 'new-1'],
      ['No RCD', '2', 'new-1'],
    ]);
    const schedule = (report.part9_inspection_schedule as {scheduleOfItemsInspected: Record<string, Array<{id: string}>>}).scheduleOfItemsInspected;
    const linked = observations.find((o) => o.observationText === 'No RCD')!;
    // The schedule entry of a linked observation follows it; a manual one's entry is left alone.
    expect(schedule.consumerUnit_4_1![0]!.id).toBe(linked.id);
    expect(schedule.other_4_2![0]!.id).toBe('o1');
    expect(schedule.scheduleSignatory).toEqual({});
    expect((report.part5_summary as Record<string, unknown>).urgentRemedialActionItems).toBe('2');

    const keys = operations.map((o) => `${o.table}:${String(o.data.id)}`);
    expect(new Set(keys).size).toBe(keys.length);
    expect(operations.some((o) => ['r1', 'b1', 'b2', 'c1', 'c2', 'c3', 'o1', 'o2', 't2'].includes(String(o.data.id)))).toBe(false);
    expect(record).toMatchObject({id: 'new-1', boards: [expect.objectContaining({id: main}), expect.objectContaining({id: sub})]});
    // The source is untouched.
    expect(source.part4_details.declaration).toEqual({inspectorName: 'J'});
  });

  it('keeps the signatures when asked and lets the caller prepare the copy first', () => {
    const {operations} = buildReportDuplicate('eicr_reports', queried(), user, {
      ...deps(),
      preserveSignatures: true,
      prepareNewReport: (copy) => void (copy.part3_details = {overallAssessment: 'Satisfactory'}),
    });
    expect(operations[0]!.data).toMatchObject({part4_details: {declaration: {inspectorName: 'J'}}, part3_details: {overallAssessment: 'Satisfactory'}});
  });
  it('a copy keeps only its maker as a signer: other members signed the source, not the copy', () => {
    const source = {
      ...queried(),
      part4_details: {declaration: {inspectorName: 'J', signerUserId: 'me'}, review: {reviewerName: 'Q', signerUserId: 'the-qs'}},
      part11b_test_summary: {testedBy: {name: 'T', signerUserId: 'a-tester', userId: 'a-tester'}},
    };
    const eicr = buildReportDuplicate('eicr_reports', source, user, {...deps(), preserveSignatures: true}).operations[0]!.data;
    expect(eicr).toMatchObject({
      part4_details: {declaration: {inspectorName: 'J', signerUserId: 'me'}, review: {reviewerName: 'Q', signerUserId: ''}},
      part11b_test_summary: {testedBy: {name: 'T', signerUserId: '', userId: 'a-tester'}},
    });
    const eic = buildReportDuplicate(
      'eic_reports',
      {id: 'e1', part4a_declaration: {extent: 'all', signerUserId: 'the-qs', supervisorSignerUserId: 'the-qs'}},
      user,
      deps(),
    ).operations[0]!.data;
    expect(eic.part4a_declaration).toMatchObject({extent: 'all', signerUserId: '', supervisorSignerUserId: ''});
    expect(source.part4_details.review.signerUserId).toBe('the-qs');
  });
});

describe('duplicating the other kinds', () => {
  it.each([
    [
      'solar_array_test_reports',
      {serial_number: 'old', isArchived: true, kanbanOrder: 2, test_details: {arrays: [{id: 'a1'}]}, declaration: {inspectorName: 'X'}},
      {serial_number: 'SATR-26100-ZZ', isArchived: false, kanbanOrder: null, declaration: {}, test_details: {arrays: [{id: 'new-2'}]}},
    ],
    [
      'minor_works_reports',
      {certificateRevision: 'AM3', sourceEicrId: 'e1', part3_declaration: {confirmationOfSafety: true, inspectorName: 'X', reviewerDate: 'd'}},
      {certificateRevision: 'AM4', sourceEicrId: 'e1', part3_declaration: {confirmationOfSafety: false}},
    ],
    [
      'danger_notice_reports',
      {
        isArchived: true,
        part2_danger: {risk: 'live', sourceEicr: 'e1'},
        part3_immediate_action: {action: 'isolated', actionDate: 'd'},
        part5_receipt: {recipientName: 'R'},
      },
      {isArchived: true, part2_danger: {risk: 'live'}, part3_immediate_action: {action: 'isolated'}, part5_receipt: {}},
    ],
    [
      'pat_testing_reports',
      {appliance_schedule_tables: [{id: 't', rows: [{id: 'x', photos: ['p'], name: 'Kettle'}]}], declaration: {confirmation: true, testerSignature: 's'}},
      {appliance_schedule: [{id: 'new-3', name: 'Kettle'}], declaration: {confirmation: false}},
    ],
    [
      'ev_charger_reports',
      {
        updatedAt: 'u',
        isArchived: true,
        scheduledDate: 'd',
        kanbanOrder: 4,
        columnPlacedAt: 'p',
        part5_declaration: {
          declarationAccepted: true,
          installerName: 'I',
          installerSignature: 's',
          installerPosition: 'P',
          installerDate: 'd',
          reviewerName: 'R',
          reviewerSignature: 's',
          reviewerPosition: 'P',
          reviewerDate: 'd',
          extent: 'all',
        },
      },
      {
        updatedAt: null,
        isArchived: false,
        scheduledDate: null,
        kanbanOrder: null,
        columnPlacedAt: null,
        part5_declaration: {declarationAccepted: false, extent: 'all'},
      },
    ],
    [
      'fire_alarm_reports',
      {
        isArchived: true,
        kanbanOrder: 4,
        part6_certification: {
          signatory1Name: 'A',
          signatory1Signature: 's',
          signatory1Position: 'P',
          signatory1Date: 'd',
          signatory2Name: 'B',
          signatory2Date: 'd',
          supervisorName: 'C',
          supervisorSignature: 's',
          supervisorPosition: 'P',
          supervisorDate: 'd',
          signatory1SignerUserId: 'u1',
          supervisorSignerUserId: 'u2',
          grade: 'L2',
        },
        part4_commissioning: {dateOfCommissioning: 'd', associatedCertificateSerialNo: 'X', zones: 3},
      },
      {isArchived: true, kanbanOrder: 4, part6_certification: {grade: 'L2'}, part4_commissioning: {zones: 3}},
    ],
    [
      'ventilation_test_reports',
      {
        updatedAt: 'u',
        isArchived: true,
        scheduledDate: 'd',
        kanbanOrder: 4,
        columnPlacedAt: 'p',
        part5_declaration: {inspectedByName: 'I', inspectedBySignature: 's', reviewedByName: 'R', reviewedByDate: 'd'},
      },
      {updatedAt: null, isArchived: false, scheduledDate: null, kanbanOrder: null, columnPlacedAt: null, part5_declaration: {}},
    ],
    [
      'el_test_reports',
      {
        updatedAt: 'u',
        isArchived: true,
        kanbanOrder: 4,
        part3_certification: {
          signatory1Name: 'A',
          signatory1Signature: 'A',
          signatory1Position: 'P',
          signatory1Date: 'd',
          signatory2Name: 'B',
          signatory2Signature: 'B',
          signatory2Position: 'P',
          signatory2Date: 'd',
          signatory1SignerUserId: 'u1',
          signatory2SignerUserId: '',
          remarks: 'ok',
        },
      },
      {updatedAt: null, isArchived: true, kanbanOrder: 4, part3_certification: {remarks: 'ok'}},
    ],
    [
      'el_install_reports',
      {
        updatedAt: 'u',
        kanbanOrder: 4,
        form1_part3: {signatory1: {name: 'A', signature: 's', position: 'P', date: 'd', signerUserId: 'u1', company: 'Co'}, signatory3: {name: 'C'}},
        form3_part5: {qualifiedSupervisor: {name: 'Q', signature: 's', signerUserId: 'u2'}},
        form4_part6: {reviewedBy: {name: 'R', date: 'd'}, note: 'n'},
      },
      {
        updatedAt: null,
        kanbanOrder: 4,
        form1_part3: {signatory1: {company: 'Co'}, signatory3: {}},
        form3_part5: {qualifiedSupervisor: {}},
        form4_part6: {reviewedBy: {}, note: 'n'},
      },
    ],
  ])('%s', (table, source, expected) => {
    const {operations} = buildReportDuplicate(table, {id: 'src', clientId: 'c1', companyId: 'co', creatorId: 'x', createdAt: '2025', ...source}, user, deps());
    expect(operations).toHaveLength(1);
    const copy = operations[0]!.data;
    expect(copy).toMatchObject({id: 'new-1', creatorId: 'me', status: null});
    // Each reset part exactly: a signature left inside a nested part is a fault.
    for (const [key, value] of Object.entries(expected)) expect([key, copy[key]]).toEqual([key, value]);
  });

  it.each([
    'eicr_reports',
    'eic_reports',
    'minor_works_reports',
    'solar_array_test_reports',
    'ev_charger_reports',
    'fire_alarm_reports',
    'pat_testing_reports',
    'danger_notice_reports',
    'ventilation_test_reports',
    'el_test_reports',
    'el_install_reports',
  ])('a copy of %s is closed to the client even when the source was released', (table) => {
    const {operations} = buildReportDuplicate(table, {id: 'src', companyId: 'co', isClientAccessUnlocked: true}, user, deps());
    expect(operations[0]!.data.isClientAccessUnlocked).toBe(false);
  });

  it('a ventilation copy gives every row of its four lists a new id and keeps the values', () => {
    const source = {
      id: 'src',
      companyId: 'co',
      part2_system_details: {intermittentFans: [{id: 'a', reference: 'F1'}], workDetails: 'w'},
      part4_commissioning: {
        extractFanMeasurements: [{id: 'b', fanReference: 'K'}, {id: 'c'}],
        extractAirflowMeasurements: [{id: 'd'}],
        supplyAirflowMeasurements: [{id: 'e', roomReference: 'Bed'}],
      },
    };
    const {operations} = buildReportDuplicate('ventilation_test_reports', source, user, deps());
    const data = operations[0]!.data as Record<string, Record<string, unknown>>;
    const ids = [
      ...(data.part2_system_details!.intermittentFans as Array<{id: string}>),
      ...(['extractFanMeasurements', 'extractAirflowMeasurements', 'supplyAirflowMeasurements'] as const).flatMap(
        (key) => data.part4_commissioning![key] as Array<{id: string}>,
      ),
    ].map((row) => row.id);
    expect(ids.some((id) => ['a', 'b', 'c', 'd', 'e'].includes(id))).toBe(false);
    expect(new Set(ids).size).toBe(5);
    expect(data.part2_system_details).toMatchObject({intermittentFans: [{reference: 'F1'}], workDetails: 'w'});
    expect(data.part4_commissioning!.supplyAirflowMeasurements).toMatchObject([{roomReference: 'Bed'}]);
  });

  it('an EIC copy keeps its type and hangs its boards under eicReportId', () => {
    const {operations} = buildReportDuplicate(
      'eic_reports',
      {
        id: 'e1',
        certificateType: 'COC',
        part4a_declaration: {designerSignature: 's', extent: 'all'},
        part6_signatures: {a: 1},
        boards: [{id: 'b', eicReportId: 'e1', circuits: [{id: 'c', boardId: 'b'}], circuit_tests: [{id: 'c', circuitId: 'c', cont_r1: '1'}]}],
      },
      user,
      deps(),
    );
    expect(operations[0]!.data).toMatchObject({certificateType: 'COC', part4a_declaration: {extent: 'all', bs7671AmendmentDate: '2026'}, part6_signatures: {}});
    expect(byTable(operations, 'distribution_boards')[0]).toMatchObject({eicReportId: 'new-1', reportId: null});
    expect(byTable(operations, 'report_circuit_tests')).toEqual([expect.objectContaining({cont_r1: '1'})]);
  });
});

describe('conversion between EICR and EIC', () => {
  const eicr = () => ({
    ...queried(),
    part1_details: {installationDetails: {address: '1 Road'}},
    part7_supply_earthing: {
      systemTypeAndEarthing: {tns: true, tt: false, tncsPme: false, tncsPnb: true},
      supplyProtectiveDevice: {bsEn: '1361', ratedCurrentA: 100},
      supplyParameters: {nominalVoltageLineToEarthV: 230},
    },
    part8_earthing_arrangements: {
      meansOfEarthing: {distributorFacility: true},
      protectiveBondingConnections: {waterPipes: true, other: 'Oil tank'},
      mainSwitch: {poles: 2},
    },
    part6_details: {additionalNotes: 'Loft not accessed'},
  });

  it('an EIC from an EICR maps the supply and particulars and takes the boards, but no observations', () => {
    const {table, operations} = buildEicFromEicr(eicr(), user, deps());
    expect(table).toBe('eic_reports');
    const report = operations[0]!.data;
    expect(report).toMatchObject({
      clientId: 'c1',
      siteAddress: '1 Road',
      certificateRevision: 'AM4',
      part1_details: {installationDetails: {address: '1 Road'}},
      part4a_declaration: {bs7671AmendmentDate: '2026'},
      part11b_test_summary: {testedBy: {}},
      isClientAccessUnlocked: false,
      part5_supply: {
        systemTypeAndEarthing: {tns: '✓', tt: '', tncsPme: '', tncsPnb: '✓'},
        supplyProtectiveDevice: {bsEn: '1361', ratedCurrentA: '100'},
        supplyParameters: {nominalVoltageToEarthV: '230'},
      },
      part6_particulars: {
        meansOfEarthing: {distributorFacility: '✓'},
        bondingConnections: {waterInstallationPipes: '✓', other: 'Oil tank'},
        mainSwitch: {noOfPoles: '2'},
        additionalNotes: 'Loft not accessed',
      },
    });
    expect((report.part5_supply as {systemTypeAndEarthing: object}).systemTypeAndEarthing).not.toHaveProperty('tncs');
    expect(report).not.toHaveProperty('certificateType');
    expect(byTable(operations, 'distribution_boards').every((b) => b.eicReportId === 'new-1' && b.reportId === null)).toBe(true);
    expect(byTable(operations, 'report_observations')).toEqual([]);
    expect(byTable(operations, 'report_circuit_tests')).toHaveLength(2);
  });

  it('an EICR from an EIC maps the supply back and starts with the default schedule', () => {
    const {table, operations, record} = buildEicrFromEic(
      {
        id: 'e1',
        clientId: 'c1',
        part5_supply: {supplyProtectiveDevice: {bsEn: '1361', ratedCurrentA: '100'}},
        boards: [{id: 'b', eicReportId: 'e1', circuits: []}],
      },
      user,
      deps(),
    );
    expect(table).toBe('eicr_reports');
    expect(operations[0]!.data).toMatchObject({
      part7_supply_earthing: {supplyProtectiveDevice: {ratedCurrentA: 100}},
      part6_details: null,
      part2_details: null,
      isClientAccessUnlocked: false,
    });
    expect(operations[0]!.data.part9_inspection_schedule).toBeTruthy();
    expect(byTable(operations, 'distribution_boards')[0]).toMatchObject({reportId: 'new-1', eicReportId: null});
    expect(record.observations).toEqual([]);
  });

  it('an EIC made from an EICR converts back to the same supply', () => {
    const source = eicr();
    const eic = buildEicFromEicr(source, user, deps()).record;
    const back = buildEicrFromEic(eic, user, deps()).operations[0]!.data;
    expect(back.part7_supply_earthing).toEqual(source.part7_supply_earthing);
  });
});
