import {describe, expect, it} from 'vitest';
import {
  applyRowOperation,
  buildVentilationPdfFileName,
  createVentilationTestReport,
  instrumentFields,
  signVentilationDeclaration,
  shownRows,
  trimVentilationRows,
  ventilationTrimKey,
  type VentilationRow,
  type VentilationTestReport,
} from './ventilationRecord.ts';

const ID = /^[A-Za-z0-9_-]{21}$/;

describe('createVentilationTestReport', () => {
  it('starts blank for its user with one empty row in each list', () => {
    const report = createVentilationTestReport({id: 'u1', companyId: 'co'}, {now: new Date('2026-05-01T09:00:00Z')});
    expect(report).toMatchObject({
      id: '',
      clientId: '',
      siteAddress: '',
      creatorId: 'u1',
      assigneeId: 'u1',
      companyId: 'co',
      createdAt: '2026-05-01T09:00:00.000Z',
      lockReferenceNumber: null,
      completedAt: null,
      updatedAt: null,
      part1_details: {clientDetails: {}, contractorDetails: {}, installationDetails: {}},
      part3_inspection: {},
      part5_declaration: {},
    });
    expect(report.serial_number).toMatch(/\S/);
    const lists = [
      report.part2_system_details!.intermittentFans,
      report.part4_commissioning!.extractFanMeasurements,
      report.part4_commissioning!.extractAirflowMeasurements,
      report.part4_commissioning!.supplyAirflowMeasurements,
    ] as VentilationRow[][];
    for (const list of lists) {
      expect(list).toHaveLength(1);
      expect(Object.keys(list[0]!)).toEqual(['id']);
      expect(list[0]!.id).toMatch(ID);
    }
    expect(new Set(lists.map((l) => l[0]!.id)).size).toBe(4);
    expect(createVentilationTestReport({id: 'u2'}).companyId).toBe('');
  });
});

const A = {id: 'a', reference: 'Kitchen'};
const e = (id: string, extra: Record<string, unknown> = {}) => ({id, ...extra});
const withFans = (fans: unknown, extra: Partial<VentilationTestReport> = {}): VentilationTestReport =>
  ({
    id: 'r1',
    creatorId: 'u',
    clientId: 'c',
    companyId: 'co',
    part2_system_details: {intermittentFans: fans, workDetails: 'keep'},
    ...extra,
  }) as VentilationTestReport;

describe('trimVentilationRows', () => {
  it.each([
    ['[A, empty, empty] keeps [A]', [A, e('x'), e('y')], [A]],
    ['[empty, A, empty] keeps [empty, A]', [e('x'), A, e('y')], [e('x'), A]],
    ['three empty rows keep one', [e('x'), e('y'), e('z')], [e('x')]],
    ['a reference of three spaces is empty', [A, e('x', {reference: '   '})], [A]],
    ['null and absent values are empty', [A, e('x', {model: null, serialNumber: undefined})], [A]],
    ['a number counts as content', [A, e('x', {reference: 0})], [A, e('x', {reference: 0})]],
    ['false counts as content', [A, e('x', {location: false})], [A, e('x', {location: false})]],
  ])('%s', (_name, fans, expected) => {
    const trimmed = trimVentilationRows(withFans(fans));
    expect(trimmed.part2_system_details!.intermittentFans).toEqual(expected);
    expect(trimmed.part2_system_details!.workDetails).toBe('keep');
  });

  it('returns the same report when nothing is cut, a list is absent or holds one row', () => {
    for (const fans of [[A, e('x', {model: 'M'})], [e('x')], undefined]) {
      const report = withFans(fans);
      expect(trimVentilationRows(report)).toBe(report);
    }
    const bare = {id: 'r', creatorId: 'u', clientId: '', companyId: ''} as VentilationTestReport;
    expect(trimVentilationRows(bare)).toBe(bare);
  });

  it('never touches a locked record', () => {
    const report = withFans([A, e('x')], {lockReferenceNumber: 'LOCK-1'});
    expect(trimVentilationRows(report)).toBe(report);
  });

  it('trims the three measurement lists and keeps the other fields and untouched lists', () => {
    const supply = [e('s')];
    const report = withFans([A], {
      part4_commissioning: {
        equipmentModel: 'M',
        extractFanMeasurements: [e('f', {fanReference: 'K'}), e('g')],
        extractAirflowMeasurements: [e('h'), e('i')],
        supplyAirflowMeasurements: supply,
      },
    });
    const trimmed = trimVentilationRows(report);
    expect(trimmed).not.toBe(report);
    expect(trimmed.part4_commissioning).toEqual({
      equipmentModel: 'M',
      extractFanMeasurements: [e('f', {fanReference: 'K'})],
      extractAirflowMeasurements: [e('h')],
      supplyAirflowMeasurements: supply,
    });
    expect(trimmed.part4_commissioning!.supplyAirflowMeasurements).toBe(supply);
    expect(report.part4_commissioning!.extractAirflowMeasurements).toHaveLength(2);
  });

  it('a new record keeps its single empty row in each list', () => {
    const report = createVentilationTestReport({id: 'u'});
    expect(trimVentilationRows(report)).toBe(report);
  });
});

describe('ventilationTrimKey', () => {
  it.each([
    [{id: 'r1'}, 'employee', 'r1'],
    [{id: ''}, 'admin', 'new-ventilation-report'],
    [{id: 'r1'}, 'office_staff', null],
    [null, 'qs', null],
  ])('%j for %s is %s', (report, role, key) => {
    expect(ventilationTrimKey(report, role)).toBe(key);
  });
});

