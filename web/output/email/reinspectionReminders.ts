// Re-inspection notices derived on the device from the synchronised report
// summaries: a locked report whose next inspection falls within the coming
// 30 days. DOM-free.
import {DAY_MS, utcDay} from './emailClient.ts';

export const REINSPECTION_REMINDER_DAYS = 30;

export interface ReinspectionSummary {
  id: string;
  companyId: string;
  reportType: string;
  siteAddress?: string | null;
  serial_number?: string | null;
  lockReferenceNumber?: string | null;
  nextInspectionDate?: string | null;
}

export interface ReinspectionReminder {
  /** "<report id>:<yyyy-MM-dd>", the key an acknowledgement is stored under. */
  id: string;
  reportId: string;
  companyId: string;
  reportType: string;
  siteAddress: string;
  serialNumber: string;
  nextInspectionDate: string;
  /** The due day at local midnight. */
  dueDate: Date;
  dueDateLabel: string;
  daysUntilDue: number;
}

const pad = (n: number) => String(n).padStart(2, '0');

/** The calendar date of an ISO date ("2026-06-10", or a time stamp) or of a day-first "10/06/2026"; null when unreadable. */
export function readInspectionDate(text: string | null | undefined): Date | null {
  const value = text?.trim() ?? '';
  const iso = /^(\d{4})-(\d{2})-(\d{2})(?:$|T)/.exec(value);
  const dayFirst = /^(\d{1,2})\/(\d{1,2})\/(\d{4})$/.exec(value);
  const [y, m, d] = iso ? [iso[1], iso[2], iso[3]] : dayFirst ? [dayFirst[3], dayFirst[2], dayFirst[1]] : [];
  if (!y) return null;
  const date = new Date(Number(y), Number(m) - 1, Number(d));
  // 31/02/2026 rolls over into March: such a date is not a date.
  return date.getFullYear() === Number(y) && date.getMonth() === Number(m) - 1 && date.getDate() === Number(d) ? date : null;
}

/** The notice for one report summary, or null: unlocked, unreadable, past, or more than 30 days away. */
export function buildReinspectionReminder(summary: ReinspectionSummary, today: Date = new Date()): ReinspectionReminder | null {
  if (!summary.lockReferenceNumber) return null;
  const due = readInspectionDate(summary.nextInspectionDate);
  if (!due) return null;
  const daysUntilDue = Math.round((utcDay(due) - utcDay(today)) / DAY_MS);
  if (daysUntilDue < 0 || daysUntilDue > REINSPECTION_REMINDER_DAYS) return null;
  const nextInspectionDate = `${due.getFullYear()}-${pad(due.getMonth() + 1)}-${pad(due.getDate())}`;
  return {
    id: `${summary.id}:${nextInspectionDate}`,
    reportId: summary.id,
    companyId: summary.companyId,
    reportType: summary.reportType,
    siteAddress: summary.siteAddress ?? '',
    serialNumber: summary.serial_number ?? '',
    nextInspectionDate,
    dueDate: due,
    dueDateLabel: due.toLocaleDateString('en-GB', {day: '2-digit', month: 'short', year: 'numeric'}),
    daysUntilDue,
  };
}

/** "Due today", "Due tomorrow" or "Due in <n> days". */
export function reminderDueText(days: number): string {
  return days === 0 ? 'Due today' : days === 1 ? 'Due tomorrow' : `Due in ${days} days`;
}
