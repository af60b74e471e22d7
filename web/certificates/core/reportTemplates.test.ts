import {describe, expect, it} from 'vitest';
import {
  buildTemplateData,
  inferTemplateTags,
  remapFeedBoardLinks,
  reportToTemplateData,
  stripClientReleaseFlag,
  type ReportTemplate,
} from './reportTemplates.ts';
import {buildReportFromTemplate, chooseTemplateClient, renewScheduleEntryIds} from './reportCreation.ts';

// One EICR as an electrician leaves it: two boards, the second fed from a
// circuit of the first, readings everywhere, a coded schedule entry whose
// observation has photos, and a hand-written observation.
function finishedEicr() {
  return {
    id: 'eicr-1',
    creatorId: 'u1',
    assigneeId: 'u2',
    clientId: 'client-1',
    companyId: 'co-1',
    createdAt: '2025-01-01T00:00:00Z',
    updatedAt: '2025-02-01T00:00:00Z',
    columnPlacedAt: '2025-02-01T00:00:00Z',
    isArchived: true,
    serial_number: '25001-AB',
    status: 'col-1',
    lockReferenceNumber: 'EICR-1',
    completedAt: '2025-02-01T00:00:00Z',
    kanbanOrder: 3,
    scheduledDate: '2025-01-05',
    certificateRevision: 'AM3',
    isClientAccessUnlocked: true,
    siteAddress: '1 High St',
    dateOfReport: '2025-01-10',
    nextInspectionDate: '2030-01-10',
    ai_observation_draft: 'notes',
    ai_input_history: [{id: 'h'}],
    part1_details: {clientDetails: {name: 'Acme'}, installationDetails: {address: '1 High St'}, contractorDetails: {name: 'Sparks'}},
    part2_details: {purpose: 'Periodic inspection', inspectionDates: '2025-01-10'},
    part3_details: {premisesDescription: {dwelling: true}, overallAssessment: 'Unsatisfactory'},
    part4_details: {declaration: {inspectorName: 'J'}, review: {reviewerName: 'K'}, recommendation: {nextInspectionDate: '2030-01-10', reason: 'Standard'}},
    part5_summary: {generalCondition: 'Fair', observations: []},
    part7_supply_earthing: {
      supplyParameters: {nominalVoltageLineToEarthV: 230, externalEarthFaultLoopImpedanceZeOhms: '0.35', prospectiveFaultCurrentPfcKA: '1.2'},
    },
    part9_inspection_schedule: {
      scheduleOfItemsInspected: {
        scheduleSignatory: {name: 'J'},
        intakeEquipment_1_0: {consumerIsolatorPresent_1_2: [{id: 'entry-1', outcome: 'C2', comment: 'Isolator damaged'}]},
      },
    },
    part11b_test_summary: {testInstruments: {multiFunctionSN: 'MFT-1', equipmentSources: {x: 1}}, testedBy: {name: 'J'}},
    boards: [
      {
        id: 'b1',
        reportId: 'eicr-1',
        eicReportId: null,
        designation: 'DB1',
        zdbOhms: '0.3',
        ipfAtDbkA: '1.1',
        supplyPolarityConfirmed: true,
        phaseSequenceConfirmed: true,
        order: 1,
        circuits: [
          {id: 'c1', boardId: 'b1', description: 'Sub-main', feedsBoardId: 'b2', testComplete: true, order: 1},
          {id: 'c2', boardId: 'b1', description: 'Old feed', feedsBoardId: 'gone', testComplete: true, order: 2},
        ],
        circuit_tests: [
          {id: 'c2', circuitId: 'c2', cont_R1R2: '0.8'},
          {
            id: 'c1',
            circuitId: 'c1',
            cont_R1R2: '0.2',
            ins_L_E_MOhms: '>999',
            ins_testVoltageVDC: '500',
            polarityOk: true,
            rcd_testButtonOk: 'Yes',
            afdd_testButtonOk: 'Yes',
            rcd_operatingTimeMs: '21',
            maxZsMeasuredOhms: '0.5',
            comments: 'Spur',
          },
        ],
      },
      {id: 'b2', reportId: 'eicr-1', designation: 'DB2', order: 2, circuits: [], circuit_tests: []},
    ],
    observations: [
      {
        id: 'entry-1',
        reportId: 'eicr-1',
        itemNo: '2',
        order: '2',
        linkedItemRef: '1.2',
        code: 'C2',
        observationText: 'Isolator damaged',
        locationReference: null,
        photos: ['https://photos/1.jpg', 'https://photos/2.jpg'],
        sourceText: 'isolator cracked',
      },
      {
        id: 'manual-1',
        reportId: 'eicr-1',
        itemNo: '1',
        order: '1',
        linkedItemRef: 'manual',
        code: 'C3',
        observationText: 'No labels',
        locationReference: 'Hall',
        photos: [],
        sourceText: null,
      },
    ],
  };
}

