import {describe, expect, it} from 'vitest';
import {fieldOfHeader, importedResult, newAppliances, readLaidOutText, readTextTable} from './applianceImport.ts';

describe('header cells', () => {
  it.each([
    ['Name', 'description'],
    ['Asset No.', 'applianceId'],
    ['NUMBER ID', 'applianceId'],
    ['Earth continuity (Ω)', 'earthContinuityOhms'],
    ['Earth Bond Ohms', 'earthContinuityOhms'],
    ['Insulation (MΩ)', 'insulationMOhms'],
    ['Load kVA', 'loadKva'],
    ['Leakage mA', 'leakageMa'],
    ['Pass/Fail', 'overallStatus'],
    ['Date Tested', 'testDate'],
    ['Colour', null],
    ['No.', null],
  ])('%s → %s', (header, field) => expect(fieldOfHeader(header)).toBe(field));

  it.each([
    ['pass', 'PASS'],
    [' P ', 'PASS'],
    ['Fail', 'FAIL'],
    ['f', 'FAIL'],
    ['n/a', 'N/A'],
    ['Retest', 'Retest'],
  ])('result %s reads %s', (text, result) => expect(importedResult(text)).toBe(result));
});

describe('readTextTable', () => {
  it('reads comma, semicolon and tab tables, drops a BOM and normalises values', () => {
    const expected = [
      {description: 'Kettle', applianceId: 'PAT1', applianceClass: 'I', testDate: '2024-04-03', overallStatus: 'PASS', earthContinuityOhms: '0.08'},
    ];
    const lines = (d: string) =>
      [['Asset ID', 'Description', 'Class', 'Test Date', 'Result', 'Earth (ohms)'].join(d), ['PAT1', 'Kettle', '1', '3/4/2024', 'p', '0.08'].join(d)].join(
        '\r\n',
      );
    expect(readTextTable(`\uFEFF${lines(',')}`, 'csv')).toEqual(expected);
    expect(readTextTable(lines(';'), 'csv')).toEqual(expected);
    expect(readTextTable(lines('\t'), 'tsv')).toEqual(expected);
  });

  it('finds nothing without a header naming the appliance, and skips lines naming none', () => {
    expect(readTextTable('Kettle,PAT1,PASS\nLamp,PAT2,FAIL', 'csv')).toEqual([]);
    expect(readTextTable('Name,Result\n,PASS\nLamp,FAIL', 'csv')).toEqual([{description: 'Lamp', overallStatus: 'FAIL'}]);
  });
});

describe('readLaidOutText', () => {
  it('places each cell in the column it starts under: run-together headings, run-on comments and a repeated header', () => {
    // Each text at its column, as the page lays it out.
    const at = (...cells: [number, string][]) => cells.reduce((line, [col, text]) => line.padEnd(col) + text, '');
    const text = [
      'Main Building',
      at([0, 'No.'], [6, 'Name'], [22, 'Number ID'], [35, 'Class'], [44, 'Earth continuity Insulation (MΩ) Load'], [84, 'Overall status'], [101, 'Comments']),
      at([44, '(Ω)']),
      at([2, '1'], [6, 'Kettle'], [22, 'PAT0001'], [37, 'I'], [44, '0.08'], [61, '>200'], [77, '0.5'], [86, 'PASS']),
      at([2, '2'], [6, 'Desk fan'], [22, 'PAT0002'], [86, 'FAIL'], [101, 'Cable cut near']),
      at([101, 'the plug']),
      at([0, 'Serial number 26400-PAT'], [60, 'Page 1 of 2']),
      '\fNo.   Name        Number ID    Class    Visual    Overall status',
      '3     Lamp        PAT0003       II      FAIL         FAIL',
    ].join('\n');
    expect(readLaidOutText(text)).toEqual([
      {
        description: 'Kettle',
        applianceId: 'PAT0001',
        applianceClass: 'I',
        earthContinuityOhms: '0.08',
        insulationMOhms: '>200',
        loadKva: '0.5',
        overallStatus: 'PASS',
      },
      {description: 'Desk fan', applianceId: 'PAT0002', overallStatus: 'FAIL', comments: 'Cable cut near the plug'},
      {description: 'Lamp', applianceId: 'PAT0003', applianceClass: 'II', visual: 'FAIL', overallStatus: 'FAIL'},
    ]);
  });
});

describe('newAppliances', () => {
  it('a Number ID in the table or earlier in the file, or a name and date already there, is not new', () => {
    const table = [
      {id: 'r1', applianceId: 'PAT1', description: 'Kettle', testDate: '2024-01-01'},
      {id: 'r2', description: 'Lamp', testDate: '2024-01-01'},
    ];
    const read = [
      {applianceId: ' pat1 ', description: 'Other'},
      {applianceId: 'PAT2'},
      {applianceId: 'pat2'},
      {description: 'lamp', testDate: '2024-01-01'},
      {description: 'Kettle', testDate: '2024-01-01'},
      {description: 'Lamp', testDate: '2024-02-01'},
      {description: 'Lamp', testDate: '2024-02-01'},
    ];
    expect(newAppliances(table, read)).toEqual([{applianceId: 'PAT2'}, {description: 'Lamp', testDate: '2024-02-01'}]);
  });
});
