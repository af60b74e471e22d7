import {describe, expect, it} from 'vitest';
import {
  DANGER_NOTICE_ALREADY_LINKED,
  DANGER_NOTICE_BAD_SELECTION,
  DANGER_NOTICE_DETAILS_MISSING,
  DEFAULT_REMEDIAL_FILTER,
  buildDangerNoticeDraft,
  buildRemedialMinorWorksDraft,
  dangerConditionText,
  linkedDangerNotices,
  minorWorksSystemType,
  remedialProgress,
  summariseRemedialLinks,
} from './remedialDrafts.ts';

const eicr = () => ({
  id: 'e1',
  clientId: 'c1',
  companyId: 'co',
  assigneeId: 'boss',
  siteAddress: '1 Road',
  serial_number: 'CR-1',
  isClientAccessUnlocked: true,
  part1_details: {clientDetails: {name: 'Acme'}, installationDetails: {address: '1 Road'}, other: {x: 1}},
  part7_supply_earthing: {systemTypeAndEarthing: {tns: true}},
  part8_earthing_arrangements: {
    earthingConductor: {connectionVerified: true},
    protectiveBondingConnections: {waterPipes: true, gasPipes: 'C2', other: 'Oil tank'},
  },
  part11b_test_summary: {testInstruments: {multiFunctionSN: 'MF1', continuitySN: '', rcdSN: 'R9', insulationResistanceSN: 'I2'}},
  boards: [
    {
      id: 'b1',
      designation: 'DB1',
      location: 'Hall',
      zdbOhms: '0.3',
      circuits: [
        {id: 'k5', order: 5, description: 'Cooker', conductorLiveCsa: '6'},
        {
          id: 'k2',
          order: 2,
          description: 'Sockets',
          conductorLiveCsa: '2.5',
          conductorCpcCsa: '1.5',
          referenceMethod: 'C',
          opd_bsEn: '60898',
          opd_type: 'B',
          opd_ratingA: '32',
        },
      ],
      circuit_tests: [{id: 'k2', circuitId: 'k2', cont_R1R2: '0.4', ins_L_E_MOhms: '>200', ins_testVoltageVDC: '500', polarityOk: true}],
    },
  ],
  observations: [
    {id: 'o1', code: 'C2', observationText: 'No RCD', locationReference: 'Kitchen', itemNo: '2', order: 2, linkedItemRef: 'manual'},
    {id: 'o2', code: 'C1', observationText: 'Exposed live parts', itemNo: '1', order: 1, linkedItemRef: 'manual'},
    {id: 'o3', code: 'C2', observationText: '  ', itemNo: '3', order: 3, linkedItemRef: 'manual'},
    {id: 'o4', code: 'C3', observationText: 'Labels', itemNo: '4', order: 4, linkedItemRef: 'manual'},
  ],
});

const draftOf = (report: Record<string, unknown>, extra: {boardId?: string; circuitIds?: string[]} = {}) =>
  buildRemedialMinorWorksDraft({
    report,
    observations: [(report.observations as never[])[0]!, (report.observations as never[])[1]!],
    currentUserId: 'me',
    id: 'mw1',
    serialNumber: '26001-AA',
    createdAt: '2026-01-01T00:00:00.000Z',
    ...extra,
  });

