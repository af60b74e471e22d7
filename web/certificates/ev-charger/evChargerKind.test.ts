import {describe, expect, it} from 'vitest';
import {planReportSave} from '../../offline/rules/savePlanner.ts';
import {isUpdateAllowed} from '../persistence/useFormUpdate.tsx';
import {
  amendmentYear,
  buildPdfFileName,
  createEVChargerReport,
  evTestInstrument,
  readEvStepFromHash,
  signEvDeclaration,
  withAmendmentYear,
} from './evChargerKind.ts';

describe('a new EV charger record', () => {
  it('holds exactly the defaults of a blank record of the user', () => {
    const now = new Date('2026-12-19T10:00:00Z');
    const report = createEVChargerReport({id: 'u1', companyId: 'co1'}, {now});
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
      isArchived: false,
      isClientAccessUnlocked: false,
      part1_details: {clientDetails: {}, contractorDetails: {}, installationDetails: {}},
      part2_installation: {
        installationType: 'New',
        charger: {phases: 'Single phase', chargingMode: 'Mode 3', connectionType: 'Tethered'},
        location: {indoorOutdoor: 'Outdoor', accessibleBay: false},
        loadManagement: {present: false},
        notifications: {dnoStatus: 'Notify'},
      },
      part3_protection: {
        supply: {},
        circuit: {},
        overcurrentProtection: {},
        residualProtection: {rcdType: 'Type A', ratedResidualCurrentMa: '30'},
        openPenProtection: {required: true},
        additionalProtection: {},
      },
      part4_inspection_testing: {insulationTestVoltageV: '500', overallResult: 'Satisfactory'},
      part5_declaration: {declarationAccepted: false, bs7671Amendment: 'BS 7671:2018+A4:2026', departures: 'None'},
    });
    expect(report).not.toHaveProperty('certificateRevision');
    expect(createEVChargerReport({id: 'u2'}).companyId).toBe('');
  });

  it('is saved to its own table', () => {
    const report = {...createEVChargerReport({id: 'u1', companyId: 'co1'}), id: 'r1', clientId: 'c1', lockReferenceNumber: 'EVC-REF'};
    const rows = planReportSave(report, null).filter((op) => op.table === 'ev_charger_reports');
    expect(rows).toHaveLength(1);
    expect(rows[0]!.data).not.toHaveProperty('lockReferenceNumber');
  });
});

describe('changes to a locked EV record', () => {
  const locked = {id: 'r1', lockReferenceNumber: 'EVC-REF'};
  it.each([
    ['qs', {status: 'done'}, true],
    ['employee', {status: 'done'}, false],
    ['qs', {'part4_inspection_testing.comments': 'x'}, false],
    ['admin', {'part4_inspection_testing.polaritySatisfactory': true}, false],
  ])('%s changing %o: %s', (role, changes, allowed) => {
    expect(isUpdateAllowed(locked, changes, role)).toBe(allowed);
  });
});

describe('the PDF file name', () => {
  it.each([
    ['12 High St, Leeds', '25123-7K', 'r1', '12-High-St-Leeds-EVC-25123-7K.pdf'],
    ['A'.repeat(80), '25123-7K', 'r1', `${'A'.repeat(50)}-EVC-25123-7K.pdf`],
    ['', '25123-7K', 'r1', 'EVC-25123-7K.pdf'],
    ['12 High St', '', 'r1', '12-High-St-EVC-r1.pdf'],
    ['12 High St', '', '', '12-High-St-EVC-draft.pdf'],
    [null, null, '', 'EVC-draft.pdf'],
  ])('%j, serial %j, id %j: %s', (siteAddress, serial, id, expected) => {
    expect(buildPdfFileName({siteAddress, serial_number: serial, id})).toBe(expected);
  });
});

