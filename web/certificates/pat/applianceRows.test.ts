import {describe, expect, it} from 'vitest';
import {
  addMonthsToTestDate,
  applianceRowToTemplate,
  applyApplianceCellChanges,
  applyApplianceTemplate,
  applyDefaultTestDate,
  describeApplianceTemplate,
  duplicateApplianceRow,
  ensureApplianceRowIds,
  formatApplianceDate,
  hasApplianceRowContent,
  isAcceptedApplianceDate,
  moveApplianceRows,
  normalizeApplianceClass,
  normalizeApplianceDate,
  normalizeApplianceRow,
  normalizeApplianceTables,
  numberApplianceRows,
  toPassFail,
  validateApplianceReading,
  droppedPhotoIds,
  type PATApplianceRow,
} from './applianceRows.ts';

describe('appliance dates', () => {
  it.each([
    ['3/4/2024', '2024-04-03', true],
    ['03-04-2024', '2024-04-03', true],
    [' 2024-04-03 ', '2024-04-03', true],
    ['2024-2-3', '2024-2-3', false],
    ['3/4-2024', '3/4-2024', false],
    ['31/02/2024', '31/02/2024', false],
    ['next week', 'next week', false],
    ['', '', true],
  ])('%s normalises to %s (accepted: %s)', (typed, stored, accepted) => {
    expect(normalizeApplianceDate(typed)).toBe(stored);
    expect(isAcceptedApplianceDate(typed)).toBe(accepted);
  });

  it('shows stored dates day first and anything else as it stands', () => {
    expect(formatApplianceDate('2024-04-03')).toBe('03/04/2024');
    expect(formatApplianceDate('soon')).toBe('soon');
    expect(formatApplianceDate(undefined)).toBe('');
  });

  it.each([
    ['2025-01-31', 12, '2026-01-31'],
    ['2025-01-31', 1, '2025-02-28'],
    ['2024-01-31', 1, '2024-02-29'],
    ['2025-03-15', 24, '2027-03-15'],
    ['', 12, ''],
    ['31/01/2025', 12, ''],
  ])('addMonthsToTestDate(%s, %s) is %s', (date, months, expected) => {
    expect(addMonthsToTestDate(date, months)).toBe(expected);
  });

  it('adds a year when no months are given', () => {
    expect(addMonthsToTestDate('2025-06-01')).toBe('2026-06-01');
  });
});

describe('appliance results and content', () => {
  it.each([
    [true, 'PASS'],
    [' pass ', 'PASS'],
    ['PASS', 'PASS'],
    [false, 'FAIL'],
    [undefined, 'FAIL'],
    ['', 'FAIL'],
    ['N/A', 'FAIL'],
    ['yes', 'FAIL'],
  ])('toPassFail(%j) is %s', (value, expected) => {
    expect(toPassFail(value)).toBe(expected);
  });

  it('reads unrecorded results as FAIL except on imported rows', () => {
    expect(normalizeApplianceRow({id: 'a', visual: 'pass'})).toMatchObject({visual: 'PASS', polarity: 'FAIL', overallStatus: 'FAIL'});
    const imported = {id: 'b', visual: 'N/A', importedFromPAT: true};
    expect(normalizeApplianceRow(imported)).toBe(imported);
  });

  it.each([
    [{id: 'a', testDate: '2024-01-01'}, false],
    [{id: 'a', comments: '  '}, false],
    [{id: 'a', photos: []}, false],
    [{id: 'a', comments: 'cracked plug'}, true],
    [{id: 'a', photos: [{id: 'p', thumbnail: 'data:image/jpeg;base64,'}]}, true],
    [{id: 'a', leakageMa: '0.2'}, true],
    [{id: 'a', overallStatus: 'FAIL'}, true],
  ])('hasApplianceRowContent(%j) is %s', (row, expected) => {
    expect(hasApplianceRowContent(row)).toBe(expected);
  });
});

describe('appliance cell values', () => {
  it.each([
    ['ii', 'II'],
    ['1', 'I'],
    ['iii', 'III'],
    ['0', '0'],
    [' Class 2 ', 'Class 2'],
  ])('class %s is stored %s', (typed, stored) => {
    expect(normalizeApplianceClass(typed)).toBe(stored);
  });

  it.each([
    ['', true],
    ['n/a', true],
    ['>20', true],
    ['<= 0.5', true],
    ['≥200', true],
    ['.08', true],
    ['20 MΩ', false],
    ['1,5', false],
    ['abc', false],
  ])('reading %j valid: %s', (value, valid) => {
    expect(validateApplianceReading(value)).toBe(valid);
  });
});

