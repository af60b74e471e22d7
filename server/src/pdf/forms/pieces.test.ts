import {describe, expect, it} from 'vitest';
import {eicrPartFields} from './eicrWording.ts';
import {codeTotals, observationsOf, printed, scheduleTable, uniqueFields} from './pieces.ts';

describe('printed', () => {
  it.each([
    [true, '✓'],
    ['true', '✓'],
    [false, ''],
    ['false', ''],
    [null, ''],
    [undefined, ''],
    ['N/A', 'N/A'],
    ['C2', 'C2'],
    [0, '0'],
    ['2026-12-19', '19/12/2026'],
    ['2026-12-19T10:30:00.000Z', '19/12/2026'],
    ['2026-12-01 to 2026-12-03', '01/12/2026 to 03/12/2026'],
    [['2026-01-02', 'x'], '02/01/2026, x'],
  ])('%j prints as %j', (value, text) => {
    expect(printed(value)).toBe(text);
  });
});

describe('labels printed once per block', () => {
  it('merges the values of keys that share a label', () => {
    expect(
      uniqueFields([
        ['Address', '12 High Street'],
        ['Postcode', 'LS1 4AB'],
        ['Address', '12 High Street'],
        ['Address', 'Flat 2'],
      ]),
    ).toEqual([
      ['Address', '12 High Street, Flat 2'],
      ['Postcode', 'LS1 4AB'],
    ]);
  });

  it('prints a contractor block held under both registration keys with one registration number', () => {
    const fields = eicrPartFields('contractorDetails', {registrationNo: 'REG-1', registrationNumber: 'REG-1', address: '5 Works Lane'}, {complete: true});
    expect(fields.filter(([label]) => label === 'Registration number')).toEqual([['Registration number', 'REG-1']]);
    expect(fields.map(([label]) => label)).toEqual([...new Set(fields.map(([label]) => label))]);
    expect(eicrPartFields('installationDetails', {address: '12 High Street', addressLine1: 'Flat 2', postcode: 'LS1 4AB'})).toEqual([
      ['Address', '12 High Street, Flat 2'],
      ['Postcode', 'LS1 4AB'],
    ]);
  });

  it('prints every known row of a complete part, blank where nothing was entered, and no false as a cross', () => {
    const fields = eicrPartFields('part8', {mainSwitch: {poles: 2}, earthingConductor: {connectionVerified: false}}, {complete: true});
    expect(fields).toContainEqual(['Main switch: Number of poles', '2']);
    expect(fields).toContainEqual(['Main switch: BS (EN)', '']);
    expect(fields).toContainEqual(['Earthing conductor: Connection / continuity verified', '']);
    expect(fields.length).toBeGreaterThan(30);
  });
});

describe('observation totals', () => {
  it('counts each code from the observations as printed', () => {
    const list = observationsOf([{itemNo: '1', code: 'C2'}, {itemNo: '2', code: 'C2'}, {itemNo: '3', code: 'FI'}, 'not an observation']);
    expect(codeTotals(list)).toBe('Number of C1: 0    Number of C2: 2    Number of C3: 0    Number of FI: 1');
  });
});

describe('scheduleTable', () => {
  it('heads runs of neighbouring columns with their group and says so when there are no rows', () => {
    const table = scheduleTable<string>(
      [
        {title: 'No.', width: 1, cell: (row) => row},
        {title: 'BS (EN)', group: 'RCD', width: 1, cell: () => ''},
        {title: 'IΔn (mA)', group: 'RCD', width: 1, cell: () => ''},
        {title: 'Remarks', width: 1, cell: () => ''},
      ],
      [],
      'No circuits recorded on this board.',
    );
    expect(table).toMatchObject({
      header: [
        {
          cells: [
            {text: '', colspan: 1},
            {text: 'RCD', colspan: 2},
            {text: '', colspan: 1},
          ],
        },
        {cells: ['No.', 'BS (EN)', 'IΔn (mA)', 'Remarks']},
      ],
      rows: [[{text: 'No circuits recorded on this board.', colspan: 4}]],
    });
  });
});
