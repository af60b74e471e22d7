import type {Condition} from '@rocicorp/zero';
import {describe, expect, it} from 'vitest';
import type {SyncAuthContext} from './authContext.ts';
import {readableChildren, type RowConditions, type RuleQuery} from './permissions.ts';
import type {TableName} from './schema.ts';

// Renders conditions as text, so a test can see which parents a filter still proves.
const text = (c: Condition) => c as unknown as string;
const cond = (s: string) => s as unknown as Condition;
const eb: RowConditions = {
  cmp: (field: string, a: unknown, b?: unknown) => cond(b === undefined ? `${field}=${String(a)}` : `${field}${String(a)}${String(b)}`),
  cmpLit: (l, op, r) => cond(`${String(l)}${op}${String(r)}`),
  and: (...cs) => cond(`and(${cs.map(text).join(',')})`),
  or: (...cs) => cond(`or(${cs.map(text).join(',')})`),
  exists: (rel, cb) => {
    let inner = '';
    const q: RuleQuery = {where: (f) => ((inner = text(f(eb))), q)};
    cb?.(q);
    return cond(`exists(${rel}:${inner})`);
  },
};
const render = (parent: TableName, relationship: string, ctx: SyncAuthContext) => {
  let out = '';
  const q: RuleQuery = {where: (f) => ((out = text(f(eb))), q)};
  readableChildren(parent, relationship, ctx)(q);
  return out;
};
const contractor: SyncAuthContext = {sub: 'u1', name: 'Cal', companyId: 'co', role: 'contractor'};

describe('readableChildren', () => {
  it.each([
    ['eicr_reports', 'boards'],
    ['eic_reports', 'boards'],
    ['eicr_reports', 'observations'],
    ['distribution_boards', 'circuits'],
    ['report_circuits', 'testResults'],
  ] as const)('proves no parent again under %s.%s', (parent, relationship) => {
    expect(render(parent, relationship, contractor)).toBe('or(1=1)');
  });

  it.each([
    ['minor_works_reports', 'remedialLinks', ['eicrReport'], ['minorWorksReport']],
    ['eicr_reports', 'remedialLinks', ['minorWorksReport'], ['eicrReport']],
    // Reached through the observation, which is no parent link: both parents are proven.
    ['report_observations', 'remedialLinks', ['eicrReport', 'minorWorksReport'], []],
  ] as const)('under %s.%s still proves %j', (parent, relationship, proven, skipped) => {
    const rule = render(parent, relationship, contractor);
    for (const via of proven) expect(rule).toContain(`exists(${via}:`);
    for (const via of skipped) expect(rule).not.toContain(`exists(${via}:`);
  });

  it('still admits nothing when signed out or without a role', () => {
    expect(render('eicr_reports', 'boards', {...contractor, sub: ''})).toBe('access-denied=__denied__');
    expect(render('distribution_boards', 'circuits', {...contractor, role: null})).toBe('or(access-denied=__denied__)');
  });

  it('refuses a relationship that does not exist', () => {
    expect(() => render('eicr_reports', 'nope', contractor)).toThrow(/not a one-hop relationship/);
  });
});
