import {describe, expect, it} from 'vitest';
import {circuitColumnIndex} from './circuitGridColumns.ts';
import {
  CIRCUIT_FILL_COLUMNS,
  calculateMeasuredZs,
  getFillColumn,
  isFillColumn,
  planCircuitColumnCalculation,
  planColumnFill,
  planMeasuredZsFill,
  type BoardFillRow,
  type FillColumnConfig,
  type FillTarget,
} from './columnFill.ts';
import type {EarthingFamily} from './earthingSystem.ts';

const column = (key: string): FillColumnConfig => {
  const config = getFillColumn(circuitColumnIndex(key));
  if (!config) throw new Error(`no fill column ${key}`);
  return config;
};

function board(rows: Record<string, unknown>[], earthingSystem: EarthingFamily = 'TN'): FillTarget {
  return {
    boardId: 'db1',
    earthingSystem,
    rows: rows.map((row, index): BoardFillRow => ({index, row: {id: `c${index + 1}`, description: '', ...row}})),
  };
}

describe('fill columns', () => {
  it('offers 28 columns at their grid positions, none for number, description, points and comments', () => {
    expect(CIRCUIT_FILL_COLUMNS).toHaveLength(28);
    for (const config of CIRCUIT_FILL_COLUMNS) expect(config.colIndex).toBe(circuitColumnIndex(config.dataKey));
    for (const key of ['circuitNumber', 'description', 'pointsServed', 'comments']) expect(isFillColumn(circuitColumnIndex(key))).toBe(false);
  });

  it('offers no fixed Max Zs figures: N/A only, the calculation does the rest', () => {
    expect(column('opd_maxZsOhms')).toMatchObject({presets: [{label: 'N/A', value: 'N/A'}], placeholder: 'e.g., 1.37'});
  });
});

