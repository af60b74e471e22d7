import {describe, expect, it} from 'vitest';
import {planReportSave} from '../../offline/rules/savePlanner.ts';
import {blocksSignedBy, signFireAlarmCertification, soundPressureInstrumentFor} from './cards/fireAlarmRules.ts';
import {buildPdfFileName, createFireAlarmReport} from './fireAlarmKind.ts';

describe('a new fire alarm certificate', () => {
  it('is a blank record of the user, with no identity, client, lock or revision', () => {
    const now = new Date('2026-12-19T10:00:00Z');
    expect(createFireAlarmReport({id: 'u1', companyId: 'co1'}, {now})).toEqual({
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
      part2_system_details: {},
      part3_grade_category: {},
      part4_commissioning: {},
      part5_user_instructions: {},
      part6_certification: {},
    });
    expect(createFireAlarmReport({id: 'u2'}).companyId).toBe('');
  });

  it('is saved to fire_alarm_reports without the lock fields', () => {
    const report = {
      ...createFireAlarmReport({id: 'u1', companyId: 'co1'}),
      id: 'r1',
      clientId: 'c1',
      siteAddress: '12 High St',
      lockReferenceNumber: 'FA-REF',
      completedAt: '2026-12-19T10:00:00Z',
      part4_commissioning: {heatTest: true},
    };
    const rows = planReportSave(report, null).filter((op) => op.table === 'fire_alarm_reports');
    expect(rows).toHaveLength(1);
    expect(rows[0]!.data).toMatchObject({id: 'r1', part4_commissioning: {heatTest: true}});
    for (const key of ['lockReferenceNumber', 'completedAt']) expect(rows[0]!.data).not.toHaveProperty(key);
  });
});

describe('the PDF file name', () => {
  it.each([
    ['12, High St.', '25123-7K', 'r1', '12-High-St-FA-25123-7K.pdf'],
    ['', '25123-7K', 'r1', 'FA-25123-7K.pdf'],
    ['A'.repeat(80), '25123-7K', 'r1', `${'A'.repeat(50)}-FA-25123-7K.pdf`],
    ['12 High St', '', 'r1', '12-High-St-FA-r1.pdf'],
    [null, null, 'r1', 'FA-r1.pdf'],
  ])('%j, serial %j, id %j: %s', (siteAddress, serial, id, expected) => {
    expect(buildPdfFileName({siteAddress, serial_number: serial, id})).toBe(expected);
  });
});

describe('signing Part 6', () => {
  it.each([
    ['signatory1', false, ['signatory1']],
    ['signatory1', true, ['signatory1']],
    ['signatory2', false, ['signatory2']],
    ['signatory2', true, ['signatory2', 'signatory1']],
    ['supervisor', false, ['supervisor']],
    ['supervisor', true, ['supervisor']],
  ] as const)('%s with apply-to-all %s signs %j', (block, bulk, signed) => {
    expect(blocksSignedBy(block, bulk)).toEqual(signed);
  });

  const existing = {variations: 'NONE', supervisorName: 'JANE', supervisorSignerUserId: 'u9'};

  it('writes name in capitals, signature as written, position and date; keeps the rest of the part', () => {
    const part = signFireAlarmCertification(existing, 'signatory2', {id: 'u1', name: 'Ann Lee', position: 'QS'}, '2026-12-19', true, 'u1');
    expect(part).toEqual({
      ...existing,
      signatory2Name: 'ANN LEE',
      signatory2Signature: 'Ann Lee',
      signatory2Position: 'QS',
      signatory2Date: '2026-12-19',
      signatory2SignerUserId: 'u1',
      signatory1Name: 'ANN LEE',
      signatory1Signature: 'Ann Lee',
      signatory1Position: 'QS',
      signatory1Date: '2026-12-19',
      signatory1SignerUserId: 'u1',
    });
  });

  it('records no signer when one member signs for another', () => {
    const part = signFireAlarmCertification({}, 'supervisor', {id: 'u2', name: 'Bo', position: null}, '2026-12-19', true, 'u1');
    expect(part).toEqual({supervisorName: 'BO', supervisorSignature: 'Bo', supervisorPosition: '', supervisorDate: '2026-12-19', supervisorSignerUserId: ''});
  });
});

describe('the sound pressure level meter', () => {
  const meter = {id: 'i1', instrumentType: 'Sound Pressure Level Meter', make: 'Casella', model: 'CEL-240', serialNumber: 'SP-1 '};
  it.each([
    ['a registered meter', 'SP-1', meter, {manufacturer: 'Casella', model: 'CEL-240', serialNo: 'SP-1'}],
    ['a registered meter without make or model', 'SP-2', {serialNumber: 'SP-2'}, {manufacturer: '', model: '', serialNo: 'SP-2'}],
    ['a typed serial the register does not hold', 'X-9', undefined, {manufacturer: '', model: '', serialNo: 'X-9'}],
    ['"Clear selection"', '', undefined, {manufacturer: '', model: '', serialNo: ''}],
  ])('%s', (_name, serial, instrument, stored) => {
    expect(soundPressureInstrumentFor(serial, instrument)).toEqual(stored);
  });
});
