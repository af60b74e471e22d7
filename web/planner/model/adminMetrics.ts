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

const text = (value: unknown) => (typeof value === 'string' && value !== '' ? value : null);

const DAY_MS = 86_400_000;
/** The number written by the two digits at `from`, or −1 when either is not a digit. */
const twoDigits = (text: string, from: number): number => {
  const a = text.charCodeAt(from) - 48;
  const b = text.charCodeAt(from + 1) - 48;
  return a >= 0 && a <= 9 && b >= 0 && b <= 9 ? a * 10 + b : -1;
};
const fourDigits = (text: string, from: number): number => {
  const high = twoDigits(text, from);
  const low = twoDigits(text, from + 2);
  return high < 0 || low < 0 ? -1 : high * 100 + low;
};
const daysInMonth = (year: number, month: number) =>
  month === 2 ? (year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0) ? 29 : 28) : month === 4 || month === 6 || month === 9 || month === 11 ? 30 : 31;

/** Days from 1970-01-01 to a proleptic Gregorian date (what Date.UTC gives, without its cost). */
function daysFromCivil(year: number, month: number, day: number): number {
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yoe = y - era * 400;
  const doy = Math.floor((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

/**
 * `readTime` as milliseconds (NaN when unreadable). The stored form, "2026-03-02T09:30:00.000Z",
 * is read by hand: the dashboard reads several times per summary, and tens of thousands of them.
 */
export function readMillis(value: string | null | undefined): number {
  if (!value) return NaN;
  const length = value.length;
  if (length === 24 && value.charCodeAt(10) === 84 /* T */ && value.charCodeAt(23) === 90 /* Z */ && value.charCodeAt(19) === 46 /* . */) {
    const year = fourDigits(value, 0);
    const month = twoDigits(value, 5);
    const day = twoDigits(value, 8);
    const hour = twoDigits(value, 11);
    const minute = twoDigits(value, 14);
    const second = twoDigits(value, 17);
    const milliHigh = twoDigits(value, 20);
    const milliLow = twoDigits(value, 21);
    const milli = milliHigh < 0 || milliLow < 0 ? -1 : milliHigh * 10 + (milliLow % 10);
    if (
      value.charCodeAt(4) === 45 &&
      value.charCodeAt(7) === 45 &&
      value.charCodeAt(13) === 58 &&
      value.charCodeAt(16) === 58 &&
      year >= 1000 &&
      month >= 1 &&
      month <= 12 &&
      day >= 1 &&
      day <= daysInMonth(year, month) &&
      hour >= 0 &&
      hour <= 23 &&
      minute >= 0 &&
      minute <= 59 &&
      second >= 0 &&
      second <= 59 &&
      milli >= 0
    ) {
      return daysFromCivil(year, month, day) * DAY_MS + ((hour * 60 + minute) * 60 + second) * 1000 + milli;
    }
  }
  const trimmed = value.charCodeAt(0) <= 32 || value.charCodeAt(length - 1) <= 32 ? value.trim() : value;
  if (trimmed.length === 10 && trimmed.charCodeAt(4) === 45 && trimmed.charCodeAt(7) === 45) {
    const year = fourDigits(trimmed, 0);
    const month = twoDigits(trimmed, 5);
    const day = twoDigits(trimmed, 8);
    if (year < 0 || month < 0 || day < 0) return Date.parse(value);
    const date = new Date(year, month - 1, day);
    return date.getDate() === day ? date.getTime() : NaN;
  }
  return Date.parse(value);
}

/** A date or timestamp text as a time; an ISO date alone ("2026-03-02") is that local day's midnight. */
export function readTime(value: string | null | undefined): Date | null {
  const time = readMillis(value);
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
  // Re-inspection dates are whole days, shared by many reports; each is read once.
  const dueDates = new Map<string, number>();
  const readDueDate = (value: string) => {
    let time = dueDates.get(value);
    if (time === undefined) dueDates.set(value, (time = readMillis(value)));
    return time;
  };
  const reports: AdminReport[] = [];
  const created = new Float64Array(summaries.length);
  const completed = new Float64Array(summaries.length);
  const next = new Float64Array(summaries.length);
  for (const s of summaries) {
    if (!isReportTypeEnabled(s.reportType)) continue;
    const createdAt = text(s.createdAt);
    const completedAt = text(s.completedAt);
    const nextInspectionDate = text(s.nextInspectionDate);
    const createdTime = readMillis(createdAt);
    const completedTime = readMillis(completedAt);
    const at = reports.length;
    created[at] = createdTime;
    completed[at] = completedTime;
    next[at] = nextInspectionDate === null ? NaN : readDueDate(nextInspectionDate);
    reports.push({
      ...s,
      clientName: (s.clientId && names.get(s.clientId)) || null,
      siteAddress: text(s.siteAddress),
      assigneeId: text(s.assigneeId),
      status: text(s.status),
      isArchived: s.isArchived ?? null,
      lockReferenceNumber: text(s.lockReferenceNumber),
      createdAt: Number.isNaN(createdTime) ? null : createdAt,
      completedAt: Number.isNaN(completedTime) ? null : completedAt,
      nextInspectionDate,
    });
  }
  REPORT_TIMES.set(reports, {created, completed, next});
  return reports;
}

/**
 * The times of a list made by `buildAdminReports`, read once when it was made, by position: the
 * figures, the calendar and the buckets are recomputed on every period or window switch, and
 * reading tens of thousands of texts again each time would cost more than the counting.
 */
interface ReportTimes {
  created: Float64Array;
  completed: Float64Array;
  next: Float64Array;
}
const REPORT_TIMES = new WeakMap<readonly object[], ReportTimes>();

type TimeField = 'createdAt' | 'completedAt' | 'nextInspectionDate';
const TIME_COLUMN: Record<TimeField, keyof ReportTimes> = {createdAt: 'created', completedAt: 'completed', nextInspectionDate: 'next'};

/** Reads one time field of each report by position, from the list's stored times when it has them. */
function timeReader<R extends Partial<Record<TimeField, string | null>>>(reports: readonly R[], field: TimeField): (report: R, index: number) => number {
  const stored = REPORT_TIMES.get(reports)?.[TIME_COLUMN[field]];
  return stored ? (_report, index) => stored[index]! : (report) => readMillis(report[field]);
}

/** Index of the last boundary at or before `time` (boundaries ascending), or −1 before the first. */
function boundaryIndex(boundaries: readonly number[], time: number): number {
  let low = 0;
  let high = boundaries.length - 1;
  if (!(time >= boundaries[0]!)) return -1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (boundaries[mid]! <= time) low = mid;
    else high = mid - 1;
  }
  return low;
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
  const nowTime = now.getTime();
  const startTime = start ? start.getTime() : -Infinity;
  const todayTime = today.getTime();
  // A due time falls in the window when its day is from today through the window's last day.
  const afterWindow = addLocalDays(windowEnd, 1).getTime();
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

  const completedTimeOf = timeReader(reports, 'completedAt');
  const nextInspectionTimeOf = timeReader(reports, 'nextInspectionDate');
  for (let index = 0; index < reports.length; index++) {
    const report = reports[index]!;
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
      const done = completedTimeOf(report, index);
      if (done <= nowTime && done >= startTime) {
        if (report.assigneeId && workload.has(report.assigneeId)) completions.set(report.assigneeId, (completions.get(report.assigneeId) ?? 0) + 1);
        else m.unavailableCompletionCount += 1;
      }
      const next = nextInspectionTimeOf(report, index);
      if (next >= todayTime && next < afterWindow) {
        const due = startOfLocalDay(new Date(next));
        m.inspections.push({report, due, days: calendarDaysBetween(today, due)});
      }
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
  const starts = days.map((d) => d.date.getTime());
  const nowTime = now.getTime();
  let total = 0;
  const add = (report: R, time: number, kind: ActivityEvent['kind']) => {
    if (!(time >= starts[0]! && time <= nowTime)) return;
    days[boundaryIndex(starts, time)]!.events.push({report, date: new Date(time), kind});
    total += 1;
  };
  const createdTimeOf = timeReader(reports, 'createdAt');
  const completedTimeOf = timeReader(reports, 'completedAt');
  for (let index = 0; index < reports.length; index++) {
    const report = reports[index]!;
    add(report, createdTimeOf(report, index), 'created');
    if (report.lockReferenceNumber) add(report, completedTimeOf(report, index), 'completed');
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
  const bounds = starts.map((d) => d.getTime());
  const nowTime = now.getTime();
  const createdTimeOf = timeReader(reports, 'createdAt');
  for (let index = 0; index < reports.length; index++) {
    const created = createdTimeOf(reports[index]!, index);
    if (!(created >= bounds[0]! && created <= nowTime)) continue;
    buckets[boundaryIndex(bounds, created)]!.reports += 1;
  }
  return buckets;
}