describe('the remedial Minor Works draft', () => {
  it('takes client, supply, board, first chosen circuit in board order and its test row', () => {
    const draft = draftOf(eicr(), {boardId: 'b1', circuitIds: ['k5', 'k2']});
    expect(draft).toMatchObject({
      id: 'mw1',
      creatorId: 'me',
      assigneeId: 'boss',
      clientId: 'c1',
      companyId: 'co',
      certificateRevision: 'AM4',
      sourceEicrId: 'e1',
      isClientAccessUnlocked: false,
      siteAddress: '1 Road',
      status: null,
      part3_declaration: {},
      part1_details: {clientDetails: {name: 'Acme'}, installationDetails: {address: '1 Road'}},
    });
    expect(draft.part1_details).not.toHaveProperty('other');
    expect(draft.part2_details).toEqual({
      descriptionOfWork: '[C2] No RCD\n\n[C1] Exposed live parts',
      systemTypeAndEarthing: {tns: true},
      systemType: 'TN-S',
      zsAtDb: '0.3',
      protectiveConductors: {earthingConductor: true, bondingWater: true, bondingGas: 'C2', bondingOther: true, bondingOtherName: 'Oil tank'},
      circuitDetails: {
        dbReference: 'DB1',
        dbLocation: 'Hall',
        circuitDescription: 'Sockets, Cooker',
        csaLiveMm2: '2.5',
        csaCpcMm2: '1.5',
        installationReferenceMethod: 'C',
        overcurrent: {bsEn: '60898', type: 'B', rating: '32'},
      },
      testResults: {
        continuity: {r1r2: '0.4', r2: undefined},
        insulationResistance: {ll: undefined, le: '>200', testVoltage: '500'},
        polaritySatisfactory: true,
        testInstruments: {multifunction: 'MF1', other: 'I2, R9'},
      },
    });
  });

  it('without bonding connections has no protective conductors, even with a verified earthing conductor', () => {
    const report = {...eicr(), part8_earthing_arrangements: {earthingConductor: {connectionVerified: true}}};
    expect(draftOf(report).part2_details).not.toHaveProperty('protectiveConductors');
    expect(draftOf(report).part2_details).not.toHaveProperty('circuitDetails');
  });

  it.each([
    [{tncsPme: true}, 'TN-C-S PME'],
    [{tncsPnb: true, tns: false}, 'TN-C-S PNB'],
    [{tns: true}, 'TN-S'],
    [{tt: true}, 'TT'],
    [{tnc: true}, undefined],
    [{it: true}, undefined],
    [{tncs: true}, undefined],
    [{}, undefined],
    [{tns: true, tt: true}, undefined],
    [undefined, undefined],
  ])('system ticks %j give the Minor Works system type %s', (ticks, want) => {
    expect(minorWorksSystemType(ticks)).toBe(want);
    const report = {...eicr(), part7_supply_earthing: ticks ? {systemTypeAndEarthing: ticks} : {}};
    const part2 = draftOf(report).part2_details as Record<string, unknown>;
    expect(part2.systemType).toBe(want);
    if (ticks) expect(part2.systemTypeAndEarthing).toEqual(ticks);
  });
});

