import {describe, expect, it} from 'vitest';
import type {OfflineMutation} from '../../offline/journal.ts';
import {
  applyColumnOrders,
  arePlannerPatchesConfirmed,
  mergePlannerPatches,
  parseLocalDateKey,
  planCardMove,
  planColumnReorder,
  planDetailsUpdate,
  readQueuedColumnOrders,
  readQueuedPlannerFields,
  toLocalDateKey,
  type PlannerRow,
} from './moves.ts';

const NOW = '2026-03-01T10:00:00.000Z';
const card = (id: string, status: string | null, kanbanOrder?: number | null, extra: Partial<PlannerRow> = {}): PlannerRow => ({
  id,
  reportType: 'EICR',
  status,
  ...(kanbanOrder === undefined ? {} : {kanbanOrder}),
  ...extra,
});

describe('planCardMove', () => {
  const board = [card('a', 'c1', 10000), card('b', 'c1', 20000), card('x', null), card('y', 'c2', 10000, {columnPlacedAt: '2026-01-01T00:00:00Z'})];

  it.each([
    ['into an empty column', 'x', 'c3', null, {x: {kanbanOrder: 10000, status: 'c3', columnPlacedAt: NOW, isArchived: false}}],
    ['first, before order 10000', 'x', 'c1', 'a', {x: {kanbanOrder: 0, status: 'c1', columnPlacedAt: NOW, isArchived: false}}],
    ['between 10000 and 20000', 'x', 'c1', 'b', {x: {kanbanOrder: 15000, status: 'c1', columnPlacedAt: NOW, isArchived: false}}],
    ['at the end', 'y', 'c1', null, {y: {kanbanOrder: 30000, status: 'c1', columnPlacedAt: NOW, isArchived: false}}],
    ['within its column, keeping columnPlacedAt', 'b', 'c1', 'a', {b: {kanbanOrder: 0}}],
  ])('%s', (_name, id, column, before, patches) => {
    const plan = planCardMove(board, id, column, before, NOW)!;
    expect(plan.patches).toEqual(patches);
    const [op] = plan.operations;
    expect(plan.operations).toHaveLength(1);
    expect(op!.table).toBe('eicr_reports');
    expect(op!.data).toEqual({id, ...(patches as Record<string, object>)[id]});
    // The base holds each changed field as it was, null where it was absent.
    const before_ = board.find((c) => c.id === id)! as unknown as Record<string, unknown>;
    expect(op!.base).toEqual(
      Object.fromEntries([
        ['id', id],
        ...Object.keys(op!.data)
          .filter((k) => k !== 'id')
          .map((k) => [k, before_[k] ?? null]),
      ]),
    );
  });

  it('places a card first again below the one placed first before', () => {
    const once = planCardMove(board, 'x', 'c1', 'a', NOW)!;
    const after = board.map((c) => (once.patches[c.id] ? {...c, ...once.patches[c.id]} : c));
    expect(planCardMove(after, 'y', 'c1', 'x', NOW)!.patches.y!.kanbanOrder).toBe(-10000);
  });

  it.each([
    ['its own place (before the next card)', 'a', 'c1', 'b'],
    ['its own place (end of column)', 'b', 'c1', null],
    ['before itself', 'a', 'c1', 'a'],
    ['a before-card outside the column', 'x', 'c1', 'y'],
    ['an unknown card', 'nope', 'c1', null],
  ])('writes nothing for %s', (_name, id, column, before) => {
    expect(planCardMove(board, id, column, before, NOW)).toBeNull();
  });

  it('ignores archived cards of the target column, also as a before-card', () => {
    const cards = [card('a', 'c1', 10000), card('z', 'c1', 15000, {isArchived: true}), card('x', null)];
    expect(planCardMove(cards, 'x', 'c1', null, NOW)!.patches.x!.kanbanOrder).toBe(20000);
    expect(planCardMove(cards, 'x', 'c1', 'z', NOW)).toBeNull();
  });

  const moved = {status: 'c1', columnPlacedAt: NOW, isArchived: false};
  it.each([
    [
      'a shared order',
      [card('a', 'c1', 10000), card('b', 'c1', 10000, {reportType: 'MW'}), card('c', 'c1', 30000, {reportType: 'PAT'})],
      {b: {kanbanOrder: 20000}, x: {kanbanOrder: 30000, ...moved}, c: {kanbanOrder: 40000}},
    ],
    [
      'a missing order',
      [card('a', 'c1', 20000), card('b', 'c1', null, {reportType: 'MW'}), card('c', 'c1', 30000, {reportType: 'PAT'})],
      {b: {kanbanOrder: 10000}, x: {kanbanOrder: 30000, ...moved}, c: {kanbanOrder: 40000}},
    ],
  ])('renumbers the column around %s, writing only changed cards across tables', (_name, column, patches) => {
    const cards = [...column, card('x', null, undefined, {reportType: 'FA'})];
    const plan = planCardMove(cards, 'x', 'c1', 'c', NOW)!;
    expect(plan.patches).toEqual(patches);
    const tables = {a: 'eicr_reports', b: 'minor_works_reports', c: 'pat_testing_reports', x: 'fire_alarm_reports'};
    expect(plan.operations.map((o) => [o.data.id, o.table])).toEqual(Object.keys(patches).map((id) => [id, tables[id as 'a']]));
  });

  it('renumbers when halving no longer gives an order strictly between the neighbours', () => {
    const cards = [card('a', 'c1', 1), card('b', 'c1', 1 + Number.EPSILON), card('x', null)];
    const plan = planCardMove(cards, 'x', 'c1', 'b', NOW)!;
    expect(plan.patches).toEqual({
      a: {kanbanOrder: 10000},
      x: {kanbanOrder: 20000, status: 'c1', columnPlacedAt: NOW, isArchived: false},
      b: {kanbanOrder: 30000},
    });
  });
});

