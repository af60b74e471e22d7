import {describe, expect, it} from 'vitest';
import type {CircuitGridRow} from '../../data/boardRecords.ts';
import {descriptionMatchKey, mergeSheetResults, mergeSheetRow, parseCableEstimateNote, withinOneEdit} from './sheetMerge.ts';
import type {SheetReadResult, SheetReadRow} from './sheetReader.ts';

function sheet(classification: SheetReadResult['classification'], rows: Partial<SheetReadRow>[], extra: Partial<SheetReadResult> = {}): SheetReadResult {
  const read = rows.map((row, index) => ({position: index, row: {}, source: '', ...row}));
  return {classification, sourcePositions: false, rows: read, span: read.length, review: [], ...extra};
}

const grid = (...descriptions: string[]): CircuitGridRow[] =>
  descriptions.map((description, index) => ({id: `r${index + 1}`, circuitNumber: String(index + 1), description}));

describe('description keys', () => {
  it.each([
    ['Kitchen Sockets', 'kitchensockets'],
    ['Upstairs ~old~ lights\\n', 'uplights'],
    ['Down-stairs (2)', 'downstairs2'],
  ])('%j -> %j', (input, key) => expect(descriptionMatchKey(input)).toBe(key));

  it.each([
    ['kitchensockets', 'kitchnsockets', true],
    ['kitchensockets', 'kitchensockets', true],
    ['abcd', 'abce', true],
    ['abc', 'abd', false],
    ['kitchensockets', 'kitchesockes', false],
  ])('withinOneEdit(%j, %j) is %s', (a, b, expected) => expect(withinOneEdit(a, b)).toBe(expected));
});

describe('mergeSheetResults: placing rows', () => {
  it('fills only the empty fields of the row with the same description, and never its rating', () => {
    const rows = grid('Lights', 'Cooker', 'Shower', 'Kitchen Sockets');
    rows[3]!.opd_ratingA = '32';
    const result = mergeSheetResults(rows, [
      sheet('combined', [{sourceDescription: 'Kitchen sockets', row: {description: 'Kitchen sockets', opd_ratingA: '20', opd_type: 'B', cont_R1R2: '0.4'}}]),
    ]);
    expect(result.grid[3]).toMatchObject({description: 'Kitchen Sockets', opd_ratingA: '32', opd_type: 'B', cont_R1R2: '0.4'});
    expect(result.grid.slice(0, 3)).toEqual(rows.slice(0, 3));
    expect(result.count).toBe(1);
    const {conflicts} = mergeSheetRow(rows[3]!, {opd_ratingA: '20', description: 'x'}, ['opd_ratingA', 'description'], undefined, null, true);
    expect(conflicts).toEqual(['opd_ratingA']);
  });

  it('lands a one-letter typo between two exact matches, and nowhere when two rows could take it', () => {
    const entries = [
      {sourceDescription: 'Lights', row: {description: 'Lights', cont_R1R2: '1'}},
      {sourceDescription: 'Kitchn sockets', row: {description: 'Kitchn sockets', cont_R1R2: '2'}},
      {sourceDescription: 'Shower', row: {description: 'Shower', cont_R1R2: '3'}},
    ];
    const one = mergeSheetResults(grid('Lights', 'Kitchen sockets', 'Shower'), [sheet('combined', entries)]);
    expect(one.grid.map((row) => row.cont_R1R2)).toEqual(['1', '2', '3']);
    expect(one.review).toEqual([]);

    const two = mergeSheetResults(grid('Lights', 'Kitchen sockets', 'Kitchen sockets', 'Shower'), [sheet('combined', entries)]);
    expect(two.grid.map((row) => row.cont_R1R2)).toEqual(['1', undefined, undefined, '3']);
    expect(two.review).toEqual(['Check the destination for Kitchn sockets at source position 2.']);
  });

  it('places unreferenced results by sheet order, skipping the main switch, and labels them', () => {
    const rows: CircuitGridRow[] = [{id: 'm', circuitNumber: '0', description: 'Main switch'}, ...grid('Lights', 'Sockets', 'Cooker', 'Shower', 'Immersion')];
    const results = sheet(
      'test_results',
      ['Circuit A', 'Circuit B', 'Circuit C', 'Circuit D', 'Circuit E'].map((name, index) => ({sourceDescription: name, row: {cont_R1R2: `0.${index + 1}`}})),
    );
    const merged = mergeSheetResults(rows, [results]);
    expect(merged.grid.map((row) => row.cont_R1R2)).toEqual([undefined, '0.1', '0.2', '0.3', '0.4', '0.5']);
    expect(merged.orderedResultLabels).toEqual(['1', '2', '3', '4', '5']);
    expect(merged.grid[1]!.description).toBe('Lights');
  });

  it('refuses a reference two rows share', () => {
    const rows = grid('Lights', 'Sockets', 'Cooker');
    rows[1]!.circuitNumber = '3';
    const result = mergeSheetResults(rows, [sheet('combined', [{row: {circuitNumber: '3', opd_type: 'C'}}])]);
    expect(result.review).toEqual(['Check the duplicated circuit reference 3.']);
    expect(result.grid).toEqual(rows);
    expect(result.count).toBe(0);
  });

  it('appends rows the grid does not have', () => {
    const result = mergeSheetResults(grid('Lights'), [
      sheet('circuit_details', [{row: {circuitNumber: '1'}}, {row: {circuitNumber: '2', description: 'Sockets'}}]),
    ]);
    expect(result.grid).toHaveLength(2);
    expect(result.grid[1]).toMatchObject({circuitNumber: '2', description: 'Sockets'});
  });
});

