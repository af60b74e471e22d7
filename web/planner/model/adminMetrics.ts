// The admin dashboard's figures from the company's report summaries, planner
// columns and members: workflow, workload, completions, re-inspections, type
// shares, the 12-week activity calendar and the volume buckets. Weeks start on
// Monday; days are local calendar days. DOM-free.
import {isReportTypeEnabled} from '../../data/reportTypes.ts';

export interface AdminSummary {
  id: string;
  reportType: string;
  clientId?: string | null;
  siteAddress?: string | null;
  assigneeId?: string | null;
  status?: string | null;
  isArchived?: boolean | null;
  lockReferenceNumber?: string | null;
  createdAt?: string | null;
  completedAt?: string | null;
  nextInspectionDate?: string | null;
  [column: string]: unknown;
}

export interface AdminReport extends AdminSummary {
  clientName: string | null;
  siteAddress: string | null;
  assigneeId: string | null;
  status: string | null;
  isArchived: boolean | null;
  lockReferenceNumber: string | null;
  createdAt: string | null;
  completedAt: string | null;
  nextInspectionDate: string | null;
}

export interface AdminColumn {
  id: string;
  title: string;
  order: number;
  color?: string | null;
  isCompleted?: boolean | null;
}

export interface AdminUser {
  id: string;
  name: string;
}

export type CompletionPeriod = 'week' | 'month' | 'all';
export type InspectionWindow = 30 | 60 | 90;

export interface AdminDashboardMetrics<U extends AdminUser = AdminUser> {
  totalCount: number;
  workflow: (AdminColumn & {count: number})[];
  archivedCount: number;
  uncategorizedCount: number;
  activeCount: number;
  unassignedCount: number;
  unavailableAssigneeCount: number;
  unavailableCompletionCount: number;
  unlocked: AdminReport[];
  workload: (U & {count: number})[];
  completions: (U & {count: number})[];
  inspections: {report: AdminReport; due: Date; days: number}[];
  reportTypes: {type: string; count: number}[];
}

const DAY_MS = 86_400_000;
const text = (value: unknown) => (typeof value === 'string' && value !== '' ? value : null);

/** A date or timestamp text as a time; an ISO date alone ("2026-03-02") is that local day's midnight. */
export function readTime(value: string | null | undefined): Date | null {
  if (!value) return null;
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value.trim());
  if (day) {
    const date = new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3]));
    return date.getDate() === Number(day[3]) ? date : null;
  }
  const time = Date.parse(value);
  return Number.isNaN(time) ? null : new Date(time);
}

export const startOfLocalDay = (date: Date) => new Date(date.getFullYear(), date.getMonth(), date.getDate());
export const addLocalDays = (date: Date, days: number) => new Date(date.getFullYear(), date.getMonth(), date.getDate() + days);
/** Monday 00:00 of the date's week. */
export const startOfWeek = (date: Date) => addLocalDays(date, -((date.getDay() + 6) % 7));
export const startOfMonth = (date: Date) => new Date(date.getFullYear(), date.getMonth(), 1);
/** Whole calendar days from a to b, unaffected by clock changes. */
export const calendarDaysBetween = (a: Date, b: Date) =>
  Math.round((Date.UTC(b.getFullYear(), b.getMonth(), b.getDate()) - Date.UTC(a.getFullYear(), a.getMonth(), a.getDate())) / DAY_MS);

/** Each summary of an enabled type, with its client's name and absent values as null. */
export function buildAdminReports(summaries: readonly AdminSummary[], clients: readonly {id: string; name: string}[]): AdminReport[] {
  const names = new Map(clients.map((c) => [c.id, c.name]));
  return summaries
    .filter((s) => isReportTypeEnabled(s.reportType))
    .map((s) => ({
      ...s,
      clientName: (s.clientId && names.get(s.clientId)) || null,
      siteAddress: text(s.siteAddress),
      assigneeId: text(s.assigneeId),
      status: text(s.status),
      isArchived: s.isArchived ?? null,
      lockReferenceNumber: text(s.lockReferenceNumber),
      createdAt: readTime(text(s.createdAt)) ? text(s.createdAt) : null,
      completedAt: readTime(text(s.completedAt)) ? text(s.completedAt) : null,
      nextInspectionDate: text(s.nextInspectionDate),
    }));
}