describe('row operations', () => {
  const rows: VentilationRow[] = [
    {id: 'a', fanReference: 'K', measuredExtractRateLs: '30'},
    {id: 'b', fanReference: 'B'},
  ];
  const fresh = () => 'new';
  it.each<[string, Parameters<typeof applyRowOperation>[1], VentilationRow[]]>([
    ['add appends a row with only a fresh id', {op: 'add'}, [...rows, {id: 'new'}]],
    ['duplicate inserts a copy with a fresh id after its row', {op: 'duplicate', id: 'a'}, [rows[0]!, {...rows[0]!, id: 'new'}, rows[1]!]],
    ['remove deletes the row with that id', {op: 'remove', id: 'a'}, [rows[1]!]],
    [
      'change merges into the row at its position',
      {op: 'change', index: 1, changes: {designExtractRateLs: '15'}},
      [rows[0]!, {...rows[1]!, designExtractRateLs: '15'}],
    ],
  ])('%s', (_name, operation, expected) => {
    expect(applyRowOperation(rows, operation, fresh)).toEqual(expected);
  });

  it('removing the only row leaves an empty list, and a fresh id is drawn by default', () => {
    expect(applyRowOperation([{id: 'a'}], {op: 'remove', id: 'a'})).toEqual([]);
    expect(applyRowOperation([], {op: 'add'})[0]!.id).toMatch(ID);
  });

  it('shows the stored list, or one fresh row while none is stored', () => {
    expect(shownRows({intermittentFans: []}, 'intermittentFans')).toEqual([]);
    expect(shownRows({}, 'intermittentFans', () => ({id: 'z'}))).toEqual([{id: 'z'}]);
    expect(shownRows(null, 'supplyAirflowMeasurements', () => ({id: 'z'}))).toEqual([{id: 'z'}]);
  });
});

describe('instrumentFields', () => {
  const register = [
    {
      instrumentType: 'Ventilation Test Instrument',
      serialNumber: 'V-1',
      make: 'Testo',
      model: '417',
      calibrationDate: '2026-01-02',
      calibrationCertificateNumber: 'UK-9',
    },
    {instrumentType: 'Light Meter', serialNumber: 'L-1', make: 'Lux', model: 'X'},
  ];
  it.each([
    ['a listed instrument copies all five', 'V-1', register[0], ['Testo', '417', 'V-1', '2026-01-02', 'UK-9']],
    ['a listed serial without the handed instrument is found in the register', 'V-1', undefined, ['Testo', '417', 'V-1', '2026-01-02', 'UK-9']],
    ['a typed serial stores only the serial', 'TYPED', undefined, ['', '', 'TYPED', '', '']],
    ['another type of instrument is not matched', 'L-1', undefined, ['', '', 'L-1', '', '']],
    ['clearing empties all five', '', undefined, ['', '', '', '', '']],
  ])('%s', (_name, serial, handed, expected) => {
    expect(Object.values(instrumentFields(serial, handed, register))).toEqual(expected);
    expect(Object.keys(instrumentFields(serial, handed, register))).toEqual([
      'equipmentManufacturer',
      'equipmentModel',
      'equipmentSerialNumber',
      'ukasCalibrationDate',
      'calibrationCertificateNumber',
    ]);
  });
});

describe('buildVentilationPdfFileName', () => {
  it.each([
    [{siteAddress: '12 High St, Leeds', serial_number: '26100-AB', id: 'r1'}, '12-High-St-Leeds-VTC-26100-AB.pdf'],
    [{siteAddress: '', serial_number: '26100-AB', id: 'r1'}, 'VTC-26100-AB.pdf'],
    [{siteAddress: 'Flat 1', serial_number: '', id: 'r1'}, 'Flat-1-VTC-r1.pdf'],
  ])('%j', (report, name) => {
    expect(buildVentilationPdfFileName(report)).toBe(name);
  });
});

describe('signVentilationDeclaration', () => {
  const me = {id: 'me', name: 'Ann Lee', position: 'Engineer'};
  const other = {id: 'o', name: 'Bob Ray'};
  const reviewed = {reviewedByName: 'JANE', reviewedBySignature: 'Jane', reviewedByDate: '2026-01-01', reviewedBySignerUserId: 'q'};

  it('signs only its own block, in capitals, and keeps the other block as it was', () => {
    expect(signVentilationDeclaration(reviewed, 'inspectedBy', me, '2026-05-02', 'me')).toEqual({
      ...reviewed,
      inspectedByName: 'ANN LEE',
      inspectedBySignature: 'Ann Lee',
      inspectedByPosition: 'Engineer',
      inspectedByDate: '2026-05-02',
      inspectedBySignerUserId: 'me',
    });
  });

  it.each([
    ['signing as oneself records one’s id', 'reviewedBy', me, 'me', 'me'],
    ['signing as another member records no id and drops an earlier one', 'reviewedBy', other, 'me', ''],
    ['without a signed-in member no id is recorded', 'inspectedBy', me, null, ''],
  ] as const)('%s', (_name, block, signer, memberId, expected) => {
    const signed = signVentilationDeclaration({...reviewed, inspectedBySignerUserId: 'x'}, block, signer, '2026-05-02', memberId);
    expect(signed[`${block}SignerUserId`]).toBe(expected);
    expect(signed[`${block}Position`]).toBe(signer === me ? 'Engineer' : '');
  });
});