describe('EICR template data', () => {
  const data = reportToTemplateData(finishedEicr());

  it('drops the job: ids, people, dates, status, signatures and client details', () => {
    for (const key of [
      'id',
      'creatorId',
      'assigneeId',
      'clientId',
      'companyId',
      'createdAt',
      'updatedAt',
      'columnPlacedAt',
      'isArchived',
      'serial_number',
      'status',
      'lockReferenceNumber',
      'completedAt',
      'kanbanOrder',
      'scheduledDate',
      'certificateRevision',
      'isClientAccessUnlocked',
    ]) {
      expect(data, key).not.toHaveProperty(key);
    }
    expect(data).toMatchObject({
      _originalClientId: 'client-1',
      siteAddress: null,
      dateOfReport: null,
      nextInspectionDate: null,
      ai_observation_draft: null,
      ai_input_history: [],
      part1_details: {contractorDetails: {name: 'Sparks'}},
      part2_details: {purpose: 'Periodic inspection'},
      part4_details: {declaration: {}, review: {}, recommendation: {reason: 'Standard'}},
      part11b_test_summary: {testInstruments: {multiFunctionSN: 'MFT-1'}, testedBy: {}},
    });
    expect(data.part1_details).toEqual({contractorDetails: {name: 'Sparks'}});
    expect(data.part2_details).not.toHaveProperty('inspectionDates');
    expect((data.part4_details as {recommendation: object}).recommendation).not.toHaveProperty('nextInspectionDate');
    expect((data.part11b_test_summary as {testInstruments: object}).testInstruments).not.toHaveProperty('equipmentSources');
    expect((data.part9_inspection_schedule as {scheduleOfItemsInspected: {scheduleSignatory: object}}).scheduleOfItemsInspected.scheduleSignatory).toEqual({});
  });

  it('carries no measurement to another installation', () => {
    expect(data.part7_supply_earthing).toEqual({supplyParameters: {nominalVoltageLineToEarthV: 230}});
    const [db1] = data.boards as {circuits: {testComplete: unknown}[]; circuit_tests: unknown[]}[];
    for (const key of ['zdbOhms', 'ipfAtDbkA', 'supplyPolarityConfirmed', 'phaseSequenceConfirmed']) expect(db1).not.toHaveProperty(key);
    expect(db1!.circuits.map((c) => c.testComplete)).toEqual([null, null]);
    // Tests sit at their circuit's position, with only the chosen test voltage and the note left.
    expect(db1!.circuit_tests).toEqual([{ins_testVoltageVDC: '500', comments: 'Spur'}, {}]);
  });

  it('renames boards and keeps feed links inside the template', () => {
    const boards = data.boards as {id: string; reportId?: unknown; circuits: {id?: unknown; boardId?: unknown; feedsBoardId: unknown}[]}[];
    expect(boards.map((b) => b.id)).toEqual(['template-board-1', 'template-board-2']);
    expect(boards[0]).not.toHaveProperty('reportId');
    expect(boards[0]).not.toHaveProperty('eicReportId');
    expect(boards[0]!.circuits.map((c) => c.feedsBoardId)).toEqual(['template-board-2', null]);
    expect(boards[0]!.circuits[0]).not.toHaveProperty('id');
    expect(boards[0]!.circuits[0]).not.toHaveProperty('boardId');
  });

  it('moves the photos and note of a schedule-linked observation onto its entry; observations lose ids and numbers', () => {
    const entry = (data.part9_inspection_schedule as {scheduleOfItemsInspected: {intakeEquipment_1_0: {consumerIsolatorPresent_1_2: unknown[]}}})
      .scheduleOfItemsInspected.intakeEquipment_1_0.consumerIsolatorPresent_1_2[0];
    expect(entry).toEqual({
      id: 'entry-1',
      outcome: 'C2',
      comment: 'Isolator damaged',
      photos: ['https://photos/1.jpg', 'https://photos/2.jpg'],
      sourceText: 'isolator cracked',
    });
    for (const o of data.observations as object[]) {
      for (const key of ['id', 'reportId', 'itemNo', 'order']) expect(o).not.toHaveProperty(key);
    }
  });

  it('leaves the report it was made from untouched', () => {
    const report = finishedEicr();
    reportToTemplateData(report);
    expect(report).toEqual(finishedEicr());
  });
});

