import {describe, expect, it} from 'vitest';
import {linkedReportCounts, searchClients} from './clients.ts';

const clients = [
  {id: 'a', name: 'Acme Lettings', address: '12 High Street, Leeds', postcode: 'LS1 1AA', email: 'office@acme.test'},
  {id: 'b', name: 'Brook Homes', address: '3 Mill Lane, York', contractorRefNo: 'CRN-2024-001'},
  {id: 'c', name: 'Leeds Council', phone: '0113 222 3333'},
];

describe('searchClients', () => {
  it.each([
    ['', ['a', 'b', 'c']],
    ['   ', ['a', 'b', 'c']],
    ['leeds high', ['a']],
    ['Street 12', ['a']],
    ['leeds', ['c', 'a']],
    ['CRN-2024', ['b']],
    ['0113 222', ['c']],
    ['Hgih', []],
  ])('%j finds %j', (query, ids) => {
    expect(searchClients(clients, query).map((c) => c.id)).toEqual(ids);
  });
});

describe('linkedReportCounts', () => {
  it('counts reports of every type by client', () => {
    const counts = linkedReportCounts([
      {clientId: 'a'}, // EICR
      {clientId: 'a'}, // EICR
      {clientId: 'a'}, // minor works
      {clientId: 'b'}, // PAT
      {clientId: null},
    ]);
    expect(Object.fromEntries(counts)).toEqual({a: 3, b: 1});
  });
});