const compareText = (a: string, b: string) => a.localeCompare(b);
const byCountThenName = <T extends {count: number; name: string}>(a: T, b: T) => b.count - a.count || compareText(a.name, b.name);

export function periodStart(period: CompletionPeriod, now: Date): Date | null {
  return period === 'week' ? startOfWeek(now) : period === 'month' ? startOfMonth(now) : null;
}

export function computeAdminDashboardMetrics<U extends AdminUser>(input: {
  reports: readonly AdminReport[];
  columns: readonly AdminColumn[];
  users: readonly U[];
  now: Date;
  completionPeriod: CompletionPeriod;
  inspectionWindow: InspectionWindow;
}): AdminDashboardMetrics<U> {
  const {reports, columns, users, now, completionPeriod, inspectionWindow} = input;
  const columnCounts = new Map(columns.map((c) => [c.id, 0]));
  const completed = new Set(columns.filter((c) => c.isCompleted === true).map((c) => c.id));
  const workload = new Map(users.map((u) => [u.id, 0]));
  const completions = new Map<string, number>();
  const types = new Map<string, number>();
  const today = startOfLocalDay(now);
  const windowEnd = addLocalDays(today, inspectionWindow);
  const start = periodStart(completionPeriod, now);
  const m: AdminDashboardMetrics<U> = {
    totalCount: reports.length,
    workflow: [],
    archivedCount: 0,
    uncategorizedCount: 0,
    activeCount: 0,
    unassignedCount: 0,
    unavailableAssigneeCount: 0,
    unavailableCompletionCount: 0,
    unlocked: [],
    workload: [],
    completions: [],
    inspections: [],
    reportTypes: [],
  };

  for (const report of reports) {
    types.set(report.reportType, (types.get(report.reportType) ?? 0) + 1);
    if (!report.lockReferenceNumber) m.unlocked.push(report);

    if (report.isArchived) m.archivedCount += 1;
    else {
      const inColumn = report.status !== null && columnCounts.has(report.status);
      if (inColumn) columnCounts.set(report.status!, columnCounts.get(report.status!)! + 1);
      else m.uncategorizedCount += 1;
      if (!report.status || !completed.has(report.status)) {
        m.activeCount += 1;
        if (!report.assigneeId) m.unassignedCount += 1;
        else if (workload.has(report.assigneeId)) workload.set(report.assigneeId, workload.get(report.assigneeId)! + 1);
        else m.unavailableAssigneeCount += 1;
      }
    }

    if (report.lockReferenceNumber) {
      const done = readTime(report.completedAt);
      if (done && done <= now && (!start || done >= start)) {
        if (report.assigneeId && workload.has(report.assigneeId)) completions.set(report.assigneeId, (completions.get(report.assigneeId) ?? 0) + 1);
        else m.unavailableCompletionCount += 1;
      }
      const next = readTime(report.nextInspectionDate);
      const due = next ? startOfLocalDay(next) : null;
      if (due && due >= today && due <= windowEnd) m.inspections.push({report, due, days: calendarDaysBetween(today, due)});
    }
  }

  m.workflow = columns.map((c) => ({...c, count: columnCounts.get(c.id) ?? 0}));
  m.workload = users.map((u) => ({...u, count: workload.get(u.id) ?? 0})).sort(byCountThenName);
  m.completions = users
    .filter((u) => completions.has(u.id))
    .map((u) => ({...u, count: completions.get(u.id)!}))
    .sort(byCountThenName);
  m.inspections.sort((a, b) => a.due.getTime() - b.due.getTime());
  m.reportTypes = [...types].map(([type, count]) => ({type, count})).sort((a, b) => b.count - a.count || compareText(a.type, b.type));
  return m;
}

