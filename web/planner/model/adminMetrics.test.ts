import {describe, expect, it} from 'vitest';
import {
  activityLevel,
  buildActivityCalendar,
  buildAdminReports,
  buildVolumeBuckets,
  computeAdminDashboardMetrics,
  formatShare,
  readMillis,
  readTime,
  type AdminColumn,
  type AdminSummary,
  type CompletionPeriod,
  type InspectionWindow,
} from './adminMetrics.ts';

const local = (y: number, m: number, d: number, h = 12) => new Date(y, m - 1, d, h);
const isoAt = (date: Date) => date.toISOString();
const columns: AdminColumn[] = [
  {id: 'todo', title: 'To do', order: 1, color: 'blue'},
  {id: 'done', title: 'Done', order: 2, color: 'green', isCompleted: true},
];
const users = [
  {id: 'ann', name: 'Ann Able'},
  {id: 'bob', name: 'Bob Baker'},
];
const row = (id: string, extra: Partial<AdminSummary> = {}): AdminSummary => ({id, reportType: 'EICR', ...extra});
const NOW = local(2025, 3, 12, 15); // Wednesday 12 March 2025

function metrics(rows: AdminSummary[], over: {period?: CompletionPeriod; window?: InspectionWindow; now?: Date; cols?: AdminColumn[]} = {}) {
  return computeAdminDashboardMetrics({
    reports: buildAdminReports(rows, []),
    columns: over.cols ?? columns,
    users,
    now: over.now ?? NOW,
    completionPeriod: over.period ?? 'month',
    inspectionWindow: over.window ?? 30,
  });
}

describe('workflow and workload', () => {
  it('counts stages, archive, uncategorised and active work by assignee', () => {
    const m = metrics([
      row('a', {status: 'done', assigneeId: 'ann'}),
      row('b', {status: 'todo', assigneeId: 'ann'}),
      row('c', {status: 'done', isArchived: true, assigneeId: 'ann'}),
      row('d', {status: 'deleted-column'}),
      row('e', {assigneeId: 'gone'}),
      row('f', {reportType: 'NOPE'}),
    ]);
    expect(m.totalCount).toBe(5);
    expect(m.workflow.map((c) => [c.id, c.count])).toEqual([
      ['todo', 1],
      ['done', 1],
    ]);
    expect(m).toMatchObject({archivedCount: 1, uncategorizedCount: 2, activeCount: 3, unassignedCount: 1, unavailableAssigneeCount: 1});
    expect(m.workload.map((u) => [u.id, u.count])).toEqual([
      ['ann', 1],
      ['bob', 0],
    ]);
    expect(m.unlocked.map((r) => r.id)).toEqual(['a', 'b', 'c', 'd', 'e']);
  });

  it('treats every non-archived report as uncategorised and active without columns', () => {
    const m = metrics([row('a', {status: 'todo'}), row('b', {isArchived: true})], {cols: []});
    expect(m).toMatchObject({workflow: [], uncategorizedCount: 1, activeCount: 1, archivedCount: 1});
  });
});

describe('completions', () => {
  const locked = (id: string, completedAt: Date, assigneeId = 'ann', extra: Partial<AdminSummary> = {}) =>
    row(id, {lockReferenceNumber: `L-${id}`, completedAt: isoAt(completedAt), assigneeId, ...extra});
  const rows = [
    locked('today', local(2025, 3, 12, 9)),
    locked('last-month', local(2025, 2, 20)),
    locked('monday', local(2025, 3, 10, 0)),
    locked('future', local(2025, 3, 12, 18)),
    locked('archived', local(2025, 3, 11), 'bob', {isArchived: true}),
    locked('left', local(2025, 3, 11), 'gone'),
  ];

  it.each([
    ['week', {ann: 2, bob: 1}, 1],
    ['month', {ann: 2, bob: 1}, 1],
    ['all', {ann: 3, bob: 1}, 1],
  ] as const)('for %s', (period, counts, unavailable) => {
    const m = metrics(rows, {period});
    expect(Object.fromEntries(m.completions.map((u) => [u.id, u.count]))).toEqual(counts);
    expect(m.unavailableCompletionCount).toBe(unavailable);
  });

  it('counts last month’s days that fall in this week under "week"', () => {
    const now = local(2025, 4, 2, 10); // Wednesday 2 April; the week began on Monday 31 March
    const m = metrics([locked('march-31', local(2025, 3, 31, 8)), locked('march-30', local(2025, 3, 30, 8))], {now, period: 'week'});
    expect(m.completions).toEqual([{...users[0], count: 1}]);
    expect(metrics([locked('march-31', local(2025, 3, 31, 8))], {now, period: 'month'}).completions).toEqual([]);
  });
});

