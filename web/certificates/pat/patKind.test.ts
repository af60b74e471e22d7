import {describe, expect, it} from 'vitest';
import type {PATTestingReport} from './patFormContext.ts';
import {buildPdfFileName, createPATTestingReport, importMarkerOf, overImportedRows, patTesterFields, signPatDeclaration, withImportedRows} from './patKind.ts';
import {APPLIANCE_COUNT_INVALID, APPLIANCE_COUNT_TOO_MANY, parseApplianceCount} from './patPageRules.ts';

describe('createPATTestingReport', () => {
  it('makes an unsaved record of the user with one empty building table', () => {
    const report = createPATTestingReport({id: 'u1', companyId: 'co1'}, {now: new Date('2026-01-02T03:04:05Z')});
    expect(report).toMatchObject({
      id: '',
      creatorId: 'u1',
      assigneeId: 'u1',
      companyId: 'co1',
      clientId: '',
      createdAt: '2026-01-02T03:04:05.000Z',
      siteAddress: '',
      lockReferenceNumber: null,
      completedAt: null,
      part1_details: {clientDetails: {}, contractorDetails: {}, installationDetails: {}},
      test_details: {testInstrument: {}},
      appliance_schedule: [],
      appliance_schedule_tables: [{id: 'pat-building-1', name: 'Building 1', rows: []}],
      declaration: {},
    });
    expect(report.serial_number).toMatch(/\S/);
    expect(createPATTestingReport({id: 'u2'}).companyId).toBe('');
  });
});

describe('buildPdfFileName', () => {
  it.each([
    ['12 High St, Leeds', '25123-7K', 'r1', '12-High-St-Leeds-PAT-25123-7K.pdf'],
    ['', '25123-7K', 'r1', 'PAT-25123-7K.pdf'],
    ['  ', '', 'r1', 'PAT-r1.pdf'],
  ])('%j with serial %j', (siteAddress, serial_number, id, expected) => {
    expect(buildPdfFileName({siteAddress, serial_number, id})).toBe(expected);
  });
});

describe('imported rows', () => {
  const base = {id: 'r1', creatorId: 'u', clientId: 'c', companyId: 'co'};
  const report: PATTestingReport = {
    ...base,
    updatedAt: '2026-01-01T10:00:00Z',
    appliance_schedule_tables: [
      {id: 'pat-building-1', name: 'Main', rows: [{id: 'a'}]},
      {id: 'b2', name: 'Shed', rows: []},
    ],
  };

  it('appends only rows the table lacks and points appliance_schedule at that table', () => {
    const next = withImportedRows(report, 'r1', 'b2', [{id: 'x'}, {id: 'y'}]);
    expect(next?.appliance_schedule_tables?.map((t) => t.rows.map((r) => r.id))).toEqual([['a'], ['x', 'y']]);
    expect(next?.appliance_schedule).toEqual([{id: 'x'}, {id: 'y'}]);
    expect(withImportedRows(report, 'r1', 'pat-building-1', [{id: 'a'}])).toBeNull();
    expect(withImportedRows(report, 'other', 'b2', [{id: 'x'}])).toBeNull();
    expect(withImportedRows(report, 'r1', 'missing', [{id: 'x'}])).toBeNull();
  });

  it('finds a record from before building tables under its default table id', () => {
    const old: PATTestingReport = {...base, appliance_schedule: [{id: 'a'}]};
    expect(withImportedRows(old, 'r1', 'pat-building-1', [{id: 'n'}])?.appliance_schedule).toEqual([{id: 'a'}, {id: 'n'}]);
  });

  it('keeps the imported rows over a server copy stamped before the import, and lets a newer copy through', () => {
    const local = withImportedRows(report, 'r1', 'b2', [{id: 'x'}])!;
    const marker = importMarkerOf('r1', '2026-01-01T12:00:00Z');
    const older = {...report, updatedAt: '2026-01-01T11:00:00Z', test_details: {testDate: '2026-01-01'}};
    const kept = overImportedRows(older, local, marker);
    expect(kept.copy.appliance_schedule_tables).toBe(local.appliance_schedule_tables);
    expect(kept.copy.test_details).toEqual({testDate: '2026-01-01'});
    expect(kept.marker).toBe(marker);
    expect(overImportedRows({...report, updatedAt: null}, local, marker).marker).toBe(marker);

    const same = {...report, updatedAt: '2026-01-01T12:00:00Z'};
    expect(overImportedRows(same, local, marker)).toEqual({copy: same, marker: null});
    const otherReport = {...report, id: 'r2'};
    expect(overImportedRows(otherReport, local, marker)).toEqual({copy: otherReport, marker});
  });
});

describe('signPatDeclaration', () => {
  it('writes the four fields, and the member id only when members sign as themselves', () => {
    const signer = {id: 'u1', name: 'Ann Smith', position: 'Tester'};
    expect(signPatDeclaration({confirmation: true}, 'tester', signer, '2026-02-03', 'u1')).toEqual({
      confirmation: true,
      testerName: 'ANN SMITH',
      testerSignature: 'Ann Smith',
      testerPosition: 'Tester',
      testerDate: '2026-02-03',
      testerSignerUserId: 'u1',
    });
    expect(signPatDeclaration({}, 'reviewer', {id: 'u2', name: 'Bo'}, '2026-02-03', 'u1')).toMatchObject({
      reviewerName: 'BO',
      reviewerPosition: '',
      reviewerSignerUserId: '',
    });
  });
});

describe('patTesterFields', () => {
  it('takes make, model and type from the register and defaults a hand-typed serial', () => {
    expect(patTesterFields('S1', {make: 'Seaward', model: 'Apollo', instrumentType: 'PAT'}, 'Portable Appliance Tester')).toEqual({
      testInstrument: {manufacturer: 'Seaward', model: 'Apollo', serialNo: 'S1', instrumentType: 'PAT'},
      machineType: 'PAT',
    });
    expect(patTesterFields('typed', undefined, 'Portable Appliance Tester')).toEqual({
      testInstrument: {manufacturer: '', model: '', serialNo: 'typed', instrumentType: 'Portable Appliance Tester'},
      machineType: 'Portable Appliance Tester',
    });
  });
});

describe('parseApplianceCount', () => {
  it.each([
    ['15', {count: 15}],
    ['200', {count: 200}],
    ['1', {count: 1}],
    ['0', {error: APPLIANCE_COUNT_INVALID}],
    ['2.5', {error: APPLIANCE_COUNT_INVALID}],
    ['', {error: APPLIANCE_COUNT_INVALID}],
    ['201', {error: APPLIANCE_COUNT_TOO_MANY}],
  ])('%j', (typed, expected) => {
    expect(parseApplianceCount(typed)).toEqual(expected);
  });
});
