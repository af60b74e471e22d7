import {describe, expect, it} from 'vitest';
import {chooseKindRouteView, handedOverState, routeQueryState, withoutNullIdentity} from './routeRules.ts';

type Doc = {id: string; serial_number?: string | null; siteAddress?: string | null; from?: string};

const row: Doc = {id: 'r1', serial_number: null, siteAddress: null, from: 'sync'};
const handed: Doc = {id: 'r1', from: 'history'};
const otherHanded: Doc = {id: 'r9', from: 'history'};
const local: Doc = {id: 'r1', from: 'local'};

describe('which view a certificate route shows', () => {
  it.each([
    ['no id: a new form', null, undefined, 'loading', null, null, {kind: 'form', initialReport: null}],
    [
      'the synced row wins, its null serial and address read as missing',
      'r1',
      row,
      'complete',
      handed,
      local,
      {kind: 'form', initialReport: {id: 'r1', from: 'sync'}},
    ],
    ['the handed-over record of this id, before the row', 'r1', undefined, 'loading', handed, local, {kind: 'form', initialReport: handed}],
    ['the local copy with unsynced changes', 'r1', undefined, 'loading', null, local, {kind: 'form', initialReport: local}],
    ['a record handed over for another id does not count', 'r1', undefined, 'loading', otherHanded, null, {kind: 'loading'}],
    ['another id handed over, query complete: not available', 'r1', undefined, 'complete', otherHanded, null, {kind: 'not-found'}],
    ['query failed and nothing else: the load error', 'r1', undefined, 'error', null, null, {kind: 'error'}],
  ] as const)('%s', (_name, reportId, synced, status, handedOver, pendingLocal, expected) => {
    const view = chooseKindRouteView<Doc>({reportId, row: synced, rowStatus: status, handedOver, pendingLocal, fromRow: withoutNullIdentity});
    expect(view).toEqual(expected);
  });

  it('a kind without a row reader keeps the row as it is', () => {
    expect(chooseKindRouteView<Doc>({reportId: 'r1', row, rowStatus: 'complete', handedOver: null, pendingLocal: null})).toEqual({
      kind: 'form',
      initialReport: row,
    });
  });

  it.each([
    ['the history state itself', {initialReportData: {id: 'a'}}, {id: 'a'}],
    ['its inner state', {state: {initialReportData: {id: 'b'}}}, {id: 'b'}],
    ['no record', {state: {}}, null],
    ['a list is no record', {initialReportData: [1]}, null],
    ['nothing', null, null],
    [
      'a state that cannot be read',
      Object.defineProperty({}, 'state', {
        get() {
          throw new Error('denied');
        },
      }),
      null,
    ],
  ])('the handed-over record from %s', (_name, state, expected) => {
    expect(handedOverState(state)).toEqual(expected);
  });

  it.each([
    [{type: 'error'}, false, 'error'],
    [{type: 'unknown'}, false, 'loading'],
    [{type: 'unknown'}, true, 'complete'],
    [{type: 'cached'}, false, 'complete'],
  ])('query status %o (offline %s) reads as %s', (status, offline, expected) => {
    expect(routeQueryState(status, offline)).toBe(expected);
  });
});
