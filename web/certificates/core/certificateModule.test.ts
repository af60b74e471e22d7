import {describe, expect, it} from 'vitest';
import {adoptServerCopy, clientDetailsFill, planReportUpdate, resolveRouteRecord} from './certificateModule.ts';
import {createReportRecord} from './newReportRecord.ts';

// A second certificate type for the shared module pattern: Minor Works.
const createMinorWorksReport = () => ({...createReportRecord({id: 'u', companyId: 'co'}, {revision: 'AM4'}), part2_details: {}});

describe('route record', () => {
  const row = {id: 'r1', v: 'sync'};
  it.each([
    ['"new"', {id: 'new', synced: null, status: 'loading'}, 'new'],
    ['the synced row first', {id: 'r1', synced: row, status: 'complete', fromHistory: {id: 'r1', v: 'h'}}, 'record:sync'],
    ['the navigation record of this id', {id: 'r1', synced: null, status: 'loading', fromHistory: {id: 'r1'}}, 'record:history'],
    ['not a navigation record of another id', {id: 'r1', synced: null, status: 'complete', fromHistory: {id: 'r2'}}, 'not-found'],
    ['the unsynced local copy', {id: 'r1', synced: null, status: 'error', pendingLocal: {id: 'r1'}}, 'record:local'],
    ['a failed query', {id: 'r1', synced: null, status: 'error'}, 'error'],
    ['a query still loading', {id: 'r1', synced: null, status: 'loading'}, 'loading'],
  ] as const)('%s', (_name, sources, want) => {
    const result = resolveRouteRecord(sources as never);
    expect(result.kind === 'record' ? `record:${result.source}` : result.kind).toBe(want);
  });
});

describe('provider updates', () => {
  const locked = {...createMinorWorksReport(), id: 'r1', lockReferenceNumber: 'L1', status: 'a'};
  it.each([
    ['office staff moving job fields', 'office_staff', {status: 'b', kanbanOrder: 2}, true],
    ['admin moving job fields', 'admin', {status: 'b'}, true],
    ['one key more', 'qs', {status: 'b', 'part2_details.x': 1}, false],
    ['an employee', 'employee', {status: 'b'}, false],
  ])('on a locked record: %s', (_name, role, changes, applies) => {
    const planned = planReportUpdate(locked, changes, role, createMinorWorksReport);
    expect(planned !== null).toBe(applies);
    expect(locked.status).toBe('a');
  });

  it('sets paths on a copy, marks top-level keys dirty and creates the record when none exists', () => {
    const planned = planReportUpdate(null, {'part1_details.clientDetails.name': 'Acme', clientId: 'c1'}, 'employee', createMinorWorksReport)!;
    expect(planned.next).toMatchObject({id: '', clientId: 'c1', part1_details: {clientDetails: {name: 'Acme'}}});
    expect(planned.dirtyKeys).toEqual(['part1_details', 'clientId']);
  });
});

describe('server copies', () => {
  const idle = {isDirty: false, isFlushing: false, isLocked: false, hasPendingWrites: false};
  const current = {id: 'r1', status: 'mine', part2_details: {a: 1}};
  const server = {id: 'r1', status: 'theirs', part2_details: {a: 2}};

  it.each([
    ['an unsafe connection', false, idle],
    ['unsaved local changes', true, {...idle, isDirty: true}],
    ['a mutation lock', true, {...idle, isLocked: true}],
    ['writes still pending', true, {...idle, hasPendingWrites: true}],
  ])('keeps the form with %s', (_name, safe, status) => expect(adoptServerCopy(current, server, new Set(), safe, status)).toBeNull());

  it('ignores an equal copy and carries dirty keys over', () => {
    expect(adoptServerCopy(current, {...current}, new Set(), true, idle)).toBeNull();
    expect(adoptServerCopy(current, server, new Set(['status']), true, idle)).toEqual({id: 'r1', status: 'mine', part2_details: {a: 2}});
  });
});

describe('client details fill', () => {
  const clients = [{id: 'c1', name: 'Acme', phone: '0118', address: null}];
  it.each([
    [
      'a record with an empty block',
      {clientId: 'c1', part1_details: {clientDetails: {name: ''}}},
      {name: 'Acme', address: '', postcode: '', telNo: '0118', contractorRefNo: ''},
    ],
    ['a client not in the list', {clientId: 'c2', part1_details: {}}, null],
    ['a block already filled', {clientId: 'c1', part1_details: {clientDetails: {name: 'Other'}}}, null],
    ['a locked record', {clientId: 'c1', lockReferenceNumber: 'L', part1_details: {}}, null],
  ])('%s', (_name, report, block) => {
    const patch = clientDetailsFill(report, clients);
    expect(patch === null ? null : patch['part1_details.clientDetails']).toEqual(block);
  });
});
