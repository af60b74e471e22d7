import {describe, expect, it} from 'vitest';
import {EL_DESIGN_ITEMS, EL_INSTALLATION_ITEMS, EL_VERIFICATION_ITEMS} from '../../domain/elInstallCatalogues.ts';
import {EL_INSTALL_FORM_PARTS} from './elInstallFormContext.ts';
import {buildPdfFileName, createELInstallReport} from './elInstallKind.ts';
import {answerChecklistItem, blocksToSign, checklistLabel, CHECKLISTS, signElInstall, type SignatoriesMember} from './elInstallRules.ts';

const entry = (id: string) => [...EL_DESIGN_ITEMS, ...EL_INSTALLATION_ITEMS, ...EL_VERIFICATION_ITEMS].find((e) => e.id === id)!;

describe('a new EL installation certificate', () => {
  it('has seventeen empty form parts, a serial and the signed-in user as creator and assignee', () => {
    const report = createELInstallReport({id: 'u1', companyId: 'co1'}, {now: new Date('2026-12-19T10:00:00Z')});
    expect(EL_INSTALL_FORM_PARTS).toHaveLength(17);
    for (const key of EL_INSTALL_FORM_PARTS) expect(report[key]).toEqual({});
    expect(report).toMatchObject({id: '', clientId: '', siteAddress: '', creatorId: 'u1', assigneeId: 'u1', companyId: 'co1'});
    expect(report).toMatchObject({createdAt: '2026-12-19T10:00:00.000Z', completedAt: null, lockReferenceNumber: null, updatedAt: null});
    expect(report.part1_details).toEqual({clientDetails: {}, contractorDetails: {}, installationDetails: {}});
    expect(report.serial_number).toMatch(/\S/);
    expect(createELInstallReport({id: 'u2'}).companyId).toBe('');
  });

  it.each([
    ['12, High Street  Flat 3', '25123-7K', 'r1', '12-High-Street-Flat-3-ELI-25123-7K.pdf'],
    ['', '25123-7K', 'r1', 'ELI-25123-7K.pdf'],
    ['Unit 4', '', 'r9', 'Unit-4-ELI-r9.pdf'],
  ])('names the PDF of %j with serial %j', (siteAddress, serial_number, id, name) => {
    expect(buildPdfFileName({siteAddress, serial_number, id})).toBe(name);
  });
});

describe('checklist answers', () => {
  // Each case answers items in turn and shows the stored rows after the last answer.
  it.each([
    ['the first answer appends the row with its catalogue clause and description', [['IN7', '✓']], [['IN7', '8.2.12', '✓']]],
    [
      'rows keep the order in which they were first answered',
      [
        ['IN7', '✓'],
        ['IN1', 'N/A'],
        ['IN7', '✗'],
      ],
      [
        ['IN7', '8.2.12', '✗'],
        ['IN1', '6', 'N/A'],
      ],
    ],
    [
      '"—" stores the empty outcome and keeps the row',
      [
        ['V13*', '✓'],
        ['V13*', '—'],
      ],
      [['V13*', '10.7; 11', '']],
    ],
    ['"—" on an item never answered stores nothing', [['D4a', '—']], []],
  ])('%s', (_, answers, rows) => {
    let part: Record<string, unknown> = {other: 'kept'};
    for (const [id, choice] of answers) part = answerChecklistItem(part, entry(id!), choice!);
    const stored = (part.items as Array<Record<string, string>> | undefined) ?? [];
    expect(stored.map((r) => [r.id, r.clauseNo, r.outcome])).toEqual(rows);
    for (const row of stored) expect(row.description).toBe(entry(row.id!).description);
    expect(part.other).toBe('kept');
  });

  it('changes only the outcome of a stored row, keeping what it was stored with', () => {
    const stored = {items: [{id: 'D1', clauseNo: 'old', description: 'as first stored', outcome: '✓'}]};
    expect(answerChecklistItem(stored, entry('D1'), 'N/A')).toEqual({items: [{id: 'D1', clauseNo: 'old', description: 'as first stored', outcome: 'N/A'}]});
  });
});

describe('checklist labels', () => {
  const labels = (member: keyof typeof CHECKLISTS) => CHECKLISTS[member].items.map((e) => ({id: e.id, ...checklistLabel(e)}));

  it('cuts the id at its first underscore and indents design sub-items without a dash', () => {
    const design = labels('design');
    const d6 = design.filter((l) => l.id.startsWith('D6_'));
    expect(d6).toHaveLength(5);
    for (const l of d6) expect(l.text).toMatch(/^D6 [^—]/);
    expect(design.filter((l) => /^D4[a-n]$/.test(l.id)).map((l) => l.text.split(' ')[0])).toEqual([...'abcdefghijklmn'].map((c) => `D4${c}`));
    expect(design.find((l) => l.id === 'D4a')).toMatchObject({text: 'D4a a) Near each exit door intended to be used in an emergency', subItem: true});
    expect(design.find((l) => l.id === 'D6')).toMatchObject({text: 'D6 — Additional emergency lighting provided where needed to illuminate:', subItem: false});
  });

  it('reads "id — description" in the installation and verification lists, the asterisk kept', () => {
    expect(labels('installation')[0]!.text).toBe('IN1 — The system installed conforms to the agreed design');
    expect(labels('verification').find((l) => l.id === 'V14*')!.text).toBe('V14* — Test records in logbook complete and satisfactory');
  });

  it('puts a space, a no-break space and a space in each legend gap', () => {
    expect(CHECKLISTS.design.legend).toBe('✓ = satisfactory \u00a0 ✗ = variation identified \u00a0 N/A = not applicable');
    expect(CHECKLISTS.verification.legend).toBe(`${CHECKLISTS.design.legend}. Items marked * may not apply to every inspection.`);
  });
});

describe('signing', () => {
  it.each<[SignatoriesMember, string, boolean, string[]]>([
    ['declaration', 'signatory2', true, ['signatory1', 'signatory2', 'signatory3']],
    ['design', 'signatory1', false, ['signatory1']],
    ['installation', 'signatory1', true, ['signatory1', 'signatory2']],
    ['installation', 'qualifiedSupervisor', true, ['qualifiedSupervisor']],
    ['verification', 'signatory2', true, ['signatory1', 'signatory2']],
    ['verification', 'reviewedBy', true, ['reviewedBy']],
    ['design', 'reviewedBy', true, []],
  ])('%s: a pick in %s with apply-to-all %s signs %j', (member, picked, bulk, blocks) => {
    expect(blocksToSign(member, picked, bulk)).toEqual(blocks);
  });

  it('records the member as signer only when they sign as themself, keeping the other blocks', () => {
    const stored = {signatory2: {name: 'KEPT'}, reviewedBy: {name: 'REVIEWER', signerUserId: 'u9'}};
    const own = signElInstall(stored, ['signatory1', 'signatory2'], {id: 'u1', name: 'Ann Lee', position: 'Director'}, '2026-12-19', 'u1');
    expect(own.signatory1).toEqual({name: 'ANN LEE', signature: 'Ann Lee', position: 'Director', date: '2026-12-19', signerUserId: 'u1'});
    expect(own.signatory2).toMatchObject({name: 'ANN LEE', signerUserId: 'u1'});
    expect(own.reviewedBy).toEqual(stored.reviewedBy);
    const forOther = signElInstall(own, ['signatory1'], {id: 'u2', name: 'Bob'}, '2026-12-20', 'u1');
    expect(forOther.signatory1).toEqual({name: 'BOB', signature: 'Bob', position: '', date: '2026-12-20', signerUserId: ''});
  });
});
