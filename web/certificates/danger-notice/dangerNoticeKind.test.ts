import {describe, expect, it} from 'vitest';
import {
  buildPdfFileName,
  createDangerNoticeReport,
  dangerNoticeSource,
  signDangerNoticeIssuer,
  sourceEicrObservationsPath,
  sourceObservationNumbers,
} from './dangerNoticeKind.ts';

describe('a new danger notice', () => {
  it('belongs to the user, has no identity or client yet and empty parts', () => {
    const report = createDangerNoticeReport({id: 'u1', companyId: 'co1'}, {now: new Date('2026-12-19T10:00:00Z')});
    expect(report).toMatchObject({
      id: '',
      creatorId: 'u1',
      assigneeId: 'u1',
      companyId: 'co1',
      clientId: '',
      siteAddress: '',
      createdAt: '2026-12-19T10:00:00.000Z',
      lockReferenceNumber: null,
      completedAt: null,
      part1_details: {clientDetails: {}, contractorDetails: {}, installationDetails: {}},
      part2_danger: {risks: {}},
      part3_immediate_action: {},
      part4_urgent_action: {},
      part5_receipt: {},
    });
    expect(report.serial_number).toMatch(/\S/);
    expect(report).not.toHaveProperty('certificateRevision');
    expect(createDangerNoticeReport({id: 'u2'}).companyId).toBe('');
  });
});

describe('the notice PDF file name', () => {
  it.each([
    [{siteAddress: '12 High St, Leeds', serial_number: '25123-7K', id: 'r1'}, '12-High-St-Leeds-EDN-25123-7K.pdf'],
    [{siteAddress: '', serial_number: '25123-7K', id: 'r1'}, 'EDN-25123-7K.pdf'],
    [{siteAddress: null, serial_number: '25123-7K', id: 'r1'}, 'EDN-25123-7K.pdf'],
    [{siteAddress: 'Flat 2', serial_number: '', id: 'r1'}, 'Flat-2-EDN-r1.pdf'],
    [{siteAddress: 'A'.repeat(80), serial_number: 'S', id: 'r1'}, `${'A'.repeat(50)}-EDN-S.pdf`],
  ])('%o gives %s', (report, name) => {
    expect(buildPdfFileName(report)).toBe(name);
  });
});

describe('the source EICR', () => {
  const notice = {
    part2_danger: {
      sourceEicr: {
        reportId: 'eicr 1/x',
        serialNumber: '25001-AB',
        observations: [
          {id: 'o1', itemNo: '3', code: 'C1', description: 'Exposed live parts', location: 'Kitchen'},
          {id: 'o2', itemNo: '7', code: 'C2', description: 'No RCD', location: ''},
        ],
      },
    },
  };

  it('lists the observations as "#" numbers and leads back to the observations step', () => {
    const source = dangerNoticeSource(notice)!;
    expect(source.serialNumber).toBe('25001-AB');
    expect(sourceObservationNumbers(source)).toBe('#3, #7');
    expect(sourceEicrObservationsPath(source)).toBe('/eicr/eicr%201%2Fx/step/2');
  });

  it.each([
    ['a blank notice', {part2_danger: {risks: {}}}],
    ['no part 2', {}],
    ['a source without its EICR', {part2_danger: {sourceEicr: {serialNumber: 'S'}}}],
    ['no record', null],
  ])('is absent for %s', (_name, report) => {
    expect(dangerNoticeSource(report)).toBeNull();
  });
});

describe('signing the issuer', () => {
  const before = {recipientName: 'Pat Owner', issuerName: 'OLD', signerUserId: 'u1'};

  it.each([
    ['as oneself', {id: 'u1', name: 'Ann Smith', position: 'Engineer'}, 'u1', 'Engineer'],
    ['for another member', {id: 'u2', name: 'Bob Jones', position: ''}, '', ''],
    ['with no position known', {id: 'u1', name: 'Ann Smith'}, 'u1', ''],
  ])('%s writes the name in capitals and records only a self-signer', (_name, signer, signerUserId, position) => {
    expect(signDangerNoticeIssuer(before, signer, '2026-12-19', 'u1')).toEqual({
      recipientName: 'Pat Owner',
      issuerName: signer.name.toUpperCase(),
      issuerSignature: signer.name,
      issuerPosition: position,
      issuerDate: '2026-12-19',
      signerUserId,
    });
  });
});
