import {describe, expect, it} from 'vitest';
import {APPLIANCE_FILL_PRESETS, fillApplianceColumn, numberingPreview, readNumberingInput, type FillScope, type NumberingInput} from './applianceFill.ts';
import {numberApplianceRows, type PATApplianceRow} from './applianceRows.ts';

const rows: PATApplianceRow[] = [
  {id: 'a', description: 'Kettle', earthContinuityOhms: '0.1', testDate: '2025-01-31'},
  {id: 'b', applianceId: 'PAT2', testDate: '2025-01-31'},
  {id: 'c', testDate: '2025-01-31'},
];

describe('APPLIANCE_FILL_PRESETS', () => {
  it('covers the nine fillable columns at their grid positions', () => {
    expect(APPLIANCE_FILL_PRESETS.map((p) => [p.key, p.column])).toEqual([
      ['applianceClass', 3],
      ['testDate', 4],
      ['visual', 5],
      ['polarity', 6],
      ['earthContinuityOhms', 7],
      ['insulationMOhms', 8],
      ['loadKva', 9],
      ['leakageMa', 10],
      ['overallStatus', 11],
    ]);
    expect(APPLIANCE_FILL_PRESETS.find((p) => p.key === 'insulationMOhms')!.presets.at(-1)).toEqual({label: '>200 MΩ', value: '>200'});
  });
});

describe('fillApplianceColumn', () => {
  it.each([
    ['fill blanks keeps a reading', false, ['0.1', '0.05', undefined]],
    ['replace values overwrites it', true, ['0.05', '0.05', undefined]],
    ['hand-picked rows only, an unnamed one too', true, ['0.1', '0.05', '0.05'], {ids: [rows[1]!.id, rows[2]!.id]}],
  ] as const)('%s', (_name, overrideExisting, expected, scope: FillScope = 'matching') => {
    const out = fillApplianceColumn(rows, 'earthContinuityOhms', '0.05', {overrideExisting, scope});
    expect(out.kind === 'filled' && out.rows.map((r) => r.earthContinuityOhms)).toEqual(expected);
  });

  it('an empty date clears the dates in scope and keeps the report date away', () => {
    const out = fillApplianceColumn(rows, 'testDate', '', {overrideExisting: true, scope: 'all'});
    expect(out.kind === 'filled' && out.rows.map((r) => [r.testDate, r.testDateDefaultSuppressed])).toEqual([
      [undefined, true],
      [undefined, true],
      [undefined, true],
    ]);
  });

  it('a checkbox choice always replaces; empty rows are out of the matching scope', () => {
    const out = fillApplianceColumn([{id: 'a', visual: 'FAIL', description: 'x'}], 'visual', true, {overrideExisting: false, scope: 'matching'});
    expect(out.kind === 'filled' && out.rows[0]!.visual).toBe('PASS');
    expect(fillApplianceColumn([{id: 'e'}, {id: 'f'}], 'visual', true, {overrideExisting: true, scope: 'matching'})).toEqual({kind: 'nothing'});
    expect(fillApplianceColumn([], 'visual', true, {overrideExisting: true, scope: 'all'})).toEqual({kind: 'no-rows'});
  });
});

describe('numbering input', () => {
  const input = (over: Partial<NumberingInput>): NumberingInput => ({mode: 'numeric', start: '1', step: '1', prefix: 'PAT', applyMode: 'all', ...over});

  it.each([
    [{start: '-1'}, 'Enter a whole number for the start value.'],
    [{start: '1.5'}, 'Enter a whole number for the start value.'],
    [{step: '0'}, 'Enter a step of 1 or more.'],
    [{mode: 'prefix' as const, prefix: '  '}, 'Enter a prefix, for example PAT.'],
  ])('%j is refused', (over, error) => {
    expect(readNumberingInput(input(over))).toEqual({error});
  });

  it('blank-only numbering from 1 over blank, 7, blank gives 1, 7, 2', () => {
    const read = readNumberingInput(input({applyMode: 'blank'}));
    if (!('options' in read)) throw new Error('refused');
    expect(numberApplianceRows([{id: 'a'}, {id: 'b', applianceId: '7'}, {id: 'c'}], read.options).map((r) => r.applianceId)).toEqual(['1', '7', '2']);
  });

  it.each([
    [input({mode: 'prefix', start: '1', step: '2'}), 6, 'PAT1, PAT3, PAT5, PAT7, ...'],
    [input({start: 'x', step: ''}), 2, '1, 2'],
    [input({start: '10'}), 0, '10'],
  ])('preview of %j over %s rows', (given, count, expected) => {
    expect(numberingPreview(given, count)).toBe(expected);
  });
});