describe('applyApplianceCellChanges', () => {
  const rows: PATApplianceRow[] = [{id: 'r1', description: 'Kettle', testDate: '2024-05-01'}];

  it('converts results, dates, classes and text as the grid writes them', () => {
    const next = applyApplianceCellChanges(rows, [
      [0, 'visual', null, 'pass'],
      [0, 'polarity', null, 'N/A'],
      [0, 'applianceClass', null, 'ii'],
      [0, 'comments', null, '  lead worn  '],
      [0, 'photos', null, 'x'],
      [0, 'id', null, 'other'],
    ]);
    expect(next[0]).toEqual({
      id: 'r1',
      description: 'Kettle',
      testDate: '2024-05-01',
      visual: 'PASS',
      polarity: 'FAIL',
      applianceClass: 'II',
      comments: 'lead worn',
    });
    expect(rows[0]).toEqual({id: 'r1', description: 'Kettle', testDate: '2024-05-01'});
  });

  it('marks a cleared test date so the report date stays away, and unmarks it when a date is typed again', () => {
    const cleared = applyApplianceCellChanges(rows, [[0, 'testDate', '2024-05-01', '']]);
    expect(cleared[0]).toEqual({id: 'r1', description: 'Kettle', testDateDefaultSuppressed: true});
    expect(applyDefaultTestDate(cleared, '2025-01-01')).toBe(cleared);
    const retyped = applyApplianceCellChanges(cleared, [[0, 'testDate', '', '3/4/2024']]);
    expect(retyped[0]).toEqual({id: 'r1', description: 'Kettle', testDate: '2024-04-03'});
  });

  it('appends rows with fresh ids when a paste reaches past the last row', () => {
    const next = applyApplianceCellChanges(rows, [
      [1, 'description', null, 'Drill'],
      [2, 'description', null, 'Fan'],
    ]);
    expect(next.map((r) => r.description)).toEqual(['Kettle', 'Drill', 'Fan']);
    expect(new Set(next.map((r) => r.id)).size).toBe(3);
    // The untouched first row is handed back as it was, so a grid need not redraw it.
    expect(next[0]).toBe(rows[0]);
    expect(next[2]!.id).toMatch(/^[0-9a-f-]{36}$/);
  });

  it('gives an edited row without an id its id and leaves the rows it does not change as they are', () => {
    const unnamed: PATApplianceRow[] = [{description: 'Kettle'} as PATApplianceRow, {description: 'Fan'} as PATApplianceRow];
    const next = applyApplianceCellChanges(unnamed, [[1, 'comments', null, 'cracked plug']]);
    expect(next[1]).toMatchObject({description: 'Fan', comments: 'cracked plug', id: expect.stringMatching(/^[0-9a-f-]{36}$/)});
    expect(next[0]).toBe(unnamed[0]);
  });
});

describe('appliance row operations', () => {
  it('gives ids only where missing and keeps the very list when none is', () => {
    const complete: PATApplianceRow[] = [{id: 'a'}];
    expect(ensureApplianceRowIds(complete)).toBe(complete);
    const fixed = ensureApplianceRowIds([{id: 'a'}, {description: 'x'} as PATApplianceRow]);
    expect(fixed[0]!.id).toBe('a');
    expect(fixed[1]!.id).toMatch(/^[0-9a-f-]{36}$/);
  });

  it('fills the report test date only into undated rows that the user did not clear', () => {
    const list: PATApplianceRow[] = [{id: 'a'}, {id: 'b', testDate: '2024-01-01'}, {id: 'c', testDateDefaultSuppressed: true}];
    expect(applyDefaultTestDate(list, '')).toBe(list);
    expect(applyDefaultTestDate(list, '2025-02-02').map((r) => r.testDate)).toEqual(['2025-02-02', '2024-01-01', undefined]);
  });

  it('duplicates without photos and marks the number as a copy', () => {
    const copy = duplicateApplianceRow({id: 'a', applianceId: 'PAT12', description: 'Kettle', photos: [{id: 'p', thumbnail: ''}]});
    expect(copy).toMatchObject({applianceId: 'PAT12 copy', description: 'Kettle'});
    expect(copy.photos).toBeUndefined();
    expect(copy.id).not.toBe('a');
    expect(duplicateApplianceRow({id: 'b'}).applianceId).toBeUndefined();
  });

  it.each([
    [[1, 3], 0, ['b', 'd', 'a', 'c', 'e']],
    [[0, 1], 3, ['c', 'd', 'e', 'a', 'b']],
    [[4], 99, ['a', 'b', 'c', 'd', 'e']],
    [[2], -5, ['c', 'a', 'b', 'd', 'e']],
  ])('moves rows %j to %s', (indices, target, expected) => {
    expect(moveApplianceRows(['a', 'b', 'c', 'd', 'e'], indices, target)).toEqual(expected);
  });

  it('numbers blank rows only, skipping filled ones without using a number', () => {
    const numbered = numberApplianceRows([{id: 'a'}, {id: 'b', applianceId: 'OWN'}, {id: 'c', applianceId: ' '}], {
      mode: 'prefix',
      start: 1,
      step: 2,
      prefix: ' A ',
      applyMode: 'blank',
    });
    expect(numbered.map((r) => r.applianceId)).toEqual(['A1', 'OWN', 'A3']);
    const all = numberApplianceRows([{id: 'a', applianceId: 'X'}, {id: 'b'}], {mode: 'numeric', start: 0, step: 1, prefix: 'Q', applyMode: 'all'});
    expect(all.map((r) => r.applianceId)).toEqual(['0', '1']);
  });
});

