import {describe, expect, it} from 'vitest';
import {
  buildDashboardReports,
  completedColumnId,
  formatVisitDay,
  selectActiveJobs,
  selectUpcomingVisits,
  type DashboardColumn,
  type DashboardSummary,
} from './dashboard.ts';

const ME = 'u1';
const columns: DashboardColumn[] = [
  {id: 'todo', title: 'To do', order: 1, color: 'blue'},
  {id: 'done', title: 'Done', order: 3, color: 'green'},
  {id: 'doing', title: 'Doing', order: 2, color: 'amber'},
];
const summary = (id: string, extra: Partial<DashboardSummary> = {}): DashboardSummary => ({id, reportType: 'EICR', assigneeId: ME, ...extra});
const build = (rows: DashboardSummary[]) => buildDashboardReports(rows, [{id: 'c1', name: 'Acme'}]);

describe('active jobs', () => {
  it('takes the last column as completed until one is marked', () => {
    expect(completedColumnId(columns)).toBe('done');
    expect(completedColumnId(columns.map((c) => ({...c, isCompleted: c.id === 'todo'})))).toBe('todo');
    expect(completedColumnId([])).toBeNull();
    const reports = build([summary('a', {status: 'done'})]);
    expect(selectActiveJobs(reports, columns, ME)).toEqual([]);
    const marked = columns.map((c) => ({...c, isCompleted: c.id === 'doing'}));
    expect(selectActiveJobs(reports, marked, ME).map((j) => j.id)).toEqual(['a']);
  });

  it('keeps unlocked reports of the member, newest first, with their column', () => {
    const reports = build([
      summary('old', {status: 'todo', createdAt: '2026-01-01T10:00:00Z', clientId: 'c1'}),
      summary('locked', {status: 'todo', lockReferenceNumber: 'L-1', createdAt: '2026-02-01T00:00:00Z'}),
      summary('nocolumn', {createdAt: '2026-03-01T00:00:00Z'}),
      summary('undated', {status: 'doing'}),
      summary('theirs', {assigneeId: 'u2', createdAt: '2026-04-01T00:00:00Z'}),
      summary('unknown-type', {reportType: 'XYZ'}),
    ]);
    const jobs = selectActiveJobs(reports, columns, ME);
    expect(jobs.map((j) => [j.id, j.statusName, j.statusColor])).toEqual([
      ['nocolumn', null, null],
      ['old', 'To do', 'blue'],
      ['undated', 'Doing', 'amber'],
    ]);
    expect(jobs[1]!.client?.name).toBe('Acme');
    expect(selectActiveJobs(reports, columns, null)).toEqual([]);
  });
});

describe('upcoming visits', () => {
  const now = new Date(2026, 2, 13, 23, 30); // Friday 13 March 2026, late evening
  it('lists today and later, earliest first, whatever the column or lock', () => {
    const reports = build([
      summary('later', {scheduledDate: '2026-03-20'}),
      summary('yesterday', {scheduledDate: '2026-03-12'}),
      summary('today', {scheduledDate: '2026-03-13', lockReferenceNumber: 'L', status: 'done'}),
      summary('stamp', {scheduledDate: new Date(2026, 2, 14, 9).toISOString()}),
      summary('bad', {scheduledDate: 'soon'}),
      summary('theirs', {scheduledDate: '2026-03-14', assigneeId: 'u2'}),
    ]);
    expect(selectUpcomingVisits(reports, ME, now).map((r) => r.id)).toEqual(['today', 'stamp', 'later']);
  });

  it.each([
    ['2026-03-13', 'Today'],
    ['2026-03-14', 'Tomorrow'],
    ['2026-03-16', 'Monday 16 Mar'],
  ])('labels %s as %s', (day, label) => {
    expect(formatVisitDay(day, now)).toBe(label);
  });
});
