import type {Condition, SimpleOperator} from '@rocicorp/zero';
import type {SyncAuthContext} from './authContext.ts';
import {queryBuilder, syncSchema, type TableName} from './schema.ts';

// Read and write rules per table, as conditions on a row. They are pure: the
// client applies them to its replica, the server to PostgreSQL inside the
// write's transaction.

/** The part of a ZQL query the rules use; every table's query offers it. */
export interface RuleQuery {
  where(factory: (eb: RowConditions) => Condition): RuleQuery;
}

/** The expression builder as the rules see it, with table-independent typing. */
export interface RowConditions {
  cmp(field: string, op: SimpleOperator, value: string | number | boolean | null): Condition;
  cmp(field: string, value: string | number | boolean | null): Condition;
  cmpLit(left: string | number | boolean | null, op: SimpleOperator, right: string | number | boolean | null): Condition;
  and(...conditions: Condition[]): Condition;
  or(...conditions: Condition[]): Condition;
  exists(relationship: string, cb?: (q: RuleQuery) => RuleQuery, options?: {flip?: boolean}): Condition;
}

export type Rule = (ctx: SyncAuthContext, eb: RowConditions) => Condition;

export interface TablePermission {
  row: {
    select: Rule[];
    insert: Rule[];
    update: {preMutation: Rule[]; postMutation: Rule[]};
    delete: Rule[];
  };
}

/**
 * A comparison no row can meet. An empty or() compiles to invalid SQL on the
 * server, so "nothing" is always written as this literal false.
 */
export function denyAll(eb: RowConditions): Condition {
  return eb.cmpLit('access-denied', '=', '__denied__');
}

const company = (ctx: SyncAuthContext, marker = 'access-denied-no-company'): string => ctx.companyId || marker;
const roleIs = (ctx: SyncAuthContext, eb: RowConditions, ...roles: string[]): Condition =>
  eb.or(...roles.map((r) => eb.cmpLit(ctx.role ?? '', '=', r)));
const roleIsNot = (ctx: SyncAuthContext, eb: RowConditions, role: string): Condition =>
  eb.cmpLit(ctx.role ?? '', '!=', role);

/**
 * Role-based rules admit nothing for a context without a role: a member whose
 * role is unknown reads and writes nothing but their own user row.
 */
const withRole = (rule: Rule): Rule => (ctx, eb) => (ctx.role ? rule(ctx, eb) : denyAll(eb));

const anyRow: Rule = (_ctx, eb) => eb.cmpLit(1, '=', 1);
const sameCompany: Rule = (ctx, eb) => eb.cmp('companyId', company(ctx));
const ownCompanyRow: Rule = (ctx, eb) => eb.cmp('id', company(ctx, 'access-denied-no-company-id'));
const companyAdmin: Rule = (ctx, eb) => eb.and(roleIs(ctx, eb, 'admin'), ownCompanyRow(ctx, eb));
const ownRow: Rule = (ctx, eb) => eb.cmp('id', ctx.sub || 'access-denied');
const ownRowSameRole: Rule = (ctx, eb) => eb.and(ownRow(ctx, eb), eb.cmp('role', ctx.role || 'employee'));
const ownerInCompany: Rule = (ctx, eb) => eb.exists('owner', (q) => q.where((o) => sameCompany(ctx, o)));
const ownedByMe: Rule = (ctx, eb) => eb.cmp('ownerId', ctx.sub || 'access-denied');
const nonContractorInCompany: Rule = (ctx, eb) => eb.and(roleIsNot(ctx, eb, 'contractor'), sameCompany(ctx, eb));
const contractorAssignedRead: Rule = (ctx, eb) =>
  eb.and(eb.cmp('assigneeId', ctx.sub || 'access-denied'), sameCompany(ctx, eb));
const contractorAssignedWrite: Rule = (ctx, eb) =>
  eb.and(roleIs(ctx, eb, 'contractor'), contractorAssignedRead(ctx, eb));