describe('planDetailsUpdate', () => {
  const cards = [card('a', 'c1', 1, {assigneeId: 'u1', scheduledDate: '2026-03-05', reportType: 'EIC'})];
  it.each([
    ['the same assignee', {assigneeId: 'u1'}, null],
    ['nothing given', {}, null],
    ['a new assignee', {assigneeId: 'u2'}, {assigneeId: 'u2'}],
    ['a cleared date', {scheduledDate: null}, {scheduledDate: null}],
  ])('%s', (_name, fields, patch) => {
    const plan = planDetailsUpdate(cards, 'a', fields);
    if (patch === null) return expect(plan).toBeNull();
    const key = Object.keys(patch)[0] as 'assigneeId';
    expect(plan!.operations).toEqual([{table: 'eic_reports', operation: 'update', data: {id: 'a', ...patch}, base: {id: 'a', [key]: cards[0]![key]}}]);
    expect(plan!.patches).toEqual({a: patch});
  });
  it('is null for an unknown card', () => expect(planDetailsUpdate(cards, 'z', {assigneeId: 'u2'})).toBeNull());
});

describe('planColumnReorder', () => {
  const columns = [
    {id: 'A', order: 1},
    {id: 'B', order: 2},
    {id: 'C', order: 3},
  ];
  it.each([
    ['C before A', 'C', 'A', {C: 0, A: 1, B: 2}, ['C', 'A', 'B']],
    ['A to the end', 'A', null, {B: 0, C: 1, A: 2}, ['B', 'C', 'A']],
  ])('%s', (_name, id, before, orders, changed) => {
    const plan = planColumnReorder(columns, id, before)!;
    expect(plan.orders).toEqual(orders);
    expect(plan.operations.map((o) => o.data)).toEqual(
      changed.map((c) => ({id: c, order: orders[c as 'A']})).filter((d) => columns.find((c) => c.id === d.id)!.order !== d.order),
    );
    expect(plan.operations.every((o) => o.base === undefined && o.table === 'kanban_columns')).toBe(true);
  });
  it.each([
    ['its own place', 'C', null],
    ['before itself', 'B', 'B'],
    ['an unknown before-column', 'A', 'Q'],
    ['an unknown column', 'Q', null],
  ])('gives null for %s', (_name, id, before) => expect(planColumnReorder(columns, id, before)).toBeNull());
});