describe('planColumnFill', () => {
  const mixed = board([{description: ''}, {description: 'Spare'}, {description: 'Lights'}, {description: 'Sockets', wiringType: 'A'}, {description: 'Cooker'}]);

  it('fills named circuits where empty and reports what it skipped', () => {
    const plan = planColumnFill(mixed, column('wiringType'), 'C', {overrideExisting: false});
    expect(plan?.changes).toEqual([
      [2, 'wiringType', 'C'],
      [4, 'wiringType', 'C'],
    ]);
    expect(plan?.notice).toEqual({
      kind: 'success',
      title: 'Filled 2 rows',
      description: 'Wiring Type set to "C" where empty. 2 blank/spare circuits skipped; 1 existing value kept.',
    });
  });

  it('replaces existing values when asked', () => {
    const plan = planColumnFill(mixed, column('wiringType'), 'C', {overrideExisting: true});
    expect(plan?.changes).toHaveLength(3);
    expect(plan?.notice).toEqual({kind: 'success', title: 'Filled 3 rows', description: 'Wiring Type set to "C". 2 blank/spare circuits skipped.'});
  });

  it('fills RCD columns only on rows with an RCD or RCBO', () => {
    const mcbs = board([
      {description: 'Lights', opd_bsEn: '60898'},
      {description: 'Sockets', opd_bsEn: '60898'},
    ]);
    expect(planColumnFill(mcbs, column('rcd_type'), 'A', {overrideExisting: false})?.notice).toEqual({
      kind: 'error',
      title: 'Nothing filled',
      description: 'No rows matched an RCD/RCBO device for RCD Type.',
    });
    const withBlank = board([{description: 'Lights', opd_bsEn: '60898'}, {description: ''}]);
    expect(planColumnFill(withBlank, column('rcd_type'), 'A', {overrideExisting: false})?.notice.description).toBe(
      '1 blank/spare circuit skipped; 1 row skipped because OPD/RCD BS/EN is not an RCD/RCBO device.',
    );
    const rcbo = board([
      {description: 'Sockets', opd_bsEn: '61009'},
      {description: 'Lights', opd_bsEn: '60898'},
    ]);
    expect(planColumnFill(rcbo, column('rcd_type'), 'A', {overrideExisting: false})?.changes).toEqual([[0, 'rcd_type', 'A']]);
  });

  it('writes the companion fields of a filled rating or standard', () => {
    const rows = board([{description: 'Sockets', opd_bsEn: '60898', opd_type: 'B', opd_ratingA: '32', maxDisconnectionTimeSecs: '0.4'}]);
    expect(planColumnFill(rows, column('opd_ratingA'), '40', {overrideExisting: true})?.changes).toEqual([
      [0, 'opd_ratingA', '40'],
      [0, 'maxDisconnectionTimeSecs', '5'],
      [0, 'opd_maxZsOhms', '1.09'],
    ]);
    expect(planColumnFill(rows, column('opd_ratingA'), '80', {overrideExisting: true})?.changes).toEqual([
      [0, 'opd_ratingA', '80'],
      [0, 'maxDisconnectionTimeSecs', '5'],
      [0, 'opd_maxZsOhms', '0.55'],
    ]);
    const rcbo = board([{description: 'Sockets', opd_type: 'B', opd_ratingA: '20', rcd_bsEn: '61008'}]);
    expect(planColumnFill(rcbo, column('opd_bsEn'), '61009', {overrideExisting: false})?.changes).toEqual([
      [0, 'opd_bsEn', '61009'],
      [0, 'opd_maxZsOhms', '2.19'],
      [0, 'rcd_bsEn', '61009'],
      [0, 'rcd_ratingA', '20'],
    ]);
  });

  it('checks and unchecks every row in scope, ticked or not', () => {
    const rows = board([{description: 'Lights', polarityOk: true}, {description: 'Sockets'}, {description: ''}]);
    expect(planColumnFill(rows, column('polarityOk'), true, {overrideExisting: true})?.changes).toEqual([
      [0, 'polarityOk', true],
      [1, 'polarityOk', true],
    ]);
    expect(planColumnFill(rows, column('polarityOk'), false, {overrideExisting: true})?.notice.title).toBe('Filled 2 rows');
    expect(planColumnFill(rows, column('testComplete'), true, {overrideExisting: true})?.changes).toHaveLength(3);
  });

  it.each([
    [
      [
        {description: 'A', wiringType: 'A'},
        {description: 'B', wiringType: 'B'},
      ],
      false,
      'All 2 rows already had Wiring Type. Use Replace values to overwrite them.',
    ],
    [[{description: ''}, {description: 'spare'}], false, 'All 2 rows were blank/spare circuits, so Wiring Type was not filled.'],
    [[{description: 'blank'}], true, 'All 1 row was blank/spare circuits, so Wiring Type was not filled.'],
  ])('says why nothing was filled: %o', (rows, overrideExisting, description) => {
    expect(planColumnFill(board(rows), column('wiringType'), 'C', {overrideExisting})?.notice).toEqual({kind: 'error', title: 'Nothing filled', description});
  });

  it('clears filled cells, says when there is nothing to clear, and refuses an empty board', () => {
    expect(planColumnFill(mixed, column('wiringType'), '', {overrideExisting: true})?.notice).toEqual({
      kind: 'success',
      title: 'Cleared 1 row',
      description: 'Wiring Type cleared for the selected circuits.',
    });
    expect(planColumnFill(board([{description: 'Lights'}]), column('wiringType'), '', {overrideExisting: true})?.notice).toEqual({
      kind: 'error',
      title: 'Nothing to clear',
    });
    expect(planColumnFill(board([]), column('wiringType'), 'C', {overrideExisting: true})?.notice).toEqual({kind: 'error', title: 'No circuits to fill'});
  });

  it('fills a hand-picked or all-rows scope and ignores a scope of another board', () => {
    const custom = {boardId: 'db1', mode: 'custom' as const, selectedCircuitIds: ['c1', 'c2']};
    expect(planColumnFill(mixed, column('wiringType'), 'C', {overrideExisting: false, scope: custom})?.changes).toEqual([
      [0, 'wiringType', 'C'],
      [1, 'wiringType', 'C'],
    ]);
    const all = {boardId: 'db1', mode: 'all' as const, selectedCircuitIds: []};
    expect(planColumnFill(mixed, column('wiringType'), 'C', {overrideExisting: false, scope: all})?.changes).toHaveLength(4);
    expect(planColumnFill(mixed, column('wiringType'), 'C', {overrideExisting: false, scope: {...all, boardId: 'db2'}})).toBeNull();
  });
});