describe('the other template builders', () => {
  it.each([
    [
      'EIC',
      {
        dateOfReport: '2025-01-01',
        part4a_declaration: {designerSignature: 'x', designerSignatureDate: 'd', bs7671AmendmentDate: '2022'},
        part4b_declaration: {inspectorSignature: 'x', other: 1},
        part6_signatures: {a: 1},
        part5_supply: {supplyParameters: {nominalVoltageToEarthV: '230', earthFaultLoopImpedanceZeOhms: '0.2', prospectiveFaultCurrentIpfKA: '2'}},
      },
      {
        dateOfReport: null,
        part4a_declaration: {bs7671AmendmentDate: '2022'},
        part4b_declaration: {other: 1},
        part6_signatures: {},
        part5_supply: {supplyParameters: {nominalVoltageToEarthV: '230'}},
        boards: [],
      },
    ],
    [
      'MW',
      {part3_declaration: {confirmationOfSafety: true, inspectorName: 'J', reviewerDate: 'd', workDescription: 'Socket'}},
      {part3_declaration: {confirmationOfSafety: false, workDescription: 'Socket'}},
    ],
    [
      'FA',
      {
        part6_certification: {
          signatory1Name: 'A',
          signatory1Signature: 'A',
          signatory1Position: 'QS',
          signatory1Date: 'd',
          signatory2Name: 'B',
          signatory2Signature: 'B',
          signatory2Position: 'P',
          signatory2Date: 'd',
          supervisorName: 'C',
          supervisorSignature: 'C',
          supervisorPosition: 'QS',
          supervisorDate: 'd',
          signatory1SignerUserId: 'u1',
          supervisorSignerUserId: 'u2',
          responsibleForDesign: true,
          variations: 'NONE',
        },
        part4_commissioning: {heatTest: true},
      },
      {part6_certification: {responsibleForDesign: true, variations: 'NONE'}, part4_commissioning: {heatTest: true}},
    ],
    [
      'EVC',
      {part2_installation: {completionDate: 'd', make: 'Zappi'}, part5_declaration: {installerName: 'J', reviewerDate: 'd', declarationAccepted: true}},
      {part2_installation: {make: 'Zappi'}, part5_declaration: {declarationAccepted: false}},
    ],
    ['VTC', {part5_declaration: {inspectedByName: 'J', reviewedByDate: 'd', notes: 'n'}}, {part5_declaration: {notes: 'n'}}],
    [
      'EL_TEST',
      {part3_certification: {signatory1Name: 'J', signatory1SignerUserId: 'u1', signatory2Date: 'd', signatory2SignerUserId: '', scope: 'All'}},
      {part3_certification: {scope: 'All'}},
    ],
    [
      'ELI',
      {
        form1_part3: {signatory1: {name: 'J', signature: 's', position: 'p', date: 'd', signerUserId: 'u1', company: 'Sparks'}},
        form4_part6: {reviewedBy: {name: 'K', signerUserId: 'u2'}},
      },
      {form1_part3: {signatory1: {company: 'Sparks'}}, form4_part6: {reviewedBy: {}}},
    ],
  ])('%s', (type, report, expected) => {
    const data = buildTemplateData({id: 'r', clientId: 'client-1', status: 's', ...report}, type);
    expect(data).toEqual({_originalClientId: 'client-1', siteAddress: null, ...expected});
  });

  it('refuses a type without templates', () => {
    expect(() => buildTemplateData({}, 'PAT')).toThrow('Unknown report type: PAT');
  });
});