const entry = (table: string, data: Record<string, unknown>, extra: Partial<OfflineMutation> = {}): OfflineMutation =>
  ({
    table,
    operation: 'update',
    data,
    base: null,
    id: String(Math.random()),
    batchId: 'b',
    owner: {userId: 'u', companyId: 'co'},
    timestamp: 0,
    dependencyKeys: [],
    ...extra,
  }) as OfflineMutation;

describe('journal readers', () => {
  it('reads queued planner fields, skipping deletes, other tables and writes needing review', () => {
    const entries = [
      entry('eicr_reports', {id: 'r1', status: 'c1', kanbanOrder: 10000, part1_details: {}}),
      entry('minor_works_reports', {id: 'r2', assigneeId: 'u9'}),
      entry('eicr_reports', {id: 'r1', kanbanOrder: 20000}),
      entry('eicr_reports', {id: 'r3', status: 'gone'}, {operation: 'delete'}),
      entry('eicr_reports', {id: 'r4', status: 'c1'}, {conflictedAt: 1}),
      entry('eicr_reports', {id: 'r5', status: 'c1'}, {rejectedAt: 1}),
      entry('eicr_reports', {id: 'r6', status: 'c1'}, {lastError: 'permission denied'}),
      entry('client', {id: 'r7', status: 'c1'}),
      entry('eicr_reports', {id: 'r8', status: 'c1'}, {lastError: 'Failed to fetch'}),
    ];
    expect(readQueuedPlannerFields(entries)).toEqual({r1: {status: 'c1', kanbanOrder: 20000}, r2: {assigneeId: 'u9'}, r8: {status: 'c1'}});
  });

  it('reads queued column orders whatever their review state', () => {
    const entries = [
      entry('kanban_columns', {id: 'A', order: 2}),
      entry('kanban_columns', {id: 'A', order: 0}, {conflictedAt: 1}),
      entry('kanban_columns', {id: 'B', title: 'x'}),
    ];
    expect(readQueuedColumnOrders(entries)).toEqual({A: 0});
  });
});

describe('patches', () => {
  it('merges field by field, later maps winning', () => {
    expect(mergePlannerPatches({a: {status: 'c1', kanbanOrder: 1}}, {a: {kanbanOrder: 2}, b: {isArchived: true}})).toEqual({
      a: {status: 'c1', kanbanOrder: 2},
      b: {isArchived: true},
    });
  });
  it.each([
    ['no patches', {}, [], true],
    ['a matching row', {a: {status: 'c1', assigneeId: null}}, [{id: 'a', status: 'c1'}], true],
    ['a row still old', {a: {status: 'c1'}}, [{id: 'a', status: 'c0'}], false],
    ['a missing row', {a: {status: 'c1'}}, [], false],
  ])('confirmation with %s', (_name, patches, rows, confirmed) => {
    expect(arePlannerPatchesConfirmed(patches, rows)).toBe(confirmed);
  });
  it('applies column orders and sorts', () => {
    expect(
      applyColumnOrders(
        [
          {id: 'A', order: 0},
          {id: 'B', order: 1},
          {id: 'C', order: 2},
        ],
        {C: -1},
        {A: 5},
      ).map((c) => c.id),
    ).toEqual(['C', 'B', 'A']);
  });
});

describe('local date keys', () => {
  it('round-trips a local date and pads month and day', () => {
    const date = new Date(2026, 2, 5, 23, 30);
    expect(toLocalDateKey(date)).toBe('2026-03-05');
    expect(parseLocalDateKey('2026-03-05T12:00:00Z')).toEqual(new Date(2026, 2, 5));
  });
});
