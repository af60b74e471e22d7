import {describe, expect, it} from 'vitest';
import {createEICReport, eicReportTypeCode, selfSignerId, signAllBlocksChanges, signSingleBlockChanges} from './eicRecord.ts';

const profile = {
  tradingTitle: 'Sparks Ltd',
  companyName: 'Sparks Holdings',
  registrationNumber: 'REG9',
  address: '1 Volt Rd',
  postcode: 'AB1 2CD',
  contactInfo: '',
};
const signer = {name: 'JO BLOGGS', position: 'Inspector'};
const qsSigner = {...signer, role: 'qs'};

describe('createEICReport', () => {
  it('makes an unsaved AM4 record of the asked type with one empty board DB-01 and the 2026 amendment date', () => {
    const record = createEICReport({id: 'u1', companyId: 'co1'}, 'COC');
    expect(record).toMatchObject({
      id: '',
      clientId: '',
      siteAddress: '',
      creatorId: 'u1',
      assigneeId: 'u1',
      companyId: 'co1',
      certificateRevision: 'AM4',
      certificateType: 'COC',
    });
    expect(record.part4a_declaration).toEqual({bs7671AmendmentDate: '2026'});
    expect(record.boards).toHaveLength(1);
    expect(record.boards![0]).toMatchObject({designation: 'DB-01', eicReportId: '', phaseConfiguration: '1', order: 1, circuits: [], circuit_tests: []});
    expect(record.serial_number).toMatch(/^\d{5}-[A-Z0-9]{2}$/);
    expect(createEICReport({id: 'u2'}, 'EIC').companyId).toBe('');
  });

  it.each([
    [undefined, 'EIC'],
    ['EIC', 'EIC'],
    ['COC', 'COC'],
    ['coc', 'EIC'],
  ])('certificateType %s reads as %s', (type, code) => {
    expect(eicReportTypeCode({certificateType: type})).toBe(code);
  });
});

