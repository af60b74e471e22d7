import {describe, expect, it} from 'vitest';
import {clientSuggestionDetail, linkedReportCounts, quickClientSuggestions, searchClients} from './clients.ts';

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

describe('quickClientSuggestions', () => {
  const book = [...clients, {id: 'd', name: 'Leeds Estates'}, {id: 'e', name: 'Alpha Leeds'}, {id: 'f', name: 'Leeds'}];
  it.each([
    ['l', []], // one character is too few
    [' l ', []],
    ['leeds', ['f', 'e', 'c', 'd']], // exact, then by score; Council and Estates tie and go by name; Acme's address is fifth
    ['acme', ['a']],
    ['Hgih', []],
  ])('%j suggests %j', (typed, ids) => {
    expect(quickClientSuggestions(book, typed).map((c) => c.id)).toEqual(ids);
  });
});

describe('clientSuggestionDetail', () => {
  it.each([
    [{id: 'x', name: 'X', email: 'x@y.test', phone: '01', contactPerson: 'Jo', address: '1 Road'}, 'x@y.test • 01'],
    [{id: 'x', name: 'X', contractorRefNo: 'R-1', address: '1 Road'}, 'R-1 • 1 Road'],
    [{id: 'x', name: 'X', email: ' ', address: '1 Road'}, '1 Road'],
    [{id: 'x', name: 'X'}, 'Client record'],
  ])('%j reads %j', (client, line) => expect(clientSuggestionDetail(client)).toBe(line));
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
