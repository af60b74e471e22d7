// The home page's figures: the signed-in member's active jobs and upcoming
// site visits, built from the synchronised report summaries. DOM-free.
import {isReportTypeEnabled} from '../../data/reportTypes.ts';

export interface DashboardSummary {
  id: string;
  reportType: string;
  assigneeId?: string | null;
  clientId?: string | null;
  companyId?: string | null;
  serial_number?: string | null;
  siteAddress?: string | null;
  status?: string | null;
  scheduledDate?: string | null;
  lockReferenceNumber?: string | null;
  createdAt?: string | null;
}

export interface DashboardColumn {
  id: string;
  title: string;
  order: number;
  color?: string | null;
  isCompleted?: boolean | null;
}

export interface DashboardClient {
  id: string;
  name: string;
}

export interface DashboardReport<C extends DashboardClient = DashboardClient> {
  id: string;
  reportType: string;
  assigneeId: string | null;
  clientId: string | null;
  companyId: string | null;
  serial_number: string | null;
  siteAddress: string | null;
  status: string | null;
  scheduledDate: string | null;
  lockReferenceNumber: string | null;
  createdAt: string | null;
  client: C | null;
}

export interface ActiveJob<C extends DashboardClient = DashboardClient> extends DashboardReport<C> {
  statusName: string | null;
  statusColor: string | null;
}

const orNull = <T>(value: T | null | undefined): T | null => (value === undefined || value === null ? null : value);

/** One dashboard report per summary of an enabled type, with its client attached. */
export function buildDashboardReports<C extends DashboardClient>(summaries: readonly DashboardSummary[], clients: readonly C[]): DashboardReport<C>[] {
  const byId = new Map(clients.map((c) => [c.id, c]));
  return summaries
    .filter((s) => isReportTypeEnabled(s.reportType))
    .map((s) => ({
      id: s.id,
      reportType: s.reportType,
      assigneeId: orNull(s.assigneeId),
      clientId: orNull(s.clientId),
      companyId: orNull(s.companyId),
      serial_number: orNull(s.serial_number),
      siteAddress: orNull(s.siteAddress),
      status: orNull(s.status),
      scheduledDate: orNull(s.scheduledDate),
      lockReferenceNumber: orNull(s.lockReferenceNumber),
      createdAt: orNull(s.createdAt),
      client: (s.clientId && byId.get(s.clientId)) || null,
    }));
}

/** The column whose reports are done: the first marked completed, else the last by order; none without columns. */
export function completedColumnId(columns: readonly DashboardColumn[]): string | null {
  const marked = columns.find((c) => c.isCompleted === true);
  if (marked) return marked.id;
  let last: DashboardColumn | null = null;
  for (const column of columns) if (!last || column.order > last.order) last = column;
  return last?.id ?? null;
}

function createdTime(text: string | null): number {
  const time = text ? Date.parse(text) : NaN;
  return Number.isNaN(time) ? -Infinity : time;
}

/** The member's unlocked reports outside the completed column, newest first, with their column's title and colour. */
export function selectActiveJobs<C extends DashboardClient>(
  reports: readonly DashboardReport<C>[],
  columns: readonly DashboardColumn[],
  userId: string | null | undefined,
): ActiveJob<C>[] {
  if (!userId) return [];
  const done = completedColumnId(columns);
  const byId = new Map(columns.map((c) => [c.id, c]));
  return reports
    .filter((r) => r.assigneeId === userId && !r.lockReferenceNumber && (!r.status || r.status !== done))
    .map((r) => {
      const column = r.status ? byId.get(r.status) : undefined;
      return {...r, statusName: column?.title ?? null, statusColor: column?.color ?? null};
    })
    .sort((a, b) => createdTime(b.createdAt) - createdTime(a.createdAt));
}

/** "yyyy-MM-dd" of a local calendar day. */
export function localDayKey(date: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** The calendar day a scheduled date names ("yyyy-MM-dd", or a time stamp read in local time); null when unreadable. */
export function scheduledDay(text: string | null | undefined): string | null {
  const value = text?.trim() ?? '';
  if (/^\d{4}-\d{2}-\d{2}$/.test(value)) return value;
  const time = Date.parse(value);
  return Number.isNaN(time) ? null : localDayKey(new Date(time));
}

/** The member's reports scheduled today or later, whatever their column or lock, earliest first. */
export function selectUpcomingVisits<R extends DashboardReport>(reports: readonly R[], userId: string | null | undefined, now: Date): R[] {
  if (!userId) return [];
  const today = localDayKey(now);
  return reports
    .map((report) => ({report, day: scheduledDay(report.scheduledDate)}))
    .filter((v): v is {report: R; day: string} => v.report.assigneeId === userId && v.day !== null && v.day >= today)
    .sort((a, b) => (a.day < b.day ? -1 : a.day > b.day ? 1 : 0))
    .map((v) => v.report);
}

/** "Today", "Tomorrow", else the weekday in full with the day and short month ("Friday 13 Mar"). */
export function formatVisitDay(day: string, now: Date): string {
  const today = localDayKey(now);
  const tomorrow = localDayKey(new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1));
  if (day === today) return 'Today';
  if (day === tomorrow) return 'Tomorrow';
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y!, m! - 1, d!).toLocaleDateString('en-GB', {weekday: 'long', day: 'numeric', month: 'short'});
}
