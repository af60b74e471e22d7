import {describe, expect, it} from 'vitest';
import {createELTestReport, buildPdfFileName} from './elTestKind.ts';
import {
  autoTestAfterTick,
  autoTestFitted,
  chooseLightMeter,
  duplicateRow,
  EL_TEST_ITEM_GROUPS,
  elTestItemChoices,
  elTestItemResult,
  eicrStateOptions,
  removeRow,
  signElTest,
  writeElTestItem,
} from './elTestRules.ts';

const ALL_SAT = Object.fromEntries(Array.from({length: 19}, (_, i) => [`item${i + 1}`, '✓']));
const shortOf = (option: ReturnType<typeof elTestItemResult>) => option?.shortLabel ?? null;

describe('a new EL test certificate', () => {
  it('is a blank record of the user with the planner columns and all nineteen items satisfactory', () => {
    const now = new Date('2026-12-19T10:00:00Z');
    const report = createELTestReport({id: 'u1', companyId: 'co1'}, {now});
    expect(report).toMatchObject({
      id: '',
      clientId: '',
      siteAddress: '',
      creatorId: 'u1',
      assigneeId: 'u1',
      companyId: 'co1',
      createdAt: '2026-12-19T10:00:00.000Z',
      serial_number: expect.stringMatching(/\S/),
      status: null,
      scheduledDate: null,
      kanbanOrder: null,
      isClientAccessUnlocked: null,
      isArchived: false,
      lockReferenceNumber: null,
      completedAt: null,
      updatedAt: null,
    });
    expect(report.part8_inspection_results).toEqual(ALL_SAT);
    for (const key of ['part2_installation', 'part3_certification', 'part7_installed_system', 'part9_test_instruments', 'part11_alternative_method']) {
      expect(report[key]).toEqual({});
    }
    expect(createELTestReport({id: 'u2'}).companyId).toBe('');
  });

  it('lists the nineteen items once each, in order, in four groups', () => {
    const keys = EL_TEST_ITEM_GROUPS.flatMap((g) => g.items.map((i) => i.key));
    expect(keys).toEqual(Array.from({length: 19}, (_, i) => `item${i + 1}`));
    expect(EL_TEST_ITEM_GROUPS.map((g) => g.items.length)).toEqual([3, 6, 8, 2]);
    expect(EL_TEST_ITEM_GROUPS[2]!.items[4]!.text).toMatch(/^14\. Verification of correct operation of the inhibition mode/);
  });
});

describe('an inspection item', () => {
  it.each([
    ['satisfactory', {item1: '✓'}, 'SAT', ['VAR', 'N/A']],
    ['variation', {item1: '✗'}, 'VAR', ['SAT', 'N/A']],
    ['not applicable', {item1: 'N/A'}, 'N/A', ['SAT', 'VAR']],
    ['missing: not answered, all three offered', {}, null, ['SAT', 'VAR', 'N/A']],
    ['empty: not answered', {item1: ''}, null, ['SAT', 'VAR', 'N/A']],
    ['null: not answered', {item1: null}, null, ['SAT', 'VAR', 'N/A']],
    ['an unknown text shows as the first option', {item1: 'OK?'}, 'SAT', ['VAR', 'N/A']],
  ])('%s', (_name, part8, shown, offered) => {
    const current = elTestItemResult(part8, 'item1');
    expect(shortOf(current)).toBe(shown);
    expect(elTestItemChoices(current).map((o) => o.shortLabel)).toEqual(offered);
  });

  it('N/A on item 14 of a partial record stores that item only', () => {
    const partial = {isAnnualInspection: true, item15: '✗', item16: '✓'};
    const next = writeElTestItem(partial, 'item14', 'N/A');
    expect(next).toEqual({isAnnualInspection: true, item14: 'N/A', item15: '✗', item16: '✓'});
    expect(elTestItemResult(next, 'item13')).toBeNull();
    expect(partial).not.toHaveProperty('item14');
  });

  it('an inspection tick is written beside the stored items', () => {
    expect(writeElTestItem(ALL_SAT, 'isDailyInspection', true)).toEqual({...ALL_SAT, isDailyInspection: true});
    expect(writeElTestItem(null, 'isDailyInspection', true)).toEqual({isDailyInspection: true});
  });
});