const nonContractorCreator: Rule = (ctx, eb) =>
  eb.and(roleIsNot(ctx, eb, 'contractor'), eb.cmp('creatorId', ctx.sub || 'access-denied'), sameCompany(ctx, eb));
const adminOnly: Rule = (ctx, eb) => eb.and(roleIs(ctx, eb, 'admin'), sameCompany(ctx, eb));
const adminOrQsInCompany: Rule = (ctx, eb) => eb.and(sameCompany(ctx, eb), roleIs(ctx, eb, 'admin', 'qs'));
const managerInCompany: Rule = (ctx, eb) => eb.and(sameCompany(ctx, eb), roleIs(ctx, eb, 'admin', 'qs', 'office_staff'));
const staffInCompany: Rule = (ctx, eb) =>
  eb.and(sameCompany(ctx, eb), roleIs(ctx, eb, 'admin', 'qs', 'employee', 'office_staff'));

// Emergency lighting: a missing role counts as the empty role.
const inCompany: Rule = sameCompany;
const visible: Rule = (ctx, eb) => eb.or(roleIsNot(ctx, eb, 'contractor'), eb.cmp('assigneeId', ctx.sub || 'access-denied'));
const logbookVisible: Rule = (ctx, eb) =>
  eb.or(
    visible(ctx, eb),
    eb.exists('visits', (q) => q.where((v) => v.and(v.cmp('assigneeId', ctx.sub || 'access-denied'), sameCompany(ctx, v)))),
  );
const all = (...rules: Rule[]): Rule => (ctx, eb) => eb.and(...rules.map((r) => r(ctx, eb)));
const notContractor: Rule = (ctx, eb) => roleIsNot(ctx, eb, 'contractor');
const notOfficeStaff: Rule = (ctx, eb) => roleIsNot(ctx, eb, 'office_staff');
const createdByMe: Rule = (ctx, eb) => eb.cmp('creatorId', ctx.sub || 'access-denied');

const logbookSelect = all(inCompany, logbookVisible);
const visitSelect = all(inCompany, visible);
const underLogbookSelect = all(inCompany, (ctx, eb) =>
  eb.exists('logbook', (q) => q.where((l) => logbookSelect(ctx, l))),
);
const underVisitSelect = all(inCompany, (ctx, eb) => eb.exists('visit', (q) => q.where((v) => visitSelect(ctx, v))));

function rules(select: Rule[], insert: Rule[], pre: Rule[], post: Rule[], del: Rule[]): TablePermission {
  return {row: {select, insert, update: {preMutation: pre, postMutation: post}, delete: del}};
}

const roleRules = (select: Rule[], insert: Rule[], pre: Rule[], post: Rule[], del: Rule[]): TablePermission =>
  rules(select.map(withRole), insert.map(withRole), pre.map(withRole), post.map(withRole), del.map(withRole));

const certificate = roleRules(
  [nonContractorInCompany, contractorAssignedRead],
  [nonContractorCreator],
  [nonContractorInCompany, contractorAssignedWrite],
  [anyRow],
  [adminOnly],
);
const reportChild = roleRules([anyRow], [anyRow], [anyRow], [anyRow], [anyRow]);
const serverOnly = (select: Rule[]) => roleRules(select, [], [], [], []);

