import {describe, expect, it} from 'vitest';
import {withoutUndefined} from './jsonLimits.ts';
import {parseRowCopy, parseRowData, rowSchema} from './rowValidation.ts';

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

  const nest = (levels: number) => {
    let v: unknown = 'leaf';
    for (let i = 0; i < levels; i++) v = {a: v};
    return v;
  };
  it.each([
    ['a NUL in an e-mail', 'client', {id: 'k', email: 'a\u0000@b.test'}, 'email: Text may not contain NUL characters.'],
    ['a NUL deep in a json column', 'eicr_reports', {id: 'r', part2_details: {notes: ['ok', 'x\u0000']}}, 'part2_details: Text may not contain NUL characters.'],
    ['a NUL in a json key', 'eicr_reports', {id: 'r', part2_details: {'k\u0000': 1}}, 'part2_details: Text may not contain NUL characters.'],
    ['a lone surrogate', 'client', {id: 'k', name: 'bad \ud800 text'}, 'name: Text contains an invalid character sequence.'],
    ['a json value nested 3,000 deep', 'eicr_reports', {id: 'r', part2_details: nest(3000)}, 'part2_details: This change is nested too deeply to save (more than 64 levels).'],
  ])('refuses %s with a clear message', (_name, table, data, message) => {
    expect(() => parseRowData(table as never, 'update', data)).toThrow(`Invalid ${table} data at ${message}`);
  });

  it('accepts a json value nested to the limit', () => {
    const data = {id: 'r', part2_details: nest(63)};
    expect(parseRowData('eicr_reports', 'update', data)).toEqual(data);
  });

  it.each([
    ['null in an optional column', 'distribution_boards', 'update', {id: 'b', numWays: null}],
    ['a bare string in an optional json column', 'distribution_boards', 'update', {id: 'b', spdDetails: 'text'}],
    ['null in an optional json column', 'report_observations', 'update', {id: 'o', photos: null}],
    ['a whole row on upsert', 'client', 'upsert', {id: 'k', ownerId: 'u', name: 'Acme'}],
    ['a whole row given in another order than the columns', 'report_circuits', 'insert', {order: 2, description: 'Lights', boardId: 'b', id: 'c'}],
    ['json columns with nested values', 'report_circuit_tests', 'upsert', {id: 't', circuitId: 'c', continuityResults: {r1: '0.5', rings: [1, null, {ok: true}]}}],
  ])('accepts %s, exactly as the row schema makes it', (_name, table, op, data) => {
    const parsed = parseRowCopy(table as never, op as never, data);
    expect(parsed).toEqual(data);
    // Plain rows skip the schema's walk; the result must still be the schema's own, key order included.
    expect(JSON.stringify(parsed)).toBe(JSON.stringify(rowSchema(table as never, op as never).parse(data)));
  });
});

describe('parseRowCopy', () => {
  const outcome = (run: () => unknown) => {
    try {
      const row = run() as Record<string, unknown>;
      return {row, columns: Object.keys(row)};
    } catch (error) {
      return {error: (error as Error).message};
    }
  };
  const nest = (levels: number) => {
    let v: unknown = 'leaf';
    for (let i = 0; i < levels; i++) v = {a: v};
    return v;
  };
  const bare = Object.assign(Object.create(null) as Record<string, unknown>, {id: 'k', ownerId: 'u', name: 'Acme'});
  // Its one pass must give what the JSON round trip and the full validation give, refusals word for word.
  it.each([
    ['a whole row in another order than the columns', 'report_circuits', 'upsert', {order: 2, description: 'Lights', boardId: 'b', id: 'c', opd_ratingA: '32'}],
    ['minus zero', 'distribution_boards', 'update', {id: 'b', numWays: -0}],
    ['undefined members, known and unknown', 'report_circuits', 'update', {id: 'c', description: undefined, colour: undefined, order: 1}],
    ['undefined inside a json value', 'report_circuit_tests', 'update', {id: 't', continuityResults: {r1: '0.5', r2: undefined, list: [1, {x: undefined}]}}],
    ['NaN, which the round trip makes null', 'distribution_boards', 'update', {id: 'b', numWays: NaN}],
    ['a date, which the round trip makes text', 'eicr_reports', 'update', {id: 'r', createdAt: new Date(0)}],
    ['an object without a prototype', 'client', 'upsert', bare],
    ['an own __proto__ key', 'client', 'update', JSON.parse('{"id":"k","__proto__":{"name":"x"}}') as Record<string, unknown>],
    ['an unknown column', 'report_circuits', 'update', {id: 'c', colour: 'red'}],
    ['a missing required column', 'report_circuits', 'insert', {id: 'c', boardId: 'b'}],
    ['a required column given as undefined', 'report_circuits', 'insert', {id: 'c', boardId: 'b', description: undefined}],
    ['null in a required column', 'report_circuits', 'update', {id: 'c', description: null}],
    ['a number in a text column', 'report_circuits', 'update', {id: 'c', description: 5}],
    ['a NUL in text', 'client', 'update', {id: 'k', name: 'a\u0000b'}],
    ['a lone surrogate in the id', 'client', 'update', {id: 'k\ud800'}],
    ['a NUL in a json key', 'eicr_reports', 'update', {id: 'r', part2_details: {'k\u0000': 1}}],
    ['a json value nested to the limit', 'eicr_reports', 'update', {id: 'r', part2_details: nest(63)}],
    ['a json value nested past the limit', 'eicr_reports', 'update', {id: 'r', part2_details: nest(64)}],
    ['a delete with an undefined extra member', 'client', 'delete', {id: 'k', name: undefined}],
    ['a delete with an extra member', 'client', 'delete', {id: 'k', name: 'x'}],
    ['an empty id', 'client', 'delete', {id: ''}],
  ])('%s', (_name, table, op, data) => {
    const before = JSON.stringify(data);
    expect(outcome(() => parseRowCopy(table as never, op as never, data))).toEqual(
      outcome(() => parseRowData(table as never, op as never, withoutUndefined(data))),
    );
    expect(JSON.stringify(data)).toBe(before);
  });

  it('copies json values, so later changes to the row leave the operation as it was', () => {
    const data = {id: 't', circuitId: 'c', continuityResults: {r1: '0.5'}};
    const row = parseRowCopy('report_circuit_tests', 'upsert', data);
    (row.continuityResults as Record<string, unknown>).r1 = '0.9';
    expect(data.continuityResults.r1).toBe('0.5');
  });
});