describe('the automatic test system ticks', () => {
  it.each([
    ['Yes', 'Yes'],
    [true, 'Yes'],
    ['No', 'No'],
    [false, 'No'],
    ['', ''],
    [undefined, ''],
    ['maybe', ''],
  ])('stored %j reads as %j', (stored, shown) => {
    expect(autoTestFitted(stored)).toBe(shown);
  });

  it.each([
    ['Yes', true, 'Yes'],
    ['No', true, 'No'],
    ['Yes', false, ''],
    ['No', false, ''],
  ] as const)('ticking %s (%s) stores %j', (choice, on, stored) => {
    expect(autoTestAfterTick(choice, on)).toBe(stored);
  });
});

it.each([
  [undefined, ['Satisfactory', 'Unsatisfactory']],
  ['Satisfactory', ['Satisfactory', 'Unsatisfactory']],
  ['Needs work', ['Satisfactory', 'Unsatisfactory', 'Needs work']],
  ['  ', ['Satisfactory', 'Unsatisfactory']],
])('eicrState %j offers %j', (stored, options) => {
  expect(eicrStateOptions(stored)).toEqual(options);
});

describe('the light meter choice', () => {
  const register = [{instrumentType: 'Light Meter', make: 'Megger', model: 'LM-1', serialNumber: 'LX1'}];
  it.each([
    ['picked from the list', 'LX1', register[0], {note: 'kept', model: 'LM-1', serialNo: 'LX1'}],
    ['a registered serial without the instrument handed over', 'LX1', undefined, {note: 'kept', model: 'LM-1', serialNo: 'LX1'}],
    ['a typed serial not registered', 'TYPED9', undefined, {note: 'kept', model: '', serialNo: 'TYPED9'}],
    ['cleared', '', undefined, {note: 'kept', model: '', serialNo: ''}],
  ])('%s', (_name, serial, picked, lightMeter) => {
    const part9 = {lightMeter: {note: 'kept', model: 'Old', serialNo: 'OLD'}, other: {model: 'X'}};
    expect(chooseLightMeter(part9, serial, picked, register)).toEqual({lightMeter, other: {model: 'X'}});
  });
});

describe('signing Part 3', () => {
  const me = {id: 'u1', name: 'Ann Lee', position: 'QS'};
  it.each([
    [
      'myself in block 1',
      ['signatory1'] as const,
      me,
      {signatory1Name: 'ANN LEE', signatory1Signature: 'Ann Lee', signatory1Position: 'QS', signatory1Date: '2026-12-19', signatory1SignerUserId: 'u1'},
    ],
    [
      'a colleague: no signer recorded, a former one cleared',
      ['signatory1'] as const,
      {id: 'u2', name: 'Bob', position: null},
      {signatory1Name: 'BOB', signatory1Signature: 'Bob', signatory1Position: '', signatory1Date: '2026-12-19', signatory1SignerUserId: ''},
    ],
  ])('%s', (_name, blocks, signer, expected) => {
    expect(signElTest({signatory1SignerUserId: 'u1', keep: 1}, blocks, signer, '2026-12-19', 'u1')).toEqual({keep: 1, ...expected});
  });

  it('apply to all fills both signatories in one write', () => {
    const signed = signElTest({}, ['signatory1', 'signatory2'], me, '2026-12-19', 'u1');
    expect([signed.signatory1Name, signed.signatory2Name, signed.signatory2SignerUserId]).toEqual(['ANN LEE', 'ANN LEE', 'u1']);
  });
});

it('classification rows: a copy goes right after its row, delete removes one', () => {
  const rows = [{type: 'a'}, {type: 'b'}, {type: 'c'}];
  const copied = duplicateRow(rows, 1);
  expect(copied).toEqual([{type: 'a'}, {type: 'b'}, {type: 'b'}, {type: 'c'}]);
  expect(copied[2]).not.toBe(copied[1]);
  expect(removeRow(rows, 0)).toEqual([{type: 'b'}, {type: 'c'}]);
});

it.each([
  ['12 High St, Leeds', '25123-7K', 'r1', '12-High-St-Leeds-ELT-25123-7K.pdf'],
  ['', '25123-7K', 'r1', 'ELT-25123-7K.pdf'],
  [null, '', 'r1', 'ELT-r1.pdf'],
])('file name of %j, serial %j', (siteAddress, serial, id, expected) => {
  expect(buildPdfFileName({siteAddress, serial_number: serial, id})).toBe(expected);
});
