import {describe, expect, it} from 'vitest';
import {parseRowData} from './rowValidation.ts';

describe('parseRowData', () => {
  it.each([
    ['an infinite number', 'distribution_boards', 'update', {id: 'b', numWays: Infinity}],
    ['a numeric string in a number column', 'distribution_boards', 'update', {id: 'b', numWays: '6'}],
    ['null in a required column', 'report_circuits', 'update', {id: 'c', description: null}],
    ['an unknown column', 'report_circuits', 'update', {id: 'c', colour: 'red'}],
    ['an empty id', 'client', 'delete', {id: ''}],
    ['a missing required column on insert', 'client', 'insert', {id: 'k', ownerId: 'u'}],
    ['more than the id on delete', 'client', 'delete', {id: 'k', name: 'x'}],
  ])('refuses %s', (_name, table, op, data) => {
    expect(() => parseRowData(table as never, op as never, data)).toThrow(/^Invalid /);
  });

  it.each([
    ['null in an optional column', 'distribution_boards', 'update', {id: 'b', numWays: null}],
    ['a bare string in an optional json column', 'distribution_boards', 'update', {id: 'b', spdDetails: 'text'}],
    ['null in an optional json column', 'report_observations', 'update', {id: 'o', photos: null}],
    ['a whole row on upsert', 'client', 'upsert', {id: 'k', ownerId: 'u', name: 'Acme'}],
  ])('accepts %s', (_name, table, op, data) => {
    expect(parseRowData(table as never, op as never, data)).toEqual(data);
  });
});
