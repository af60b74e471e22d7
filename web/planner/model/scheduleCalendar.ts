// What the planner's schedule calendar shows: reports grouped by their visit day, the dots of a
// day, the month's count and a day's reports by assignee. DOM-free.
import {getNameInitials} from './columns.ts';
import {parseLocalDateKey, toLocalDateKey} from './moves.ts';

export interface ScheduledReport {
  id: string;
  reportType: string;
  assigneeId?: string | null;
  scheduledDate?: string | null;
  siteAddress?: string | null;
  client: {name?: string | null} | null;
  assignee: {name?: string | null} | null;
}

/** A day shows one dot per report, up to this many. */
export const MAX_DAY_DOTS = 3;
/** Reports of the selected day registered for loading ahead. */
export const SELECTED_DAY_PRELOAD = 12;

/** Reports with a visit day, by that day's "yyyy-MM-dd" key, each day in report order. */
export function groupByScheduledDate<T extends ScheduledReport>(reports: readonly T[]): Map<string, T[]> {
  const byDate = new Map<string, T[]>();
  for (const report of reports) {
    const date = report.scheduledDate ? parseLocalDateKey(report.scheduledDate) : null;
    if (!date || Number.isNaN(date.getTime())) continue;
    const key = toLocalDateKey(date);
    const list = byDate.get(key);
    if (list) list.push(report);
    else byDate.set(key, [report]);
  }
  return byDate;
}

export const dayDots = (reportCount: number) => Math.min(reportCount, MAX_DAY_DOTS);

/** How many days of the month that holds `month` have reports. */
export function daysWithReportsInMonth(byDate: ReadonlyMap<string, unknown>, month: Date): number {
  const prefix = toLocalDateKey(new Date(month.getFullYear(), month.getMonth(), 1)).slice(0, 8);
  let count = 0;
  for (const key of byDate.keys()) if (key.startsWith(prefix)) count++;
  return count;
}

/** The local day `days` days after `date` (calendar days, whatever the clock change). */
export const shiftDay = (date: Date, days: number) => new Date(date.getFullYear(), date.getMonth(), date.getDate() + days);

export const scheduledCountText = (n: number) => `${n} ${n === 1 ? 'report' : 'reports'} scheduled`;

export const scheduledReportTitle = (report: ScheduledReport) => report.siteAddress || `Report ${report.id.slice(0, 8)}`;

export interface AssigneeGroup<T> {
  key: string;
  name: string;
  initials: string;
  reports: T[];
}

/** A day's reports by assignee, in the order each assignee first appears; no assignee is "Unassigned". */
export function groupByAssignee<T extends ScheduledReport>(reports: readonly T[]): AssigneeGroup<T>[] {
  const groups = new Map<string, AssigneeGroup<T>>();
  for (const report of reports) {
    const key = report.assigneeId ?? '';
    let group = groups.get(key);
    if (!group) {
      const name = key ? report.assignee?.name : null;
      group = {key, name: key ? (name ?? 'Unassigned') : 'Unassigned', initials: name ? getNameInitials(name) : '?', reports: []};
      groups.set(key, group);
    }
    group.reports.push(report);
  }
  return [...groups.values()];
}