export const TABLE_PERMISSIONS: Readonly<Record<TableName, TablePermission>> = {
  user: rules([withRole(sameCompany), ownRow], [], [ownRow], [ownRowSameRole], []),
  eicr_reports: certificate,
  eic_reports: certificate,
  minor_works_reports: certificate,
  ev_charger_reports: certificate,
  solar_array_test_reports: certificate,
  danger_notice_reports: certificate,
  pat_testing_reports: certificate,
  fire_alarm_reports: certificate,
  el_test_reports: certificate,
  el_install_reports: certificate,
  ventilation_test_reports: certificate,
  client: roleRules([ownerInCompany], [ownedByMe], [ownerInCompany], [anyRow], [ownerInCompany]),
  company_profile: roleRules([ownCompanyRow], [companyAdmin], [companyAdmin], [anyRow], [companyAdmin]),
  kanban_columns: roleRules([sameCompany], [managerInCompany], [managerInCompany], [anyRow], [managerInCompany]),
  distribution_boards: reportChild,
  report_observations: reportChild,
  report_circuits: reportChild,
  report_circuit_tests: reportChild,
  remedial_links: reportChild,
  testing_equipment: roleRules(
    [sameCompany], [nonContractorInCompany], [nonContractorInCompany], [anyRow], [nonContractorInCompany],
  ),
  tester_equipment_defaults: rules(
    [sameCompany], [staffInCompany], [staffInCompany], [staffInCompany], [staffInCompany],
  ),
  snippets: roleRules([sameCompany], [adminOrQsInCompany], [adminOrQsInCompany], [anyRow], [adminOrQsInCompany]),
  report_templates: roleRules([sameCompany], [managerInCompany], [managerInCompany], [anyRow], [managerInCompany]),
  qs_notifications: roleRules([sameCompany], [sameCompany], [sameCompany], [anyRow], [sameCompany]),
  qs_notification_acks: roleRules([anyRow], [anyRow], [], [], [anyRow]),
  instrument_calibration_notification_acks: roleRules(
    [adminOrQsInCompany], [adminOrQsInCompany], [], [], [adminOrQsInCompany],
  ),
  reinspection_notification_acks: roleRules([adminOrQsInCompany], [adminOrQsInCompany], [], [], [adminOrQsInCompany]),
  report_summaries: serverOnly([nonContractorInCompany, contractorAssignedRead]),
  smart_labels: serverOnly([sameCompany]),
  smart_label_links: serverOnly([anyRow]),
  rage_events: roleRules([anyRow], [anyRow], [anyRow], [anyRow], []),
  lock_history: rules([], [], [], [], []),
  el_logbooks: rules([logbookSelect], [all(logbookSelect, createdByMe, notContractor)], [logbookSelect], [logbookSelect], []),
  el_logbook_reports: rules([visitSelect], [all(visitSelect, createdByMe, notContractor)], [visitSelect], [visitSelect], []),
  el_lighting_assets: rules(
    [underLogbookSelect], [all(underLogbookSelect, createdByMe)],
    [all(underLogbookSelect, notOfficeStaff)], [all(underLogbookSelect, notOfficeStaff)], [],
  ),
  el_lighting_faults: rules(
    [underLogbookSelect], [all(underLogbookSelect, createdByMe)],
    [all(underLogbookSelect, notOfficeStaff)], [all(underLogbookSelect, notOfficeStaff)], [],
  ),
  el_lighting_repairs: rules(
    [underLogbookSelect], [all(underLogbookSelect, createdByMe)],
    [all(underLogbookSelect, notOfficeStaff)], [all(underLogbookSelect, notOfficeStaff)], [],
  ),
  el_lighting_results: rules(
    [underVisitSelect], [all(underVisitSelect, createdByMe)],
    [all(underVisitSelect, notOfficeStaff)], [all(underVisitSelect, notOfficeStaff)], [],
  ),
};

const readable = (table: TableName, ctx: SyncAuthContext) => (q: RuleQuery) => applyReadPermissions(table, q, ctx);

/** A parent row that must itself be readable, and the relationship that reaches it. */
interface ParentLink {
  via: string;
  table: TableName;
}
const parent = (via: string, table: TableName): ParentLink => ({via, table});

/**
 * The parents that scope a table's rows. Every group must hold; a group holds
 * when one of its parents is readable.
 */
const PARENT_LINKS: Partial<Record<TableName, readonly (readonly ParentLink[])[]>> = {
  distribution_boards: [[parent('eicrReport', 'eicr_reports'), parent('eicReport', 'eic_reports')]],
  report_observations: [[parent('eicrReport', 'eicr_reports')]],
  report_circuits: [[parent('board', 'distribution_boards')]],
  report_circuit_tests: [[parent('circuit', 'report_circuits')]],
  remedial_links: [[parent('eicrReport', 'eicr_reports')], [parent('minorWorksReport', 'minor_works_reports')]],
  qs_notification_acks: [[parent('notification', 'qs_notifications')]],
};

