import {describe, expect, it} from 'vitest';
import {buildServerDocument, chooseLoaderView, historyCopyFor, nextFormKey, NEW_REPORT_KEY, parseStep, type LoaderInputs} from './loaderRules.ts';

const row = {id: 'r1', siteAddress: '1 High St', part11a_db_details: {old: true}, circuits: [{id: 'x'}], circuit_tests: []};
const done = <T>(value: T) => ({value, complete: true});
const pending = {value: undefined, complete: false};

function inputs(over: Partial<LoaderInputs> = {}): LoaderInputs {
  return {
    reportId: 'r1',
    historyCopy: null,
    pendingLocal: null,
    offlineLocal: null,
    row: done(row),
    observations: done([]),
    boards: done([]),
    online: true,
    delayed: false,
    ...over,
  };
}

describe('the copy the editor opens', () => {
  it.each<[string, Partial<LoaderInputs>, string, string | null]>([
    ['the server document once all three queries are complete', {}, 'form', 'server'],
    ['the history copy while the queries are incomplete', {historyCopy: {id: 'r1', from: 'history'}, row: pending}, 'form', 'history'],
    ['not the history copy once the server copy is complete', {historyCopy: {id: 'r1', from: 'history'}}, 'form', 'server'],
    ['the unsynced local copy even when the server copy has arrived', {pendingLocal: {id: 'r1', from: 'pending'}}, 'form', 'pending'],
    [
      'the unsynced local copy before the offline copy',
      {pendingLocal: {id: 'r1', from: 'pending'}, offlineLocal: {id: 'r1', from: 'offline'}},
      'form',
      'pending',
    ],
    ['the offline copy while the server copy is incomplete', {offlineLocal: {id: 'r1', from: 'offline'}, row: pending, online: false}, 'form', 'offline'],
    ["offline, the replica's complete copy before an acknowledged local copy", {offlineLocal: {id: 'r1', from: 'offline'}, online: false}, 'form', 'server'],
    ['offline, never opened on this device', {row: pending, online: false}, 'offline-unavailable', null],
    ['online, still loading', {row: pending}, 'skeleton', null],
    ['online, the row is there but its children are not', {observations: pending}, 'skeleton', null],
    ['online, no such row', {row: done(null)}, 'not-found', null],
    ['offline, no such row in the replica', {row: done(null), online: false}, 'offline-unavailable', null],
    ['a late load online with nothing to show', {row: pending, delayed: true}, 'delayed', null],
    ['a late load offline with nothing to show', {row: pending, delayed: true, online: false}, 'offline-unavailable', null],
  ])('%s', (_name, over, kind, from) => {
    const view = chooseLoaderView(inputs(over));
    expect(view.kind).toBe(kind);
    if (view.kind === 'form') expect(view.initialReport.from ?? 'server').toBe(from);
  });

  it('mounts a new report without any copy', () => {
    expect(chooseLoaderView(inputs({reportId: null, pendingLocal: {id: 'r1'}}))).toEqual({kind: 'new'});
  });

  it('counts a local copy as hydrated and says so when offline', () => {
    const view = chooseLoaderView(inputs({offlineLocal: {id: 'r1'}, row: pending, observations: pending, boards: pending, online: false}));
    expect(view).toMatchObject({kind: 'form', hydration: {shellReady: true, observationsReady: true, boardsReady: true, isOffline: true}});
    const server = chooseLoaderView(inputs({historyCopy: {id: 'r1'}, boards: pending}));
    expect(server).toMatchObject({kind: 'form', hydration: {shellReady: true, boardsReady: true, isOffline: false}});
  });
});

describe('the server document', () => {
  it('nests observations and boards with their tests, and drops the older record-level shapes', () => {
    const doc = buildServerDocument(row, [{id: 'o1', code: 'C2'}], [
      {id: 'b2', order: 2, circuits: []},
      {
        id: 'b1',
        order: 1,
        circuits: [
          {id: 'c1', order: 1, testResults: {id: 'c1', r1: 0.5}},
          {id: 'c2', order: 2, testResults: null},
        ],
      },
    ] as never);
    expect(doc).not.toHaveProperty('part11a_db_details');
    expect(doc).not.toHaveProperty('circuits');
    expect(doc).not.toHaveProperty('circuit_tests');
    expect(doc.observations).toEqual([{id: 'o1', code: 'C2'}]);
    const boards = doc.boards as Array<{id: string; circuits: Array<{id: string}>; circuit_tests: Array<{id: string}>}>;
    expect(boards.map((b) => b.id)).toEqual(['b1', 'b2']);
    expect(boards[0]!.circuits.map((c) => c.id)).toEqual(['c1', 'c2']);
    expect(boards[0]!.circuits[0]).not.toHaveProperty('testResults');
    expect(boards[0]!.circuit_tests).toEqual([{id: 'c1', r1: 0.5}]);
  });
});

describe('the server document across renders', () => {
  const initialOf = (over: Partial<LoaderInputs>) => (chooseLoaderView(inputs(over)) as {initialReport?: unknown}).initialReport;

  it('is the same document while the query results are the same, and a new one when any changes', () => {
    const observations = done([{id: 'o1'}]);
    const boards = done([{id: 'b1', order: 1, circuits: []}] as never[]);
    const first = initialOf({observations, boards});
    expect(initialOf({observations, boards})).toBe(first);
    // A render with an unsynced local copy between leaves the server document as it was.
    expect(initialOf({observations, boards, pendingLocal: {id: 'r1'}})).toEqual({id: 'r1'});
    expect(initialOf({observations, boards})).toBe(first);
    const changed = initialOf({observations: done([{id: 'o1'}, {id: 'o2'}]), boards});
    expect(changed).not.toBe(first);
    expect((changed as {observations: unknown[]}).observations).toHaveLength(2);
    expect(initialOf({observations, boards, row: done({...row, siteAddress: '2 High St'})})).toMatchObject({siteAddress: '2 High St'});
  });
});

describe('history copy and form key', () => {
  it.each([
    ['the state itself', {initialReportData: {id: 'r1'}}, 'r1'],
    ['its state member', {state: {initialReportData: {id: 'r1'}}}, 'r1'],
    ['another report', {initialReportData: {id: 'r2'}}, null],
    ['no state', null, null],
  ])('reads the hand-over from %s', (_name, state, want) => {
    expect(historyCopyFor(state, 'r1')?.id ?? null).toBe(want);
  });

  it('keeps the new report key across the first-save hand-over, and remounts on any other id change', () => {
    const fresh = {key: nextFormKey(null, null, null), reportId: null};
    expect(fresh.key).toBe(NEW_REPORT_KEY);
    expect(nextFormKey(fresh, 'r1', 'r1')).toBe(NEW_REPORT_KEY);
    expect(nextFormKey({key: NEW_REPORT_KEY, reportId: 'r1'}, 'r1', null)).toBe(NEW_REPORT_KEY);
    expect(nextFormKey(fresh, 'r1', null)).toBe('r1');
    expect(nextFormKey({key: 'r1', reportId: 'r1'}, 'r2', 'r2')).toBe('r2');
    expect(nextFormKey({key: NEW_REPORT_KEY, reportId: 'r1'}, 'r2', 'r2')).toBe('r2');
  });

  it.each([
    [undefined, 1],
    ['3', 3],
    ['5', 5],
    ['0', 1],
    ['9', 1],
    ['x', 1],
  ])('step segment %s opens step %i', (segment, want) => {
    expect(parseStep(segment)).toBe(want);
  });
});