describe('inferTemplateTags', () => {
  it.each([
    [
      {part3_details: {overallAssessment: 'Unsatisfactory', premisesDescription: {commercial: true}}},
      'EICR',
      {buildingType: 'commercial', outcomeType: 'unsatisfactory', workType: 'none'},
    ],
    [{part3_details: {overallAssessment: 'Satisfactory'}}, 'EICR', {buildingType: 'none', outcomeType: 'satisfactory', workType: 'none'}],
    [
      {part3_details: {premisesDescription: {other: 'School', dwelling: false}, overallAssessment: 'Further investigation required'}},
      'EICR',
      {buildingType: 'other', outcomeType: 'none', workType: 'none'},
    ],
    [
      {part3_details: {overallAssessment: 'Satisfactory'}, declarationDetails: {workSatisfactory: false}},
      'MW',
      {buildingType: 'none', outcomeType: 'unsatisfactory', workType: 'none'},
    ],
    [
      {declarationDetails: {workSatisfactory: true}, part2_work_details: {installationType: {alteration: true, addition: true}}},
      'EIC',
      {buildingType: 'none', outcomeType: 'satisfactory', workType: 'addition'},
    ],
    [
      {part2_work_details: {installationType: {replacementDistributionBoard: true}}},
      'EIC',
      {buildingType: 'none', outcomeType: 'none', workType: 'replacement_db'},
    ],
    [{part2_work_details: {installationType: {new: true}}}, 'EICR', {buildingType: 'none', outcomeType: 'none', workType: 'none'}],
    [null, 'EICR', {buildingType: 'none', outcomeType: 'none', workType: 'none'}],
  ])('%j as %s', (report, type, tags) => {
    expect(inferTemplateTags(report, type)).toEqual(tags);
  });
});

describe('small helpers', () => {
  it('stripClientReleaseFlag copies without the flag and passes non-objects through', () => {
    const record = {id: 'x', isClientAccessUnlocked: true};
    expect(stripClientReleaseFlag(record)).toEqual({id: 'x'});
    expect(record.isClientAccessUnlocked).toBe(true);
    expect(stripClientReleaseFlag(null)).toBeNull();
  });

  it('remapFeedBoardLinks pairs by position and only counts boards that have ids', () => {
    const oldBoards = [{id: 'a'}, {id: 'b'}, {}];
    const newBoards = [
      {id: 'A', circuits: [{feedsBoardId: 'b'}, {feedsBoardId: 'c'}, {feedsBoardId: null}]},
      {id: 'B', circuits: []},
      {id: 'C', circuits: []},
    ];
    remapFeedBoardLinks(oldBoards, newBoards);
    expect(newBoards[0]!.circuits.map((c) => c.feedsBoardId)).toEqual(['B', null, null]);
  });

  it('renewScheduleEntryIds renews every entry at any depth', () => {
    let n = 0;
    const schedule = {a: [{id: 'x', outcome: 'OK'}], b: {c: [{id: 'y', outcome: 'C3'}, {note: 'not an entry'}]}};
    renewScheduleEntryIds(schedule, () => `new-${++n}`);
    expect(schedule).toEqual({a: [{id: 'new-1', outcome: 'OK'}], b: {c: [{id: 'new-2', outcome: 'C3'}, {note: 'not an entry'}]}});
  });
});