describe('appliance templates', () => {
  it('takes the filled fields of a row, results as PASS or FAIL', () => {
    expect(applianceRowToTemplate({id: 'a', description: 'Kettle', visual: 'pass', leakageMa: '0.3', loadKva: '', comments: 'x'})).toEqual({
      description: 'Kettle',
      visual: 'PASS',
      leakageMa: '0.3',
    });
  });

  it('never overwrites a filled value, and a name-only template only names an unnamed row', () => {
    const row: PATApplianceRow = {id: 'a', visual: 'FAIL', earthContinuityOhms: '0.1'};
    expect(applyApplianceTemplate(row, {description: 'Kettle', visual: 'PASS', earthContinuityOhms: '0.5', polarity: 'pass'})).toEqual({
      id: 'a',
      description: 'Kettle',
      visual: 'FAIL',
      earthContinuityOhms: '0.1',
      polarity: 'PASS',
    });
    expect(applyApplianceTemplate({id: 'b'}, {description: 'Fan'})).toEqual({id: 'b', description: 'Fan'});
  });

  it('describes a template as chips in a fixed order', () => {
    expect(describeApplianceTemplate({description: 'Kettle', overallStatus: 'PASS', earthContinuityOhms: '0.1', visual: 'PASS'})).toEqual([
      'Visual PASS',
      'Earth 0.1 Ω',
      'Overall PASS',
    ]);
  });
});

describe('normalizeApplianceTables', () => {
  it('reads a record from before building tables as one "Building 1"', () => {
    expect(normalizeApplianceTables({appliance_schedule: [{id: 'r'}]})).toEqual([{id: 'pat-building-1', name: 'Building 1', rows: [{id: 'r'}]}]);
    expect(normalizeApplianceTables({appliance_schedule_tables: []})).toEqual([{id: 'pat-building-1', name: 'Building 1', rows: []}]);
  });

  it('defaults missing ids, blank names and rows by position', () => {
    expect(normalizeApplianceTables({appliance_schedule_tables: [{id: 'x', name: ' Workshop '}, {name: '  '}]})).toEqual([
      {id: 'x', name: 'Workshop', rows: []},
      {id: 'pat-table-2', name: 'Building 2', rows: []},
    ]);
  });
});

describe('droppedPhotoIds', () => {
  const photo = (id: string) => ({id, thumbnail: 'data:image/jpeg;base64,'});
  const table = (id: string, rows: PATApplianceRow[]) => ({id, name: id, rows});
  it('names the photos that left every table, wherever they went', () => {
    const before = [table('t1', [{id: 'a', photos: [photo('p1'), photo('p2')]}]), table('t2', [{id: 'b', photos: [photo('p3')]}])];
    // p2 moved with its row to the other building and stays; p1 was removed; t2 went with p3.
    const after = [table('t1', [{id: 'c', photos: [photo('p2')]}])];
    expect(droppedPhotoIds(before, after)).toEqual(['p1', 'p3']);
    expect(droppedPhotoIds(before, before)).toEqual([]);
  });

  it('sees a photo list replaced in place, and nothing gone when an edited row keeps its list', () => {
    const photos = [photo('p1')];
    const before = [table('t1', [{id: 'a', photos}, {id: 'b'}])];
    expect(droppedPhotoIds(before, [table('t1', [{id: 'a', photos, description: 'Kettle'}, {id: 'b'}])])).toEqual([]);
    expect(droppedPhotoIds(before, [table('t1', [{id: 'a', photos: [photo('p2')]}, {id: 'b'}])])).toEqual(['p1']);
    expect(droppedPhotoIds(before, [table('t1', [{id: 'a'}, {id: 'b', photos}])])).toEqual([]);
  });
});