describe('the step in the hash', () => {
  it.each([
    ['#step=2', 2],
    ['#step=7', 1],
    ['#step=1', 1],
    ['', 1],
    ['#other', 1],
    ['#x&step=2', 2],
    ['#step=02', 2],
  ])('%j: step %i', (hash, step) => {
    expect(readEvStepFromHash(hash)).toBe(step);
  });
});

describe('the amendment year of the declaration', () => {
  it.each([
    ['BS 7671:2018+A4:2026', '2026', 'BS 7671:2018+A4:'],
    ['BS 7671:2018+A3:2024', '2024', 'BS 7671:2018+A3:'],
    ['', '', 'BS 7671:2018+A4:'],
    [undefined, '', 'BS 7671:2018+A4:'],
    ['2022', '2022', 'BS 7671:2018+A4:'],
    // A year being typed keeps its prefix: the next digit must not repeat it.
    ['BS 7671:2018+A4:20', '20', 'BS 7671:2018+A4:'],
  ])('%j shows %j after %j', (stored, year, prefix) => {
    expect(amendmentYear(stored)).toEqual({year, prefix});
  });

  it('changes only the year, clears to empty and starts again from the default prefix', () => {
    expect(withAmendmentYear('BS 7671:2018+A4:2026', '2027')).toBe('BS 7671:2018+A4:2027');
    expect(withAmendmentYear('BS 7671:2018+A3:2024', '2025')).toBe('BS 7671:2018+A3:2025');
    expect(withAmendmentYear('BS 7671:2018+A4:2026', '')).toBe('');
    expect(withAmendmentYear('', '2028')).toBe('BS 7671:2018+A4:2028');
    // Digit by digit after a clear, each key added to what the input shows.
    let stored = '';
    for (const key of '2029') stored = withAmendmentYear(stored, amendmentYear(stored).year + key);
    expect(stored).toBe('BS 7671:2018+A4:2029');
  });
});

describe('signing the declaration', () => {
  const before = {departures: 'None', reviewerName: 'JANE DOE', reviewerSignature: 'Jane Doe', reviewerDate: '2026-12-01'};

  it('fills the installer block in capitals with the position, recording the member who signs as themself', () => {
    expect(signEvDeclaration(before, 'installer', {id: 'u1', name: 'Ann Lee', position: 'Electrician'}, '2026-12-19', 'u1')).toEqual({
      ...before,
      installerName: 'ANN LEE',
      installerSignature: 'Ann Lee',
      installerPosition: 'Electrician',
      installerDate: '2026-12-19',
      signerUserId: 'u1',
    });
  });

  it.each([
    ['a missing name and position', {id: 'u1'}, 'u1', {installerName: '', installerSignature: '', installerPosition: '', signerUserId: 'u1'}],
    ['another member', {id: 'u2', name: 'Bo', position: null}, 'u1', {installerName: 'BO', installerPosition: '', signerUserId: ''}],
  ])('the installer with %s', (_, signer, acting, expected) => {
    expect(signEvDeclaration({}, 'installer', signer, '2026-12-19', acting)).toMatchObject(expected);
  });

  it('signs the reviewer alone: no position, and the installer block untouched', () => {
    const signed = signEvDeclaration({installerName: 'ANN'}, 'reviewer', {id: 'u3', name: 'Qs Person', position: 'QS'}, '2026-12-20', 'u3');
    expect(signed).toEqual({
      installerName: 'ANN',
      reviewerName: 'QS PERSON',
      reviewerSignature: 'Qs Person',
      reviewerDate: '2026-12-20',
      supervisorSignerUserId: 'u3',
    });
  });
});

describe('the test instrument', () => {
  it('takes make and model from the register, blanks for a typed serial', () => {
    expect(evTestInstrument('MFT-1', {make: 'Megger', model: 'MFT1741'})).toEqual({manufacturer: 'Megger', model: 'MFT1741', serialNumber: 'MFT-1'});
    expect(evTestInstrument('TYPED', undefined)).toEqual({manufacturer: '', model: '', serialNumber: 'TYPED'});
  });
});
