import {describe, expect, it} from 'vitest';
import {chooseEICRouteView, handedOverRecord, localCopyFor, recordFromRow, type EICRouteInputs} from './eicRouteRules.ts';

const eicRow = {id: 'r1', certificateType: null, createdAt: '2026-01-01T00:00:00.000Z', serial_number: null, siteAddress: '1 High St'};
const cocRow = {...eicRow, certificateType: 'COC'};
const boards = [
  {id: 'b2', order: 2, circuits: []},
  {
    id: 'b1',
    order: 1,
    circuits: [
      {id: 'c2', order: 2, testResults: {id: 'c2'}},
      {id: 'c1', order: 1},
    ],
  },
];
const base: EICRouteInputs = {
  reportId: 'r1',
  row: undefined,
  rowStatus: 'loading',
  boards: undefined,
  boardStatus: 'loading',
  handedOver: null,
  local: null,
  route: 'EIC',
};
const copy = {id: 'r1', creatorId: 'u', clientId: 'c', companyId: 'co', boards: []};

describe('chooseEICRouteView', () => {
  it.each([
    ['no id: a new form, ready at once', {reportId: null}, {kind: 'form', initialReport: null, boardsReady: true}],
    ['the row query failed', {rowStatus: 'error'}, {kind: 'error'}],
    ['the row query still loading', {}, {kind: 'loading'}],
    ['no row', {rowStatus: 'complete', row: null}, {kind: 'not-found'}],
    ['a COC row on the EIC route', {rowStatus: 'complete', row: cocRow}, {kind: 'not-found'}],
    ['an EIC row on the COC route', {rowStatus: 'complete', row: eicRow, route: 'COC'}, {kind: 'not-found'}],
    ['a local copy with unsynced changes before the row', {local: copy}, {kind: 'form', initialReport: copy, boardsReady: true}],
    ['the handed-over record while the row loads', {handedOver: copy}, {kind: 'form', initialReport: copy, boardsReady: true}],
    [
      'the handed-over record while the row is there but its boards load',
      {row: eicRow, rowStatus: 'complete', handedOver: copy},
      {kind: 'form', initialReport: copy, boardsReady: true},
    ],
  ] as const)('%s', (_name, over, expected) => {
    expect(chooseEICRouteView({...base, ...(over as Partial<EICRouteInputs>)})).toEqual(expected);
  });

  it('builds the form record from the row and its boards, and waits for the boards', () => {
    expect(chooseEICRouteView({...base, row: eicRow, rowStatus: 'complete'})).toEqual({kind: 'loading'});
    const failed = chooseEICRouteView({...base, row: eicRow, rowStatus: 'complete', boardStatus: 'error'});
    expect(failed).toMatchObject({kind: 'form', boardsReady: false, initialReport: {id: 'r1', boards: []}});
    const view = chooseEICRouteView({
      ...base,
      row: {...eicRow, createdAt: null},
      rowStatus: 'complete',
      boards: boards as never,
      boardStatus: 'complete',
      now: () => 'NOW',
    });
    if (view.kind !== 'form') throw new Error(view.kind);
    expect(view.boardsReady).toBe(true);
    const record = view.initialReport!;
    expect(record.createdAt).toBe('NOW');
    expect(record).not.toHaveProperty('serial_number');
    expect(record.siteAddress).toBe('1 High St');
    expect(record.boards!.map((b) => b.id)).toEqual(['b1', 'b2']);
    expect(record.boards![0]!.circuits.map((c) => c.id)).toEqual(['c1', 'c2']);
    expect(record.boards![0]!.circuit_tests).toEqual([{id: 'c2'}]);
  });
});

describe('the copies a route may take', () => {
  it.each([
    ['the EIC route takes a handed-over COC', {initialReportData: cocRow}, 'EIC', true],
    ['the COC route refuses a handed-over EIC', {initialReportData: eicRow}, 'COC', false],
    ['the inner state is read too', {state: {initialReportData: cocRow}}, 'COC', true],
    ['no state', null, 'EIC', false],
    ['a state without a record', {other: 1}, 'EIC', false],
  ] as const)('%s', (_name, state, route, taken) => {
    expect(handedOverRecord(state, route) !== null).toBe(taken);
  });

  it('a state that throws when read counts as none', () => {
    const hostile = Object.defineProperty({}, 'state', {
      get: () => {
        throw new Error('detached');
      },
    });
    expect(handedOverRecord(hostile, 'EIC')).toBeNull();
  });

  it('the COC route takes only a COC local copy', () => {
    expect(localCopyFor(eicRow, 'COC')).toBeNull();
    expect(localCopyFor(eicRow, 'EIC')).toBe(eicRow);
    expect(localCopyFor(cocRow, 'COC')).toBe(cocRow);
  });

  it('keeps a stored creation time', () => {
    expect(recordFromRow(eicRow, []).createdAt).toBe('2026-01-01T00:00:00.000Z');
  });
});