describe('mergeSheetResults: insulation defaults', () => {
  it.each([
    ['sheet', undefined, {ins_L_L_MOhms: '999', ins_L_E_MOhms: '999', ins_testVoltageVDC: '500', testSheetIRDefaults: false}],
    ['eligible', undefined, {ins_L_L_MOhms: undefined, testSheetIRDefaults: true}],
    ['sheet', 'not tested', {ins_L_L_MOhms: undefined, testSheetIRDefaults: undefined}],
    ['blocked', undefined, {ins_L_L_MOhms: undefined, testSheetIRDefaults: undefined}],
  ] as const)('ir_fill %s with comment %s', (irFill, comments, expected) => {
    const rows = grid('Lights');
    if (comments) rows[0]!.comments = comments;
    const result = mergeSheetResults(rows, [sheet('combined', [{sourceDescription: 'Lights', irFill, row: {cont_R1R2: '0.5'}}])]);
    const row = result.grid[0]!;
    const picked = Object.fromEntries(Object.keys(expected).map((key) => [key, row[key as keyof CircuitGridRow]]));
    expect(picked).toEqual(expected);
  });
});

describe('cable estimates', () => {
  const estimated = {
    sourceDescription: 'Lights',
    estimatedCableFields: ['wiringType', 'conductorLiveCsa'] as const,
    row: {wiringType: 'A', conductorLiveCsa: '2.5'},
  };

  it('writes estimates into empty fields with a note, and a later import may replace them', () => {
    const first = mergeSheetResults(grid('Lights'), [sheet('combined', [{...estimated, estimatedCableFields: [...estimated.estimatedCableFields]}])]);
    expect(first.grid[0]).toMatchObject({
      wiringType: 'A',
      conductorLiveCsa: '2.5',
      comments: 'Test sheet cable estimates: wiring type A, live CSA 2.5 mm²',
    });
    const second = mergeSheetResults(first.grid, [
      sheet('combined', [{sourceDescription: 'Lights', estimatedCableFields: ['conductorLiveCsa'], row: {conductorLiveCsa: '1.5'}}]),
    ]);
    expect(second.grid[0]).toMatchObject({wiringType: 'A', conductorLiveCsa: '1.5'});
    expect(second.grid[0]!.comments).toBe('Test sheet cable estimates: wiring type A, live CSA 1.5 mm²');
    const read = mergeSheetResults(first.grid, [sheet('combined', [{sourceDescription: 'Lights', row: {conductorLiveCsa: '4'}}])]);
    expect(read.grid[0]).toMatchObject({conductorLiveCsa: '4', comments: 'Test sheet cable estimates: wiring type A'});
  });

  it('keeps a size the user changed and writes no new size estimate', () => {
    const rows = grid('Lights');
    rows[0] = {...rows[0]!, conductorLiveCsa: '4', comments: 'Test sheet cable estimates: live CSA 2.5 mm²'};
    const result = mergeSheetResults(rows, [
      sheet('combined', [{sourceDescription: 'Lights', estimatedCableFields: ['conductorLiveCsa'], row: {conductorLiveCsa: '2.5'}}]),
    ]);
    expect(result.grid[0]!.conductorLiveCsa).toBe('4');
    expect(result.grid[0]!.comments).toBeUndefined();
  });

  it('leaves armoured circuits without estimates', () => {
    const rows = grid('Pump');
    rows[0]!.wiringType = 'G';
    const result = mergeSheetResults(rows, [
      sheet('combined', [{sourceDescription: 'Pump', estimatedCableFields: ['conductorLiveCsa'], row: {conductorLiveCsa: '2.5'}}]),
    ]);
    expect(result.grid[0]!.conductorLiveCsa).toBeUndefined();
  });

  it('reads a note only when every part has the note form', () => {
    expect(parseCableEstimateNote({conductorLiveCsa: '2.5', comments: 'ok\nTest sheet cable estimates: live CSA 2.5 mm²'})).toEqual({
      estimates: new Map([['conductorLiveCsa', '2.5']]),
      sizeEdited: false,
      comments: 'ok',
    });
    expect(parseCableEstimateNote({conductorLiveCsa: '2.5', comments: 'Test sheet cable estimates: live CSA 2.5'}).estimates.size).toBe(0);
  });
});

describe('mergeSheetResults: completion', () => {
  const device = {row: {opd_bsEn: '60898', opd_type: 'B', opd_ratingA: '32', cont_R1R2: '0.3'}, sourceDescription: 'Sockets'};
  it('fills max Zs only for per-crop reads (an earthing system given)', () => {
    expect(mergeSheetResults(grid('Sockets'), [sheet('combined', [device])]).grid[0]!.opd_maxZsOhms).toBeUndefined();
    const perCrop = mergeSheetResults(grid('Sockets'), [sheet('combined', [device])], 'TN').grid[0]!;
    expect(perCrop.opd_maxZsOhms).toBeTruthy();
    expect(perCrop.maxDisconnectionTimeSecs).toBe('0.4');
  });
});