describe('signing', () => {
  it('bulk signs eight EIC blocks, never Designer 2, with the company details where a block has the field', () => {
    const {changes, count} = signAllBlocksChanges('EIC', qsSigner, '2026-12-01', profile);
    expect(count).toBe(8);
    expect(Object.keys(changes).some((k) => k.includes('designer2'))).toBe(false);
    expect(changes).toMatchObject({
      'part4a_declaration.name': 'JO BLOGGS',
      'part4a_declaration.organisation': 'Sparks Ltd',
      'part4a_declaration.registrationNo': 'REG9',
      'part4a_declaration.supervisorName': 'JO BLOGGS',
      'part4a_declaration.supervisorDate': '2026-12-01',
      'part4b_declaration.design.designer1.address': '1 Volt Rd',
      'part11b_test_summary.testedBy.position': 'Inspector',
    });
    // An empty profile value is not written, and the supervisor has no company details.
    expect(changes).not.toHaveProperty('part4a_declaration.telNo');
    expect(changes).not.toHaveProperty('part4b_declaration.supervisor.organisation');
  });

  it('bulk signs eight COC blocks: the approved certifier takes the registration number, Part 4A is not signed', () => {
    const {changes, count} = signAllBlocksChanges('COC', qsSigner, '2026-12-01', profile);
    expect(count).toBe(8);
    const blocks = new Set(Object.keys(changes).map((k) => k.split('.').slice(0, -1).join('.')));
    expect([...blocks]).toEqual([
      'coc_part3_declaration.approvedCertifier',
      'coc_part3_declaration.certificationCoordinator',
      'part4b_declaration.design.designer1',
      'part4b_declaration.construction',
      'part4b_declaration.inspection',
      'part4b_declaration.supervisor',
      'part7_inspection.inspectedBy',
      'part11b_test_summary.testedBy',
    ]);
    expect(changes['coc_part3_declaration.approvedCertifier.registrationNo']).toBe('REG9');
  });

  it.each([
    [
      'the Part 4A supervisor lands on the declaration itself',
      'EIC',
      'part4a_declaration.supervisor',
      {'part4a_declaration.supervisorName': 'JO BLOGGS', 'part4a_declaration.supervisorSignature': 'JO BLOGGS', 'part4a_declaration.supervisorDate': 'D'},
    ],
    [
      'Designer 2 alone, with the company details',
      'EIC',
      'part4b_declaration.design.designer2',
      {
        'part4b_declaration.design.designer2.name': 'JO BLOGGS',
        'part4b_declaration.design.designer2.signature': 'JO BLOGGS',
        'part4b_declaration.design.designer2.date': 'D',
        'part4b_declaration.design.designer2.organisation': 'Sparks Ltd',
        'part4b_declaration.design.designer2.registrationNo': 'REG9',
        'part4b_declaration.design.designer2.address': '1 Volt Rd',
        'part4b_declaration.design.designer2.postcode': 'AB1 2CD',
      },
    ],
    [
      'a block without an organisation field takes no company details',
      'COC',
      'coc_part3_declaration.approvedCertifier',
      {
        'coc_part3_declaration.approvedCertifier.name': 'JO BLOGGS',
        'coc_part3_declaration.approvedCertifier.signature': 'JO BLOGGS',
        'coc_part3_declaration.approvedCertifier.date': 'D',
      },
    ],
    [
      'an unknown block gets name, signature and date',
      'EIC',
      'somewhere.else',
      {'somewhere.else.name': 'JO BLOGGS', 'somewhere.else.signature': 'JO BLOGGS', 'somewhere.else.date': 'D'},
    ],
  ] as const)('signing one block: %s', (_name, type, path, expected) => {
    expect(signSingleBlockChanges(type, path, signer, 'D', profile)).toEqual(expected);
  });

  // A COC whose co-ordinator signed on step 1 and whose approved certifier has a typed registration.
  const partlyFilled = {
    coc_part3_declaration: {
      approvedCertifier: {registrationNo: 'SELECT-AC-7781'},
      certificationCoordinator: {name: 'CO ORDINATOR', signature: 'Co Ordinator', date: '2026-11-30'},
    },
    part4b_declaration: {supervisor: {date: '2026-11-29'}},
  };
  const blocksOf = (changes: Record<string, unknown>) => [...new Set(Object.keys(changes).map((k) => k.split('.').slice(0, -1).join('.')))];

  it.each([
    ['an admin on a fresh COC signs every block but the supervisor review', 'COC', {...signer, role: 'admin'}, {}, 7, []],
    ['a QS on a fresh COC signs all eight', 'COC', qsSigner, {}, 8, []],
    ['an admin on a part-filled COC signs only the empty blocks', 'COC', {...signer, role: 'admin'}, partlyFilled, 6, ['Certification co-ordinator']],
    [
      'a QS on a part-filled COC is asked about the co-ordinator and the dated supervisor review',
      'COC',
      qsSigner,
      partlyFilled,
      6,
      ['Certification co-ordinator', 'Qualified supervisor review'],
    ],
    ['an employee on a fresh EIC leaves both supervisor blocks', 'EIC', {...signer, role: 'employee'}, {}, 6, []],
  ] as const)('bulk signing: %s', (_name, type, who, report, count, asked) => {
    const result = signAllBlocksChanges(type, who, '2026-12-01', profile, report, '');
    expect(result.count).toBe(count);
    expect(result.replace.titles).toEqual(asked);
    const filledIn = 'coc_part3_declaration' in report;
    // No write touches a block that is already signed, nor a typed company detail.
    expect(blocksOf(result.changes).includes('coc_part3_declaration.certificationCoordinator')).toBe(type === 'COC' && !filledIn);
    expect(Object.keys(result.changes).some((k) => /supervisor/i.test(k))).toBe(who.role === 'qs' && !filledIn);
    if (type === 'COC') {
      expect(result.changes['coc_part3_declaration.approvedCertifier.name']).toBe('JO BLOGGS');
      expect(result.changes['coc_part3_declaration.approvedCertifier.registrationNo']).toBe(filledIn ? undefined : 'REG9');
    }
  });

  it('replacing signed blocks on confirmation keeps typed company details and records who signed themselves', () => {
    const report = {part4b_declaration: {construction: {name: 'OLD', signature: 'Old', date: '2026-01-01', registrationNo: 'TYPED-1'}}};
    const {replace} = signAllBlocksChanges('EIC', {...signer, id: 'u1'}, '2026-12-01', profile, report, 'u1');
    expect(replace.changes).toMatchObject({
      'part4b_declaration.construction.name': 'JO BLOGGS',
      'part4b_declaration.construction.signerUserId': 'u1',
      'part4b_declaration.construction.organisation': 'Sparks Ltd',
    });
    expect(replace.changes).not.toHaveProperty('part4b_declaration.construction.registrationNo');
  });

  it.each([
    ['one signing themselves', {name: 'A', id: 'u1'}, 'u1', 'u1'],
    ['one signing in another member name', {name: 'B', id: 'u2'}, 'u1', ''],
    ['a signer without an id', {name: 'C'}, 'u1', ''],
  ])('the signer id recorded for %s', (_name, who, acting, expected) => {
    expect(selfSignerId(who, acting)).toBe(expected);
    const changes = signSingleBlockChanges('EIC', 'part4a_declaration.supervisor', who, 'D', null, selfSignerId(who, acting));
    expect(changes['part4a_declaration.supervisorSignerUserId']).toBe(expected);
  });

  it('falls back to the company name when there is no trading title', () => {
    const changes = signSingleBlockChanges('EIC', 'part4b_declaration.construction', {name: 'A'}, 'D', {companyName: 'Sparks Holdings'});
    expect(changes['part4b_declaration.construction.organisation']).toBe('Sparks Holdings');
  });
});