describe('measured Zs', () => {
  it.each([
    ['0.35', '0.47', '', '0.82'],
    ['0.35', 'LIM', '0.50', '0.85'],
    ['0.345', '0.20', '', '0.55'],
    ['0.35Ω', '', '', null],
    ['x', '0.47', '', null],
  ])('Zdb %s with R1+R2 %s and R2 %s gives %s', (zdb, r1r2, r2, zs) => {
    expect(calculateMeasuredZs(zdb, r1r2, r2)).toBe(zs);
  });

  it('fills only empty named rows with the data to calculate from', () => {
    const rows = board([
      {description: 'A', cont_R1R2: '0.47'},
      {description: 'B', cont_R1R2: '0.47', maxZsMeasuredOhms: '0.9'},
      {description: 'C'},
      {description: '', cont_R1R2: '0.1'},
    ]);
    expect(planMeasuredZsFill(rows, '0.35', undefined)).toEqual({
      changes: [[0, 'maxZsMeasuredOhms', '0.82']],
      notice: {kind: 'success', title: 'Calculated 1 row', description: 'Zs = Zdb (0.35) + R1+R2 or R2'},
    });
    expect(planMeasuredZsFill(rows, 'n/a', undefined)?.notice).toEqual({kind: 'error', title: 'Cannot calculate: Zdb is not a valid number'});
    expect(planMeasuredZsFill(board([{description: 'C'}]), '0.35', undefined)?.notice.title).toBe('No rows to calculate');
    expect(planMeasuredZsFill(board([]), '0.35', undefined)?.notice.title).toBe('No circuits to calculate');
  });
});

describe('planCircuitColumnCalculation', () => {
  const rows = [
    {description: 'Sockets', opd_bsEn: '60898', opd_type: 'B', opd_ratingA: '32', opd_maxZsOhms: '9.99', rcd_operatingCurrentMa: '30'},
    {description: 'Lights', opd_bsEn: '60898', opd_type: 'Z', opd_ratingA: '6'},
    {description: ''},
  ];

  it('replaces Max Zs at 100 % and 80 %, counting the circuits it could not calculate', () => {
    expect(planCircuitColumnCalculation(board(rows), 'opd_maxZsOhms', undefined, 80)).toEqual({
      changes: [[0, 'opd_maxZsOhms', '1.09']],
      notice: {kind: 'success', title: 'Calculated maximum Zs for 1 circuit', description: '1 circuit skipped: missing or unsupported details.'},
    });
    expect(planCircuitColumnCalculation(board(rows, 'TT'), 'opd_maxZsOhms', undefined, 80)?.notice).toEqual({
      kind: 'info',
      title: 'No maximum Zs values calculated',
    });
    expect(planCircuitColumnCalculation(board(rows, 'TT'), 'opd_maxZsOhms', undefined)?.changes).toEqual([[0, 'opd_maxZsOhms', '1667']]);
  });

  it('fills disconnection times and breaking capacities', () => {
    expect(planCircuitColumnCalculation(board(rows), 'maxDisconnectionTimeSecs', undefined)?.notice.title).toBe('Calculated disconnection time for 2 circuits');
    expect(planCircuitColumnCalculation(board(rows), 'opd_capacityKa', undefined)?.changes).toEqual([
      [0, 'opd_capacityKa', '6'],
      [1, 'opd_capacityKa', '6'],
    ]);
  });
});
