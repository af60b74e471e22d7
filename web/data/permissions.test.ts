import type {Condition} from '@rocicorp/zero';
import {describe, expect, it} from 'vitest';
import type {SyncAuthContext} from './authContext.ts';
import {applyReadPermissions, readableChildren} from './permissions.ts';
import {namedQueries} from './queries.ts';
import {queryBuilder, type TableName} from './schema.ts';

// The filters are read from the ASTs the queries send to the sync server,
// rendered as text so that a test can see what is still tested per row.
interface Ast {
  where?: Condition;
  related?: {subquery: Ast & {alias: string}}[];
}
const astOf = (query: unknown) => (query as {ast: Ast}).ast;
const value = (v: {type: string; name?: string; value?: unknown}) => (v.type === 'column' ? v.name : JSON.stringify(v.value));
function text(c: Condition | undefined): string {
  if (!c) return '';
  switch (c.type) {
    case 'simple':
      return `${value(c.left)}${c.op}${value(c.right)}`;
    case 'and':
    case 'or':
      return `${c.type}(${c.conditions.map(text).join(',')})`;
    case 'correlatedSubquery':
      return `exists(${c.related.subquery.alias}:${text(c.related.subquery.where)})`;
  }
}
const childFilter = (parent: TableName, relationship: string, ctx: SyncAuthContext) => {
  const base = queryBuilder[parent] as unknown as {related(r: string, cb: (q: unknown) => unknown): unknown};
  return text(astOf(base.related(relationship, readableChildren(parent, relationship, ctx))).related![0]!.subquery.where);
};
const contractor: SyncAuthContext = {sub: 'u1', name: 'Cal', companyId: 'co', role: 'contractor'};
const admin: SyncAuthContext = {...contractor, sub: 'u2', role: 'admin'};
const DENIED = '"access-denied"="__denied__"';

describe('readableChildren', () => {
  it.each([
    ['eicr_reports', 'boards'],
    ['eic_reports', 'boards'],
    ['eicr_reports', 'observations'],
    ['distribution_boards', 'circuits'],
    ['report_circuits', 'testResults'],
  ] as const)('adds no filter under %s.%s: the parent is proven and the rule admits any row', (parent, relationship) => {
    expect(childFilter(parent, relationship, contractor)).toBe('');
  });

  it.each([
    ['minor_works_reports', 'remedialLinks', ['eicrReport'], ['minorWorksReport']],
    ['eicr_reports', 'remedialLinks', ['minorWorksReport'], ['eicrReport']],
    // Reached through the observation, which is no parent link: both parents are proven.
    ['report_observations', 'remedialLinks', ['eicrReport', 'minorWorksReport'], []],
  ] as const)('under %s.%s still proves %j', (parent, relationship, proven, skipped) => {
    const rule = childFilter(parent, relationship, contractor);
    for (const via of proven) expect(rule).toContain(`exists(zsubq_${via}:`);
    for (const via of skipped) expect(rule).not.toContain(`exists(zsubq_${via}:`);
  });

  it('still admits nothing when signed out or without a role', () => {
    expect(childFilter('eicr_reports', 'boards', {...contractor, sub: ''})).toBe(DENIED);
    expect(childFilter('distribution_boards', 'circuits', {...contractor, role: null})).toBe(DENIED);
  });

  it('refuses a relationship that does not exist', () => {
    expect(() => readableChildren('eicr_reports', 'nope', contractor)).toThrow(/not a one-hop relationship/);
  });
});

describe('read filters', () => {
  it.each([
    // The non-contractor branch is decided false for a contractor and leaves the filter.
    [contractor, 'and(assigneeId="u1",companyId="co")'],
    // For an admin it is decided true and leaves only the company comparison in its branch.
    [admin, 'or(companyId="co",and(assigneeId="u2",companyId="co"))'],
  ])('test no literal comparison on the rows of a report (%j)', (ctx, expected) => {
    expect(text(astOf(applyReadPermissions('eicr_reports', queryBuilder.eicr_reports, ctx)).where)).toBe(expected);
  });

  it('keep a rule that admits no row as the literal false comparison, never an empty or()', () => {
    // lock_history has no read rule; a member without a role passes no role-based rule.
    expect(text(astOf(applyReadPermissions('lock_history', queryBuilder.lock_history, admin)).where)).toBe(DENIED);
    expect(text(astOf(applyReadPermissions('kanban_columns', queryBuilder.kanban_columns, {...admin, role: null})).where)).toBe(DENIED);
  });

  it('filter the report of eicr_reports_b58538c3 only, for a contractor', () => {
    const ast = astOf(namedQueries.eicr_reports_b58538c3.fn({args: {p0: 'r1'}, ctx: contractor}));
    expect(text(ast.where)).toBe('and(assigneeId="u1",companyId="co",id="r1")');
    const wheres: string[] = [];
    const walk = (node: Ast) => node.related?.forEach(({subquery}) => (wheres.push(`${subquery.alias}:${text(subquery.where)}`), walk(subquery)));
    walk(ast);
    expect(wheres.sort()).toEqual(['boards:', 'circuits:', 'observations:', 'testResults:']);
  });
});