/** A type's share of all reports in British English: at most one decimal, "<0.1%" and ">99.9%" at the ends. */
export function formatShare(count: number, total: number, onlyType: boolean): string {
  const share = total > 0 ? (count / total) * 100 : 0;
  if (share > 0 && share < 0.1) return '<0.1%';
  if (share > 99.9 && !onlyType) return '>99.9%';
  return `${share.toLocaleString('en-GB', {maximumFractionDigits: 1})}%`;
}

export interface ActivityEvent<R = AdminReport> {
  report: R;
  date: Date;
  kind: 'created' | 'completed';
}
export interface ActivityDay<R = AdminReport> {
  date: Date;
  events: ActivityEvent<R>[];
}

/** Twelve calendar weeks from Monday 11 weeks before this week's, through today: 78 to 84 days. */
export function buildActivityCalendar<R extends Pick<AdminReport, 'lockReferenceNumber' | 'createdAt' | 'completedAt'>>(
  reports: readonly R[],
  now: Date,
): {days: ActivityDay<R>[]; total: number} {
  const first = addLocalDays(startOfWeek(now), -77);
  const count = calendarDaysBetween(first, now) + 1;
  const days: ActivityDay<R>[] = Array.from({length: count}, (_, i) => ({date: addLocalDays(first, i), events: []}));
  let total = 0;
  const add = (report: R, value: string | null, kind: ActivityEvent['kind']) => {
    const date = readTime(value);
    if (!date || date < first || date > now) return;
    days[calendarDaysBetween(first, date)]!.events.push({report, date, kind});
    total += 1;
  };
  for (const report of reports) {
    add(report, report.createdAt, 'created');
    if (report.lockReferenceNumber) add(report, report.completedAt, 'completed');
  }
  for (const day of days) day.events.sort((a, b) => b.date.getTime() - a.date.getTime());
  return {days, total};
}

/** 0 for no events, then 1 event → 1, 2–3 → 2, 4–5 → 3, 6 or more → 4. */
export const activityLevel = (events: number) => (events === 0 ? 0 : Math.min(4, Math.floor(events / 2) + 1));

export type VolumePeriod = 'week' | 'month';
export interface VolumeBucket {
  key: string;
  name: string;
  label: string;
  reports: number;
}

const dayKey = (d: Date) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;

/** Eight weekly buckets from Monday seven weeks back, or six monthly ones from five months back, through now. */
export function buildVolumeBuckets(reports: readonly Pick<AdminReport, 'createdAt'>[], period: VolumePeriod, now: Date): VolumeBucket[] {
  const starts =
    period === 'week'
      ? Array.from({length: 8}, (_, i) => addLocalDays(startOfWeek(now), 7 * (i - 7)))
      : Array.from({length: 6}, (_, i) => new Date(now.getFullYear(), now.getMonth() + i - 5, 1));
  const buckets = starts.map((start) => ({
    key: dayKey(start),
    name: period === 'week' ? start.toLocaleDateString('en-GB', {day: 'numeric', month: 'short'}) : start.toLocaleDateString('en-GB', {month: 'short'}),
    label:
      period === 'week'
        ? `Week of ${start.toLocaleDateString('en-GB', {day: 'numeric', month: 'short', year: 'numeric'})}`
        : start.toLocaleDateString('en-GB', {month: 'long', year: 'numeric'}),
    reports: 0,
  }));
  const index = new Map(buckets.map((b, i) => [b.key, i]));
  for (const report of reports) {
    const created = readTime(report.createdAt);
    if (!created || created < starts[0]! || created > now) continue;
    const key = dayKey(period === 'week' ? startOfWeek(created) : startOfMonth(created));
    const i = index.get(key);
    if (i !== undefined) buckets[i]!.reports += 1;
  }
  return buckets;
}
