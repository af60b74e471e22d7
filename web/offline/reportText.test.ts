import {afterEach, describe, expect, it, vi} from 'vitest';
import {prepareReportText, reportText} from './reportText.ts';

const report = () => ({
  id: 'r1',
  part3_details: {generalCondition: 'Fair', extent: null, notes: 'line\n"quoted" £ é'},
  boards: [
    {id: 'b1', order: 1, circuits: [{id: 'c1', zs: 0.8, rcd: undefined}], tags: [1, undefined, () => 1, NaN, -0]},
    {id: 'b2', order: 2, circuits: []},
  ],
  observations: [],
  skipped: undefined,
  when: new Date(Date.UTC(2026, 11, 20)),
  nested: {deep: {deeper: {value: [1, 2, {three: 3}]}}},
  withJson: {toJSON: () => ({replaced: true})},
  bare: Object.assign(Object.create(null) as object, {a: 1}),
});

afterEach(() => vi.restoreAllMocks());

describe('reportText', () => {
  it('gives what JSON.stringify gives, for every kind of value a report part can hold', () => {
    const cases: unknown[] = [report(), [], {}, [undefined, null], {a: undefined}, {10: 'x', 2: 'y', b: 'z'}, [[[]]], {toJSON: () => 'text'}];
    for (const value of cases) expect(reportText(value as object)).toBe(JSON.stringify(value));
  });

  it('makes again only the parts an edit replaced, and shows every edit', () => {
    const before = report();
    reportText(before);
    const edited = {...before, part3_details: {...before.part3_details, generalCondition: 'Poor'}};
    const stringify = vi.spyOn(JSON, 'stringify');
    expect(reportText(edited)).toBe(JSON.stringify(edited));
    // The untouched boards were not made again.
    const made = stringify.mock.calls.slice(0, -1).map(([value]) => value);
    expect(made).not.toContain(before.boards[0]);
    expect(made).toContain('Poor');

    const circuitEdited = {...edited, boards: [{...edited.boards[0]!, circuits: [{id: 'c1', zs: 0.9}]}, edited.boards[1]!]};
    expect(reportText(circuitEdited)).toBe(JSON.stringify(circuitEdited));
    expect(reportText(circuitEdited)).toContain('"zs":0.9');
  });

  it('makes a report taken from the server ready while the page is idle, for the first key typed on it', async () => {
    const server = report();
    prepareReportText(server);
    await new Promise((resolve) => setTimeout(resolve, 10));
    const stringify = vi.spyOn(JSON, 'stringify');
    const typed = {...server, part3_details: {...server.part3_details, generalCondition: 'Good'}};
    const text = reportText(typed);
    expect(stringify.mock.calls.map(([value]) => value)).not.toContain(server.boards[0]);
    expect(text).toBe(JSON.stringify(typed));
  });
});
