import {describe, expect, it} from 'vitest';
import type {EICReport} from '../eicRecord.ts';
import {buildCircuitLabelBody, buildCircuitLabelFileName, buildCircuitLabelSchedules, buildEICPrintPayload, buildPdfFileName} from './eicPrintPayload.ts';

const profile = {
  companyName: 'Volt Ltd',
  tradingTitle: 'Volt Electrical',
  registrationNumber: 'NIC-1',
  branchNo: null,
  address: '1 Road',
  postcode: 'LS1 1AA',
  contactInfo: '0113 000',
};

/** What these tests read of a printed board schedule. */
type PrintedSchedule = {part11a: Record<string, unknown>; circuitDetails: {circuitNumber: string}[]; testResults: unknown[]};

const board = {
  id: 'b1',
  eicReportId: 'r1',
  designation: 'DB-01',
  location: 'Hall',
  zdbOhms: '0.2',
  spdDetails: null,
  dbSupplyDetails: {ocpd: 'BS88'},
  circuits: [
    {id: 'c1', boardId: 'b1', circuitNumber: 1, description: '', wiringType: 'A', pointsServed: 0, opd_ratingA: 32, rcd_type: null},
    {id: 'c2', boardId: 'b1', circuitNumber: '2', description: 'Lights'},
  ],
  circuit_tests: [
    {id: 't1', circuitId: 'c1', polarityOk: false, comments: '', cont_R1R2: 0, ins_L_E_MOhms: '200', rcd_testButtonOk: null, afdd_testButtonOk: true},
  ],
};

const record = (over: Partial<EICReport> = {}): EICReport => ({
  id: 'r1',
  creatorId: 'u1',
  clientId: 'cl1',
  companyId: 'co1',
  serial_number: 'S-9',
  siteAddress: '12, High St.',
  certificateRevision: 'AM4',
  lockReferenceNumber: null,
  part1_details: {contractorDetails: {tradingTitle: 'Stored Title', registrationNo: 'OLD'}, clientDetails: {name: 'Ann'}},
  part3_existing_comments: {comments: 'Existing wiring sound'},
  coc_part3_declaration: {approvedCertifier: {name: 'Cert'}},
  boards: [board as never],
  ...over,
});

describe('buildEICPrintPayload', () => {
  it.each([
    ['EIC', 'eicDetails', 'cocDetails', {comments: 'Existing wiring sound'}],
    ['COC', 'cocDetails', 'eicDetails', {approvedCertifier: {name: 'Cert'}}],
  ] as const)('%s carries its own details block and part 3', (type, key, other, part3) => {
    const payload = buildEICPrintPayload(record(), type, profile);
    expect(payload).toMatchObject({type, certificateRevision: 'AM4', part3, part8: {}, part2: {}, part11b_summary: {}});
    expect(payload[key]).toEqual({serialNumber: 'S-9', reportId: 'r1', lockReferenceNumber: ''});
    expect(payload).not.toHaveProperty(other);
  });

  it.each([
    [
      'unlocked: the profile as it is now',
      null,
      {
        registrationNo: 'NIC-1',
        branchNo: '',
        tradingTitle: 'Volt Electrical',
        address: '1 Road',
        postcode: 'LS1 1AA',
        telNo: '0113 000',
      },
    ],
    ['locked: the block stored with the certificate', 'EIC-LOCK-1', {tradingTitle: 'Stored Title', registrationNo: 'OLD'}],
  ])('contractor details, %s', (_name, lockReferenceNumber, contractor) => {
    const payload = buildEICPrintPayload(record({lockReferenceNumber}), 'EIC', profile);
    expect((payload.part1 as Record<string, unknown>).contractorDetails).toEqual(contractor);
    expect((payload.eicDetails as Record<string, unknown>).lockReferenceNumber).toBe(lockReferenceNumber ?? '');
  });

  it('sends a schedule per board: empties and false left out, 0 as "0", a circuit without a test row still listed', () => {
    const [schedule] = buildEICPrintPayload(record(), 'EIC', profile).schedules as PrintedSchedule[];
    expect(schedule!.part11a.distributionBoardDetails).toMatchObject({designation: 'DB-01', location: 'Hall', zdbOhms: '0.2', spdDetails: null});
    expect(schedule!.part11a.dbSupplyDetails).toEqual({ocpd: 'BS88'});
    expect(schedule!.circuitDetails[0]).toEqual({circuitNumber: '1', wiringType: 'A', pointsServed: '0', opdDetails: {ratingA: 32}, rcdDetails: {}});
    const [tested, untested] = schedule!.testResults;
    expect(tested).toEqual({
      circuitNumber: '1',
      continuity: {R1R2: '0'},
      insulationResistance: {L_E_MOhms: '200'},
      rcd: {testButtonOk: null},
      afdd: {testButtonOk: true},
    });
    expect(JSON.parse(JSON.stringify(tested))).not.toHaveProperty('polarityOk');
    expect(untested).toEqual({circuitNumber: '2', continuity: {}, insulationResistance: {}, rcd: {}, afdd: {}});
  });
});

describe('circuit-label body', () => {
  it.each([
    ['a client with a logo', {logoUrl: 'https://x/logo.png'}, true],
    ['a client who turned the logo off', {logoUrl: 'https://x/logo.png', showLogoOnCircuitLabels: false}, false],
    ['a client without a logo', {showLogoOnCircuitLabels: true}, false],
    ['no client', null, false],
  ])('%s', (_name, client, logo) => {
    const body = buildCircuitLabelBody(record({certificateType: 'COC', serial_number: null}), client);
    expect(body).toMatchObject({type: 'EIC', serialNumber: '', reportId: 'r1', includeClientLogo: logo});
    expect(body.schedules).toEqual(buildCircuitLabelSchedules(record().boards));
  });

  it('lists the circuits of every board and no test results', () => {
    const [schedule] = buildCircuitLabelSchedules([board as never]) as PrintedSchedule[];
    expect(schedule!.circuitDetails.map((c: {circuitNumber: string}) => c.circuitNumber)).toEqual(['1', '2']);
    expect(schedule!.testResults).toEqual([]);
  });
});

describe('file names', () => {
  it.each([
    ['12, High St.', 'S-9', 'EIC', '12-High-St-EIC-S-9.pdf'],
    ['  Flat 2,  The Mews ', 'S-9', 'COC', 'Flat-2-The-Mews-COC-S-9.pdf'],
    ['.!?', 'S-9', 'EIC', 'EIC-S-9.pdf'],
    ['', null, 'COC', 'COC-r1.pdf'],
    ['x'.repeat(60), 'S-9', 'EIC', `${'x'.repeat(50)}-EIC-S-9.pdf`],
  ] as const)('PDF of %j', (siteAddress, serial_number, type, name) => {
    expect(buildPdfFileName({id: 'r1', siteAddress, serial_number}, type)).toBe(name);
  });

  it('the label sheet of a COC is named COC although its body says EIC', () => {
    expect(buildCircuitLabelFileName({id: 'r1', serial_number: 'S-9'}, 'COC')).toBe('COC-Circuit-Labels-S-9.pdf');
    expect(buildCircuitLabelFileName({id: 'r1', serial_number: ''}, 'EIC')).toBe('EIC-Circuit-Labels-r1.pdf');
    expect(buildCircuitLabelBody(record({certificateType: 'COC'}), null).type).toBe('EIC');
  });
});