/** Conditions on a row's own columns or on a parent that need not be readable. */
const ROW_SCOPES: Partial<Record<TableName, Rule>> = {
  qs_notification_acks: (ctx, eb) => eb.cmp('userId', ctx.sub || 'access-denied'),
  rage_events: (ctx, eb) => eb.cmp('companyId', company(ctx, '__denied__')),
  smart_label_links: (ctx, eb) => eb.exists('label', (q) => q.where((l) => sameCompany(ctx, l))),
};

/**
 * The condition under which the member may read a row of the table.
 * `readableVia` names a relationship of the row known to reach a readable row
 * (see readableChildren); the parent group it belongs to is then already met.
 */
export function readCondition(table: TableName, ctx: SyncAuthContext, eb: RowConditions, readableVia?: string): Condition {
  const select = TABLE_PERMISSIONS[table].row.select;
  if (!ctx.sub || select.length === 0) return denyAll(eb);
  const own = eb.or(...select.map((r) => r(ctx, eb)));
  const scope = ROW_SCOPES[table];
  const parents = (PARENT_LINKS[table] ?? [])
    .filter((group) => !group.some((link) => link.via === readableVia))
    .map((group) => {
      const tests = group.map((link) => eb.exists(link.via, readable(link.table, ctx)));
      return tests.length === 1 ? tests[0]! : eb.or(...tests);
    });
  const further = scope ? [scope(ctx, eb), ...parents] : parents;
  if (further.length === 0) return own;
  return eb.and(own, further.length === 1 ? further[0]! : eb.and(...further));
}

/** A rule list as one condition; the empty list is the literal false. */
export function ruleListCondition(list: readonly Rule[], ctx: SyncAuthContext, eb: RowConditions): Condition {
  return list.length === 0 ? denyAll(eb) : eb.or(...list.map((r) => r(ctx, eb)));
}

/** Zero's and() of nothing: holds for every row. and/or drop it, or the term it decides. */
const holdsAlways = (c: Condition) => c.type === 'and' && c.conditions.length === 0;
/** Zero's or() of nothing: holds for no row. */
const holdsNever = (c: Condition) => c.type === 'or' && c.conditions.length === 0;

/**
 * The builder the read rules are given. A comparison of two literals (the
 * member's role against a role name, the rule that admits any row) is decided
 * here instead of being tested on every row; Zero's and/or then drop the terms
 * it decides. Only equality of two values of one type is decided, where every
 * engine that evaluates the condition agrees with JavaScript.
 */
function decidingLiterals(eb: RowConditions): RowConditions {
  return {
    cmp: eb.cmp.bind(eb) as RowConditions['cmp'],
    cmpLit(left, op, right) {
      const decidable = (op === '=' || op === '!=') && left !== null && right !== null && typeof left === typeof right;
      if (!decidable) return eb.cmpLit(left, op, right);
      return (left === right) === (op === '=') ? eb.and() : eb.or();
    },
    and: (...conditions) => eb.and(...conditions),
    or: (...conditions) => eb.or(...conditions),
    exists: (relationship, cb, options) => eb.exists(relationship, cb, options),
  };
}

/**
 * `query` narrowed to the rows `condition` admits. A condition that admits
 * every row adds no filter at all (the related branches of a report would
 * otherwise test "1 = 1" on each of their rows); one that admits no row stays
 * the literal false comparison, because an empty or() does not compile to SQL
 * on the server.
 */
function narrowed<Q>(query: Q, condition: (eb: RowConditions) => Condition): Q {
  let everyRow = false;
  const filtered = (query as unknown as RuleQuery).where((eb) => {
    const decided = condition(decidingLiterals(eb));
    everyRow = holdsAlways(decided);
    return holdsNever(decided) ? denyAll(eb) : decided;
  });
  // Queries are immutable values: the unfiltered one is still the caller's.
  return (everyRow ? query : filtered) as unknown as Q;
}

