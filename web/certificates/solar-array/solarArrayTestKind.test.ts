import {describe, expect, it} from 'vitest';
import {foreignSignerPaths} from '../../data/signerIds.ts';
import {
  arrayHeading,
  buildPdfFileName,
  createSolarArrayRow,
  createSolarArrayTestReport,
  signSolarDeclaration,
  withAddedArray,
  withArrayValue,
  withoutArray,
} from './solarArrayTestKind.ts';
import type {SolarArrayRow} from './solarArrayTestFormContext.ts';

const NA_TESTS = {polarity: 'N/A', earthContinuity: 'N/A', switchgearFunctioning: 'N/A', inverterFunctioning: 'N/A', lossOfMainsTest: 'N/A'};

describe('a new solar array test report', () => {
  it('is a blank record of the user with one array numbered 1 that holds nothing else', () => {
    const now = new Date('2026-12-19T10:00:00Z');
    const report = createSolarArrayTestReport({id: 'u1', companyId: 'co1'}, {now});
    expect(report).toEqual({
      id: '',
      clientId: '',
      siteAddress: '',
      creatorId: 'u1',
      assigneeId: 'u1',
      companyId: 'co1',
      createdAt: '2026-12-19T10:00:00.000Z',
      serial_number: expect.stringMatching(/\S/),
      completedAt: null,
      lockReferenceNumber: null,
      updatedAt: null,
      part1_details: {clientDetails: {}, contractorDetails: {}, installationDetails: {}},
      test_details: {
        extentOfInstallation: '',
        mainIsolatorLocation: '',
        inverterLocation: '',
        arrays: [{id: expect.stringMatching(/^.{21}$/), arrayNumber: '1'}],
      },
      declaration: {},
    });
    expect(report).not.toHaveProperty('certificateRevision');
  });
});

describe('array rows', () => {
  const rows = (...numbers: string[]): SolarArrayRow[] => numbers.map((n, i) => ({id: `r${i}`, arrayNumber: n}));

  it('an added row is numbered after the count of rows, with every other test "N/A"', () => {
    const added = withAddedArray(rows('7', '', '12'));
    expect(added).toHaveLength(4);
    expect(added[3]).toEqual({id: expect.any(String), arrayNumber: '4', ...NA_TESTS});
    expect(createSolarArrayRow(2).id).not.toBe(createSolarArrayRow(2).id);
  });

  it.each([
    ['the only row stays', rows('1'), 0, ['1']],
    ['the first of two goes', rows('1', '2'), 0, ['2']],
    ['the others keep their numbers', rows('1', '2', '3'), 1, ['1', '3']],
  ])('removing: %s', (_name, list, index, left) => {
    expect(withoutArray(list, index).map((r) => r.arrayNumber)).toEqual(left);
  });

  it('an edit replaces one key of one row and leaves the other rows as they were', () => {
    const list = rows('1', '2');
    const next = withArrayValue(list, 1, 'stringVocV', '412');
    expect(next[1]).toEqual({id: 'r1', arrayNumber: '2', stringVocV: '412'});
    expect(next[0]).toBe(list[0]);
    expect(list[1]).not.toHaveProperty('stringVocV');
  });

  it.each([
    [{id: 'a', arrayNumber: '3'}, 0, 'Array 3'],
    [{id: 'a', arrayNumber: ''}, 1, 'Array 2'],
    [{id: 'a'}, 4, 'Array 5'],
  ])('heading of %o at %i: %s', (row, index, heading) => {
    expect(arrayHeading(row, index)).toBe(heading);
  });
});

describe('signing the declaration', () => {
  const ann = {id: 'u1', name: 'Ann Smith', position: 'Electrician'};
  const bob = {id: 'u2', name: 'Bob Jones', position: null};

  it.each([
    [
      'the inspector signs as herself',
      'inspector',
      ann,
      {inspectorName: 'ANN SMITH', inspectorSignature: 'Ann Smith', inspectorPosition: 'Electrician', inspectorDate: '2026-12-19', signerUserId: 'u1'},
    ],
    [
      'the authoriser is another member, without a position',
      'reviewer',
      bob,
      {reviewerName: 'BOB JONES', reviewerSignature: 'Bob Jones', reviewerPosition: '', reviewerDate: '2026-12-19', supervisorSignerUserId: ''},
    ],
    [
      'the authoriser is the user',
      'reviewer',
      ann,
      {reviewerName: 'ANN SMITH', reviewerSignature: 'Ann Smith', reviewerPosition: 'Electrician', reviewerDate: '2026-12-19', supervisorSignerUserId: 'u1'},
    ],
  ] as const)('%s', (_name, block, signer, expected) => {
    const signed = signSolarDeclaration({nextInspectionDate: '2031-12-19'}, block, signer, '2026-12-19', 'u1');
    expect(signed).toEqual({nextInspectionDate: '2031-12-19', ...expected});
    // The sync rule takes what signing writes.
    expect(foreignSignerPaths(signed, {}, 'u1')).toEqual([]);
  });

  it('signing one block (bulk or not) never fills the other, and replaces a signer the block recorded before', () => {
    const before = {reviewerName: 'CAROL', supervisorSignerUserId: 'u3'};
    const signed = signSolarDeclaration(before, 'inspector', ann, '2026-12-19', 'u1');
    expect(signed).toMatchObject(before);
    const reviewer = signSolarDeclaration(before, 'reviewer', bob, '2026-12-19', 'u1');
    expect(reviewer).toMatchObject({reviewerName: 'BOB JONES', supervisorSignerUserId: ''});
    expect(reviewer).not.toHaveProperty('inspectorName');
  });

  it('a member without a name signs with empty texts', () => {
    expect(signSolarDeclaration({}, 'inspector', {id: 'u1', name: ''}, '2026-12-19', 'u1')).toMatchObject({inspectorName: '', inspectorSignature: ''});
  });
});

describe('the PDF file name', () => {
  it.each([
    ['12 High St, Leeds', '25123-7K', 'r1', '12-High-St-Leeds-SATR-25123-7K.pdf'],
    ['', '25123-7K', 'r1', 'SATR-25123-7K.pdf'],
    ['A'.repeat(80), '25123-7K', 'r1', `${'A'.repeat(50)}-SATR-25123-7K.pdf`],
    [null, null, 'r1', 'SATR-r1.pdf'],
  ])('%j, serial %j, id %j: %s', (siteAddress, serial, id, expected) => {
    expect(buildPdfFileName({siteAddress, serial_number: serial, id})).toBe(expected);
  });
});