describe('re-inspections', () => {
  const due = (id: string, date: string, extra: Partial<AdminSummary> = {}) => row(id, {lockReferenceNumber: 'L', nextInspectionDate: date, ...extra});
  it('lists locked reports due from today through the window, archived ones too', () => {
    const rows = [
      due('yesterday', '2025-03-11'),
      due('in-30', '2025-04-11'),
      due('today', '2025-03-12', {isArchived: true}),
      due('in-31', '2025-04-12'),
      due('unlocked', '2025-03-20', {lockReferenceNumber: null}),
    ];
    expect(metrics(rows).inspections.map((i) => [i.report.id, i.days])).toEqual([
      ['today', 0],
      ['in-30', 30],
    ]);
    expect(metrics(rows, {window: 60}).inspections.map((i) => i.report.id)).toEqual(['today', 'in-30', 'in-31']);
  });

  it('moves "today" at midnight', () => {
    const rows = [due('d', '2025-03-12')];
    expect(metrics(rows, {now: local(2025, 3, 12, 23)}).inspections).toHaveLength(1);
    expect(metrics(rows, {now: new Date(2025, 2, 13, 0, 0, 1)}).inspections).toHaveLength(0);
  });
});

describe('report type shares', () => {
  it('orders types by count, and words 998/1/1 and a single type', () => {
    const rows = [...Array.from({length: 998}, (_, i) => row(`e${i}`)), row('m', {reportType: 'MW'}), row('p', {reportType: 'PAT'})];
    const m = metrics(rows);
    expect(m.reportTypes).toEqual([
      {type: 'EICR', count: 998},
      {type: 'MW', count: 1},
      {type: 'PAT', count: 1},
    ]);
    expect(m.reportTypes.map((t) => formatShare(t.count, 1000, false))).toEqual(['99.8%', '0.1%', '0.1%']);
    expect(formatShare(5, 5, true)).toBe('100%');
    expect(formatShare(1, 2000, false)).toBe('<0.1%');
    expect(formatShare(1999, 2000, false)).toBe('>99.9%');
  });
});

describe('activity calendar', () => {
  it.each([
    ['a Monday', local(2025, 3, 10, 9), 78],
    ['a Sunday', local(2025, 3, 16, 9), 84],
    ['a Wednesday', NOW, 80],
  ])('on %s covers %i days from a Monday', (_name, now, length) => {
    const {days} = buildActivityCalendar([], now);
    expect(days).toHaveLength(length);
    expect(days[0]!.date.getDay()).toBe(1);
    expect(days.at(-1)!.date.toDateString()).toBe(now.toDateString());
    expect(days.every((d) => d.events.length === 0)).toBe(true);
  });

  it('gives a report created and locked on one day two events, and drops events before the first day', () => {
    const reports = [
      {lockReferenceNumber: 'L', createdAt: isoAt(local(2025, 3, 11, 9)), completedAt: isoAt(local(2025, 3, 11, 16))},
      {lockReferenceNumber: 'L', createdAt: isoAt(local(2024, 12, 9)), completedAt: isoAt(local(2025, 3, 11, 10))},
      {lockReferenceNumber: null, createdAt: isoAt(local(2025, 3, 12, 16)), completedAt: null}, // after now
    ];
    const {days, total} = buildActivityCalendar(reports, NOW);
    expect(total).toBe(3);
    const yesterday = days.at(-2)!;
    expect(yesterday.events.map((e) => [e.kind, e.date.getHours()])).toEqual([
      ['completed', 16],
      ['completed', 10],
      ['created', 9],
    ]);
  });

  it.each([
    [0, 0],
    [1, 1],
    [2, 2],
    [3, 2],
    [4, 3],
    [5, 3],
    [6, 4],
    [7, 4],
  ])('%i events are level %i', (events, level) => expect(activityLevel(events)).toBe(level));
});

