import {describe, expect, it} from 'vitest';
import {planReportSave} from '../../offline/rules/savePlanner.ts';
import {isUpdateAllowed} from '../persistence/useFormUpdate.tsx';
import {buildPdfFileName, createMinorWorksReport} from './minorWorksKind.ts';

describe('a new minor works certificate', () => {
  it('is a blank AM4 record of the user, with no identity, client or lock yet', () => {
    const now = new Date('2026-12-19T10:00:00Z');
    const report = createMinorWorksReport({id: 'u1', companyId: 'co1'}, {now});
    expect(report).toEqual({
      id: '',
      clientId: '',
      siteAddress: '',
      creatorId: 'u1',
      assigneeId: 'u1',
      companyId: 'co1',
      createdAt: '2026-12-19T10:00:00.000Z',
      certificateRevision: 'AM4',
      serial_number: expect.stringMatching(/\S/),
      completedAt: null,
      lockReferenceNumber: null,
      updatedAt: null,
      part1_details: {clientDetails: {}, contractorDetails: {}, installationDetails: {}},
      part2_details: {},
      part3_declaration: {},
    });
    expect(createMinorWorksReport({id: 'u2'}).companyId).toBe('');
  });
});

describe('the PDF file name', () => {
  const eighty = 'A'.repeat(80);
  it.each([
    ['12 High St, Leeds', '25123-7K', 'r1', '12-High-St-Leeds-MW-25123-7K.pdf'],
    ['', '25123-7K', 'r1', 'MW-25123-7K.pdf'],
    [eighty, '25123-7K', 'r1', `${'A'.repeat(50)}-MW-25123-7K.pdf`],
    ['Flat 2/3, St. Ann’s Rd', '', 'r1', 'Flat-23-St-Anns-Rd-MW-r1.pdf'],
    [null, null, 'r1', 'MW-r1.pdf'],
  ])('%j, serial %j, id %j: %s', (siteAddress, serial, id, expected) => {
    expect(buildPdfFileName({siteAddress, serial_number: serial, id})).toBe(expected);
  });
});

describe('changes to a locked certificate', () => {
  const locked = {id: 'r1', lockReferenceNumber: 'MW-REF', certificateRevision: 'AM4'};
  it.each([
    ['office_staff', {status: 'done'}, true],
    ['admin', {assigneeId: 'u2', scheduledDate: '2026-12-20'}, true],
    ['qs', {isArchived: true}, true],
    ['employee', {status: 'done'}, false],
    ['contractor', {status: 'done'}, false],
    ['admin', {status: 'done', 'part2_details.zsAtDb': '0.4'}, false],
    ['office_staff', {'part3_declaration.inspectorName': 'ANN'}, false],
  ])('%s changing %o: %s', (role, changes, allowed) => {
    expect(isUpdateAllowed(locked, changes, role)).toBe(allowed);
  });

  it('an open certificate takes technical changes', () => {
    expect(isUpdateAllowed({id: 'r1', lockReferenceNumber: null}, {'part2_details.zsAtDb': '0.4'}, 'employee')).toBe(true);
  });
});

describe('the saved row', () => {
  it('never carries the lock reference, the completion time or the template marker', () => {
    const report = {
      ...createMinorWorksReport({id: 'u1', companyId: 'co1'}),
      id: 'r1',
      clientId: 'c1',
      siteAddress: '12 High St',
      lockReferenceNumber: 'MW-REF',
      completedAt: '2026-12-19T10:00:00Z',
      _originalClientId: 'c0',
      part2_details: {zsAtDb: '0.4'},
    };
    const operations = planReportSave(report, null);
    const rows = operations.filter((op) => op.table === 'minor_works_reports');
    expect(rows).toHaveLength(1);
    expect(rows[0]!.data).toMatchObject({id: 'r1', clientId: 'c1', part2_details: {zsAtDb: '0.4'}});
    for (const key of ['lockReferenceNumber', 'completedAt', '_originalClientId']) expect(rows[0]!.data).not.toHaveProperty(key);
  });
});
