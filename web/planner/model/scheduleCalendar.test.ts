import {describe, expect, it} from 'vitest';
import {
  dayDots,
  daysWithReportsInMonth,
  groupByAssignee,
  groupByScheduledDate,
  scheduledCountText,
  scheduledReportTitle,
  shiftDay,
} from './scheduleCalendar.ts';

const report = (id: string, scheduledDate: string | null, assignee?: {id: string; name?: string | null}) => ({
  id,
  reportType: 'EICR',
  scheduledDate,
  assigneeId: assignee?.id ?? null,
  assignee: assignee ? {name: assignee.name} : null,
  client: null,
});

describe('schedule calendar', () => {
  it('groups reports by their local visit day and counts the shown month', () => {
    const byDate = groupByScheduledDate([
      report('a', '2026-03-05'),
      report('b', null),
      report('c', '2026-03-05T09:00:00.000Z'),
      report('d', '2026-03-31'),
      report('e', '2026-04-01'),
      report('f', 'not a date'),
    ]);
    expect([...byDate].map(([key, list]) => [key, list.map((r) => r.id)])).toEqual([
      ['2026-03-05', ['a', 'c']],
      ['2026-03-31', ['d']],
      ['2026-04-01', ['e']],
    ]);
    expect(daysWithReportsInMonth(byDate, new Date(2026, 2, 17))).toBe(2);
    expect(daysWithReportsInMonth(byDate, new Date(2026, 3, 30))).toBe(1);
    expect(daysWithReportsInMonth(byDate, new Date(2025, 2, 5))).toBe(0);
  });

  it.each([
    [0, 0],
    [1, 1],
    [3, 3],
    [7, 3],
  ])('%i reports give %i dots', (reports, dots) => expect(dayDots(reports)).toBe(dots));

  it('steps days across month and year ends and over the clock change', () => {
    expect(shiftDay(new Date(2026, 2, 31), 1)).toEqual(new Date(2026, 3, 1));
    expect(shiftDay(new Date(2026, 0, 1), -1)).toEqual(new Date(2025, 11, 31));
    // The last Sunday of March is 23 hours long in the UK.
    expect(shiftDay(new Date(2026, 2, 29), 1)).toEqual(new Date(2026, 2, 30));
  });

  it('groups a day by assignee in order of first appearance, with "?" for a missing name', () => {
    const groups = groupByAssignee([
      report('a', '2026-03-05', {id: 'u2', name: 'Sam Jones'}),
      report('b', '2026-03-05'),
      report('c', '2026-03-05', {id: 'u1', name: null}),
      report('d', '2026-03-05', {id: 'u2', name: 'Sam Jones'}),
    ]);
    expect(groups.map((g) => [g.name, g.initials, g.reports.map((r) => r.id)])).toEqual([
      ['Sam Jones', 'SJ', ['a', 'd']],
      ['Unassigned', '?', ['b']],
      ['Unassigned', '?', ['c']],
    ]);
  });

  it('words the count and the title of a report', () => {
    expect([0, 1, 2].map(scheduledCountText)).toEqual(['0 reports scheduled', '1 report scheduled', '2 reports scheduled']);
    expect(scheduledReportTitle({...report('abcdefghijk', null), siteAddress: ''})).toBe('Report abcdefgh');
    expect(scheduledReportTitle({...report('x', null), siteAddress: '1 High St'})).toBe('1 High St');
  });
});