describe('starting a report from a template', () => {
  const template = (reportType: string, templateData: Record<string, unknown>): ReportTemplate => ({
    id: 't1',
    companyId: 'co-1',
    creatorId: 'u1',
    name: 'T',
    reportType,
    buildingType: null,
    outcomeType: null,
    workType: null,
    templateData,
    createdAt: '2025-01-01T00:00:00Z',
    updatedAt: null,
  });
  let counter = 0;
  const deps = {makeId: () => `id${String(++counter).padStart(19, '0')}`, now: () => new Date('2026-03-01T10:00:00Z'), serialNumber: () => '26060-XY'};
  const user = {id: 'me', companyId: 'co-1'};

  it('an EICR gets new ids everywhere, remapped feeds, regenerated observations and summary, in one ordered batch', () => {
    const data = reportToTemplateData(finishedEicr());
    // A template saved before readings were stripped still gives blank readings.
    (data.boards as {circuit_tests: Record<string, unknown>[]}[])[0]!.circuit_tests[0] = {cont_R1R2: '0.2', ins_testVoltageVDC: '500'};
    Object.assign(data, {isArchived: true, columnPlacedAt: 'x', isClientAccessUnlocked: true});
    const {record, operations, table} = buildReportFromTemplate(template('EICR', data), user, 'client-2', deps);
    expect(table).toBe('eicr_reports');
    expect(record).toMatchObject({
      creatorId: 'me',
      assigneeId: 'me',
      clientId: 'client-2',
      companyId: 'co-1',
      createdAt: '2026-03-01T10:00:00.000Z',
      serial_number: '26060-XY',
      certificateRevision: 'AM4',
      isArchived: null,
      columnPlacedAt: null,
      isClientAccessUnlocked: null,
      status: null,
      lockReferenceNumber: null,
      dateOfReport: null,
    });
    expect(record).not.toHaveProperty('_originalClientId');

    const boards = record.boards as {
      id: string;
      reportId: string;
      eicReportId: unknown;
      circuits: {id: string; boardId: string; feedsBoardId: unknown}[];
      circuit_tests: {id: string; circuitId: string}[];
    }[];
    const ids = new Set([record.id, ...boards.map((b) => b.id), ...boards.flatMap((b) => b.circuits.map((c) => c.id))]);
    expect(ids.size).toBe(1 + 2 + 2);
    for (const old of ['eicr-1', 'b1', 'b2', 'c1', 'c2', 'template-board-1']) expect(ids.has(old)).toBe(false);
    expect(boards.every((b) => b.reportId === record.id && b.eicReportId === null)).toBe(true);
    expect(boards[0]!.circuits[0]!.feedsBoardId).toBe(boards[1]!.id);
    expect(boards[0]!.circuits[1]!.feedsBoardId).toBeNull();
    expect(boards[0]!.circuit_tests).toEqual([
      {ins_testVoltageVDC: '500', id: boards[0]!.circuits[0]!.id, circuitId: boards[0]!.circuits[0]!.id},
      {id: boards[0]!.circuits[1]!.id, circuitId: boards[0]!.circuits[1]!.id},
    ]);

    const entry = (
      record.part9_inspection_schedule as {scheduleOfItemsInspected: {intakeEquipment_1_0: {consumerIsolatorPresent_1_2: {id: string; photos: string[]}[]}}}
    ).scheduleOfItemsInspected.intakeEquipment_1_0.consumerIsolatorPresent_1_2[0]!;
    expect(entry.id).not.toBe('entry-1');
    expect(entry.photos).toEqual(['https://photos/1.jpg', 'https://photos/2.jpg']);
    const observations = record.observations as {id: string; code: string; itemNo: string; linkedItemRef: string; photos: string[]; reportId: string}[];
    expect(observations.map((o) => [o.code, o.itemNo, o.linkedItemRef])).toEqual([
      ['C3', '1', 'manual'],
      ['C2', '2', '1.2'],
    ]);
    expect(observations[1]).toMatchObject({id: entry.id, photos: entry.photos, sourceText: 'isolator cracked', reportId: record.id});
    expect(observations[0]!.id).not.toBe('manual-1');
    expect(record.part5_summary).toMatchObject({
      generalCondition: 'Fair',
      urgentRemedialActionItems: '2',
      improvementRecommendedItems: '1',
      remedialActionRequired: true,
    });

    expect(operations.map((o) => o.table)).toEqual([
      'eicr_reports',
      'distribution_boards',
      'report_circuits',
      'report_circuits',
      'report_circuit_tests',
      'report_circuit_tests',
      'distribution_boards',
      'report_observations',
      'report_observations',
    ]);
    expect(operations.every((o) => o.operation === 'insert')).toBe(true);
    for (const key of ['boards', 'observations']) expect(operations[0]!.data).not.toHaveProperty(key);
    expect(operations[1]!.data).not.toHaveProperty('circuits');
  });

  it('an EIC writes its boards under eicReportId and the current amendment', () => {
    const data = buildTemplateData(
      {
        part4a_declaration: {bs7671AmendmentDate: '2022', designerName: 'D'},
        boards: [{id: 'b', circuits: [{id: 'c'}], circuit_tests: [{id: 'c', circuitId: 'c'}]}],
      },
      'EIC',
    );
    const {record, operations} = buildReportFromTemplate(template('EIC', data), user, 'client-2', deps);
    expect(record).toMatchObject({certificateRevision: 'AM4', dateOfReport: null, part4a_declaration: {bs7671AmendmentDate: '2026', designerName: 'D'}});
    expect(operations.map((o) => o.table)).toEqual(['eic_reports', 'distribution_boards', 'report_circuits', 'report_circuit_tests']);
    expect(operations[1]!.data).toMatchObject({reportId: null, eicReportId: record.id});
  });

  it.each([
    ['MW', 'minor_works_reports', {certificateRevision: 'AM4'}],
    ['FA', 'fire_alarm_reports', {}],
    ['EL_TEST', 'el_test_reports', {}],
    ['ELI', 'el_install_reports', {}],
    ['EVC', 'ev_charger_reports', {}],
    ['VTC', 'ventilation_test_reports', {}],
  ])('%s writes one row to %s', (type, table, extra) => {
    const {operations} = buildReportFromTemplate(template(type, {_originalClientId: 'c', part1_details: {}}), user, 'client-2', deps);
    expect(operations).toHaveLength(1);
    expect(operations[0]).toMatchObject({table, operation: 'insert', data: {clientId: 'client-2', ...extra}});
    expect(operations[0]!.data).not.toHaveProperty('_originalClientId');
  });

  it('refuses a type without a creator', () => {
    expect(() => buildReportFromTemplate(template('PAT', {}), user, 'c', deps)).toThrow('Unknown report type: PAT');
  });

  it('takes the given client, else the template client while readable, else asks', () => {
    const t = template('EICR', {_originalClientId: 'old'});
    expect(chooseTemplateClient(t, ['a', 'old'], 'given')).toBe('given');
    expect(chooseTemplateClient(t, ['a', 'old'])).toBe('old');
    expect(chooseTemplateClient(t, ['a', 'b'])).toBeNull();
  });
});