describe('the danger notice draft', () => {
  const input = (over: Record<string, unknown> = {}) => ({
    report: eicr(),
    observationIds: ['o1', 'o2'],
    existingNotices: [],
    currentUserId: 'me',
    id: 'dn1',
    serialNumber: '26001-BB',
    createdAt: '2026-01-01T00:00:00.000Z',
    ...over,
  });

  it.each([
    ['no site address', {report: {...eicr(), siteAddress: '  '}}, DANGER_NOTICE_DETAILS_MISSING],
    ['no client', {report: {...eicr(), clientId: null}}, DANGER_NOTICE_DETAILS_MISSING],
    ['no user, even with a bad selection', {currentUserId: null, observationIds: ['nope']}, DANGER_NOTICE_DETAILS_MISSING],
    ['nothing chosen', {observationIds: []}, DANGER_NOTICE_BAD_SELECTION],
    ['an unknown id', {observationIds: ['o1', 'nope']}, DANGER_NOTICE_BAD_SELECTION],
    ['a C3', {observationIds: ['o4']}, DANGER_NOTICE_BAD_SELECTION],
    ['a C2 without text', {observationIds: ['o3']}, DANGER_NOTICE_BAD_SELECTION],
    [
      'an observation already on a notice',
      {existingNotices: [{id: 'n0', part2_danger: {sourceEicr: {reportId: 'e1', observations: [{id: 'o2'}]}}}]},
      DANGER_NOTICE_ALREADY_LINKED,
    ],
  ])('refuses %s', (_name, over, error) => {
    expect(buildDangerNoticeDraft(input(over))).toEqual({ok: false, error});
  });

  it('a notice of another EICR does not count as linked', () => {
    const result = buildDangerNoticeDraft(input({existingNotices: [{id: 'n0', part2_danger: {sourceEicr: {reportId: 'other', observations: [{id: 'o2'}]}}}]}));
    expect(result.ok).toBe(true);
  });

  it('records the observations in certificate order with their numbers at creation', () => {
    const result = buildDangerNoticeDraft(input());
    if (!result.ok) throw new Error(result.error);
    expect(result.draft).toMatchObject({
      id: 'dn1',
      serial_number: '26001-BB',
      creatorId: 'me',
      assigneeId: 'boss',
      isClientAccessUnlocked: false,
      lockReferenceNumber: null,
      part1_details: eicr().part1_details,
      part3_immediate_action: {},
      part4_urgent_action: {},
      part5_receipt: {},
      part2_danger: {
        risks: {},
        // Unlinked observations are numbered C3, FI, C2, C1.
        dangerousCondition: 'Observation #2 [C2]\nKitchen\nNo RCD\n\nObservation #4 [C1]\nExposed live parts',
        sourceEicr: {
          reportId: 'e1',
          serialNumber: 'CR-1',
          observations: [
            {id: 'o1', itemNo: '2', code: 'C2', description: 'No RCD', location: 'Kitchen'},
            {id: 'o2', itemNo: '4', code: 'C1', description: 'Exposed live parts', location: ''},
          ],
        },
      },
    });
  });

  it('dangerConditionText and linkedDangerNotices', () => {
    expect(dangerConditionText([{itemNo: '4', code: 'C1', locationReference: ' ', observationText: ' Live '}])).toBe('Observation #4 [C1]\nLive');
    const notices = [
      {id: 'a', createdAt: '2026-01-01', part2_danger: {sourceEicr: {reportId: 'e1'}}},
      {id: 'b', createdAt: '2026-02-01', part2_danger: {sourceEicr: {reportId: 'e1'}}},
      {id: 'c', createdAt: '2026-03-01', part2_danger: {sourceEicr: {reportId: 'e2'}}},
    ];
    expect(linkedDangerNotices(notices, 'e1').map((n) => n.id)).toEqual(['b', 'a']);
  });
});

describe('remedial progress', () => {
  const obs = (id: string, code: string, itemNo: string) => ({id, code, itemNo});
  const links = summariseRemedialLinks([
    {observationId: 'a', minorWorksReportId: 'mw1', minorWorksReport: {serial_number: 'S1', lockReferenceNumber: 'L'}},
    {observationId: 'x', minorWorksReportId: 'mw2'},
  ]);

  it.each([
    ['two C2, one linked', [obs('a', 'C2', '1'), obs('b', 'C2', '2')], DEFAULT_REMEDIAL_FILTER, {linked: 1, total: 2, percentage: 50}],
    ['three, one linked', [obs('a', 'C1', '1'), obs('b', 'C2', '2'), obs('c', 'c2', '3')], DEFAULT_REMEDIAL_FILTER, {linked: 1, total: 3, percentage: 33}],
    ['only C3 under the default filter', [obs('a', 'C3', '1')], DEFAULT_REMEDIAL_FILTER, {linked: 0, total: 0, percentage: 0}],
    ['only C3 with C3 on', [obs('a', 'C3', '1')], new Set(['C3']), {linked: 1, total: 1, percentage: 100}],
  ])('%s', (_name, observations, filter, want) => {
    expect(remedialProgress(observations, links, filter)).toMatchObject(want);
  });

  it('counts per code over every observation, lists by item number and summarises the link', () => {
    const progress = remedialProgress([obs('b', 'C2', '10'), obs('a', 'C2', '9'), obs('c', 'C3', '')], links, DEFAULT_REMEDIAL_FILTER);
    expect(progress.visible.map((o) => o.itemNo)).toEqual(['9', '10']);
    expect(progress.perCode).toMatchObject({C2: {linked: 1, total: 2}, C3: {linked: 0, total: 1}, C1: {linked: 0, total: 0}});
    expect(links.get('a')).toEqual({minorWorksReportId: 'mw1', serial: 'S1', status: null, locked: true});
    expect(links.get('x')).toMatchObject({serial: null, locked: false});
  });
});