export function applyReadPermissions<Q>(table: TableName, query: Q, ctx: SyncAuthContext): Q {
  return narrowed(query, (eb) => readCondition(table, ctx, eb));
}

/** The starting point of every named query: the table's rows the member may read. */
export function readableRows<T extends TableName>(table: T, ctx: SyncAuthContext): (typeof queryBuilder)[T] {
  return applyReadPermissions(table, queryBuilder[table], ctx);
}

/**
 * The rows of `table` the member may read whose chain of parents (one-hop
 * relationships `chain`, child to parent) ends in a row that meets `last`.
 * Each hop is walked with the parent driving the join, so the rows are reached
 * from the parents that meet `last` downwards over the indexed parent columns,
 * instead of every row of the table climbing its chain. A parent group made
 * of the hop alone is proven inside the hop: the one parent row must both be
 * readable and lead on, which is what the read rules and the chain test admit
 * together. A group with other parents besides stays as the read rules have
 * it, since another of its parents may be the readable one.
 */
export function readableThroughChain(table: TableName, chain: readonly string[], ctx: SyncAuthContext, last: Rule) {
  const level = (t: TableName, i: number, prove: boolean, eb: RowConditions): Condition => {
    if (i === chain.length) return prove ? eb.and(readCondition(t, ctx, eb), last(ctx, eb)) : last(ctx, eb);
    const via = chain[i]!;
    const hops = RELATIONSHIPS[t]?.[via];
    if (!hops || hops.length !== 1) throw new Error(`[Permissions] ${t}.${via} is not a one-hop relationship`);
    const sole = (PARENT_LINKS[t] ?? []).some((group) => group.length === 1 && group[0]!.via === via);
    const onward = eb.exists(via, (q) => narrowed(q, (p) => level(hops[0]!.destSchema as TableName, i + 1, prove && sole, p)), {flip: true});
    return prove ? eb.and(readCondition(t, ctx, eb, sole ? via : undefined), onward) : onward;
  };
  return <Q>(query: Q): Q => narrowed(query, (eb) => level(table, 0, true, eb));
}

interface RelationshipHop {
  sourceField: readonly string[];
  destField: readonly string[];
  destSchema: string;
}
const RELATIONSHIPS = syncSchema.relationships as unknown as Readonly<Record<string, Readonly<Record<string, readonly RelationshipHop[]>>>>;
const sameFields = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((f, i) => f === b[i]);

/**
 * The child table of a one-hop relationship, and the child's parent link that
 * leads back over the same columns to the same parent row, if there is one.
 */
function childLink(parentTable: TableName, relationship: string): {child: TableName; via: string | undefined} {
  const hops = RELATIONSHIPS[parentTable]?.[relationship];
  if (!hops || hops.length !== 1) throw new Error(`[Permissions] ${parentTable}.${relationship} is not a one-hop relationship`);
  const hop = hops[0]!;
  const child = hop.destSchema as TableName;
  const back = RELATIONSHIPS[child] ?? {};
  const via = (PARENT_LINKS[child] ?? [])
    .flat()
    .find((link) => {
      const inverse = back[link.via];
      return (
        link.table === parentTable &&
        inverse?.length === 1 &&
        inverse[0]!.destSchema === parentTable &&
        sameFields(inverse[0]!.sourceField, hop.destField) &&
        sameFields(inverse[0]!.destField, hop.sourceField)
      );
    })?.via;
  return {child, via};
}

/**
 * The read filter for the related branch `relationship` of rows of
 * `parentTable` that are themselves filtered by the read rules. Every child in
 * that branch reaches its readable parent back through the inverse
 * relationship, so that parent group holds by construction and is not proven
 * again for each child; the branch holds exactly the rows the full read rules
 * admit, without re-walking the chain of parents up to the report.
 */
export function readableChildren(parentTable: TableName, relationship: string, ctx: SyncAuthContext) {
  const {child, via} = childLink(parentTable, relationship);
  return <Q>(query: Q): Q => narrowed(query, (eb) => readCondition(child, ctx, eb, via));
}