describe('volume buckets', () => {
  it('puts a Sunday into the week of the Monday before', () => {
    const buckets = buildVolumeBuckets([{createdAt: isoAt(local(2025, 3, 9, 20))}], 'week', NOW);
    expect(buckets).toHaveLength(8);
    expect(buckets[0]).toMatchObject({key: '2025-01-20', name: '20 Jan', label: 'Week of 20 Jan 2025'});
    expect(buckets.find((b) => b.reports === 1)?.key).toBe('2025-03-03');
  });

  it('gives six months from October on 15 March, counting only from the first bucket through now', () => {
    const reports = [local(2024, 9, 30), local(2024, 10, 1, 8), local(2025, 3, 15, 9), local(2025, 3, 15, 20)].map((d) => ({createdAt: isoAt(d)}));
    const buckets = buildVolumeBuckets(reports, 'month', local(2025, 3, 15, 12));
    expect(buckets.map((b) => [b.name, b.reports])).toEqual([
      ['Oct', 1],
      ['Nov', 0],
      ['Dec', 0],
      ['Jan', 0],
      ['Feb', 0],
      ['Mar', 1],
    ]);
    expect(buckets.at(-1)!.label).toBe('March 2025');
  });
});

describe('reading times', () => {
  it.each([
    ['a stored timestamp', '2026-03-02T09:30:15.250Z', Date.UTC(2026, 2, 2, 9, 30, 15, 250)],
    ['the last moment of a leap day', '2024-02-29T23:59:59.999Z', Date.UTC(2024, 1, 29, 23, 59, 59, 999)],
    ['a timestamp with an offset', '2026-03-02T10:00:00.000+01:00', Date.UTC(2026, 2, 2, 9)],
    ['a timestamp without milliseconds', '2026-03-02T10:00:00Z', Date.UTC(2026, 2, 2, 10)],
    ['a day alone, at local midnight', '2026-03-02', new Date(2026, 2, 2).getTime()],
    ['a day alone with spaces', ' 2026-03-02 ', new Date(2026, 2, 2).getTime()],
    ['a day that does not exist', '2026-02-30', NaN],
    ['a month that does not exist', '2026-13-01T00:00:00.000Z', NaN],
    ['letters in the form of a timestamp', '2026-0x-02T10:00:00.000Z', NaN],
    ['nonsense', 'soon', NaN],
    ['nothing', '', NaN],
  ])('%s', (_name, value, expected) => {
    expect(readMillis(value)).toBe(expected);
    expect(readTime(value)?.getTime() ?? NaN).toBe(expected);
  });

  it('gives the same figures from a built list as from a copy that must read its texts again', () => {
    const now = local(2025, 3, 12, 12);
    const rows = [
      {id: 'x', reportType: 'NOT-A-TYPE', createdAt: isoAt(local(2025, 3, 11, 9))},
      {
        id: 'a',
        reportType: 'EICR',
        lockReferenceNumber: 'L1',
        assigneeId: 'u1',
        createdAt: isoAt(local(2025, 3, 3, 9)),
        completedAt: isoAt(local(2025, 3, 11, 16)),
        nextInspectionDate: '2025-03-20',
      },
      {id: 'b', reportType: 'MW', createdAt: isoAt(local(2025, 2, 1, 9)), completedAt: 'not a date'},
      {
        id: 'c',
        reportType: 'EIC',
        lockReferenceNumber: 'L2',
        assigneeId: 'u1',
        createdAt: isoAt(local(2024, 1, 1)),
        completedAt: isoAt(local(2025, 1, 5)),
        nextInspectionDate: '2025-03-12',
      },
    ];
    const built = buildAdminReports(rows, []);
    const copy = [...built];
    const figures = (reports: typeof built) => ({
      metrics: computeAdminDashboardMetrics({reports, columns: [], users: [{id: 'u1', name: 'Sam'}], now, completionPeriod: 'all', inspectionWindow: 30}),
      calendar: buildActivityCalendar(reports, now),
      weeks: buildVolumeBuckets(reports, 'week', now),
      months: buildVolumeBuckets(reports, 'month', now),
    });
    const fromBuilt = figures(built);
    expect(fromBuilt).toEqual(figures(copy));
    expect(fromBuilt.metrics.completions).toEqual([{id: 'u1', name: 'Sam', count: 2}]);
    expect(fromBuilt.metrics.inspections.map((i) => [i.report.id, i.days])).toEqual([
      ['c', 0],
      ['a', 8],
    ]);
    expect(fromBuilt.calendar.total).toBe(4);
  });
});
