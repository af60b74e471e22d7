// The bell's notices, derived on the device from synchronised rows: instruments
// whose calibration falls due, locked reports whose next inspection is near, and
// the server's QS review notices, each minus what this member acknowledged. DOM-free.
import {addYears, differenceInCalendarDays, format, isValid, parseISO, startOfDay} from 'date-fns';
import {isReportTypeEnabled} from '../../data/reportTypes.ts';
import {CALIBRATION_INTERVAL_YEARS, CALIBRATION_REMINDER_DAYS} from '../../domain/detailsRules.ts';
import {buildReinspectionReminder, type ReinspectionReminder, type ReinspectionSummary} from '../../output/email/reinspectionReminders.ts';

export {buildReinspectionReminder, type ReinspectionReminder};

export interface EquipmentRow {
  id: string;
  companyId?: string | null;
  instrumentType: string;
  make?: string | null;
  model?: string | null;
  serialNumber?: string | null;
  calibrationDate?: string | null;
}

export interface CalibrationReminder {
  /** "<instrument id>:<calibrationDate>", the key an acknowledgement is stored under. */
  id: string;
  instrumentId: string;
  companyId: string;
  instrumentType: string;
  make: string;
  model: string;
  serialNumber: string;
  calibrationDate: string;
  dueDate: Date;
  dueDateLabel: string;
  daysUntilDue: number;
  isOverdue: boolean;
}

export interface QsNotice {
  id: string;
  companyId: string;
  reportId: string;
  reportType: string;
  siteAddress?: string | null;
  serialNumber?: string | null;
  status: string;
  faultSummary?: unknown;
  createdAt: string;
  resolvedAt?: string | null;
}

export interface QsAck {
  notificationId: string;
}
export interface CalibrationAck {
  instrumentId: string;
  calibrationDate: string;
}
export interface ReinspectionAck {
  reportId: string;
  nextInspectionDate: string;
}

/** The reminder for one instrument: due one year after calibration, shown from 30 days before and while overdue. */
export function buildCalibrationReminder(row: EquipmentRow, today: Date): CalibrationReminder | null {
  const text = row.calibrationDate?.trim();
  if (!text || !row.companyId) return null;
  const calibrated = parseISO(text);
  if (!isValid(calibrated)) return null;
  const dueDate = startOfDay(addYears(calibrated, CALIBRATION_INTERVAL_YEARS));
  const daysUntilDue = differenceInCalendarDays(dueDate, startOfDay(today));
  if (daysUntilDue > CALIBRATION_REMINDER_DAYS) return null;
  const calibrationDate = format(calibrated, 'yyyy-MM-dd');
  return {
    id: `${row.id}:${calibrationDate}`,
    instrumentId: row.id,
    companyId: row.companyId,
    instrumentType: row.instrumentType,
    make: row.make ?? '',
    model: row.model ?? '',
    serialNumber: row.serialNumber ?? '',
    calibrationDate,
    dueDate,
    dueDateLabel: format(dueDate, 'dd MMM yyyy'),
    daysUntilDue,
    isOverdue: daysUntilDue < 0,
  };
}

/** "Overdue by <n> days" or "Due in <n> days": a calibration due today is not yet overdue. */
export function calibrationDueText(reminder: Pick<CalibrationReminder, 'daysUntilDue'>): string {
  return reminder.daysUntilDue < 0 ? `Overdue by ${-reminder.daysUntilDue} days` : `Due in ${reminder.daysUntilDue} days`;
}

const byDue = <T extends {dueDate: Date}>(a: T, b: T) => a.dueDate.getTime() - b.dueDate.getTime();

export function pendingCalibrationReminders(equipment: readonly EquipmentRow[], acks: readonly CalibrationAck[], today: Date): CalibrationReminder[] {
  const seen = new Set(acks.map((a) => `${a.instrumentId}:${a.calibrationDate}`));
  return equipment
    .map((row) => buildCalibrationReminder(row, today))
    .filter((r): r is CalibrationReminder => r !== null && !seen.has(r.id))
    .sort(byDue);
}

export function pendingReinspectionReminders(summaries: readonly ReinspectionSummary[], acks: readonly ReinspectionAck[], today: Date): ReinspectionReminder[] {
  const seen = new Set(acks.map((a) => `${a.reportId}:${a.nextInspectionDate}`));
  return summaries
    .filter((s) => isReportTypeEnabled(s.reportType))
    .map((s) => buildReinspectionReminder(s, today))
    .filter((r): r is ReinspectionReminder => r !== null && !seen.has(r.id))
    .sort(byDue);
}

export function pendingQsNotices<T extends QsNotice>(notices: readonly T[], acks: readonly QsAck[]): T[] {
  const seen = new Set(acks.map((a) => a.notificationId));
  return notices.filter((n) => !seen.has(n.id));
}

export const isOpenQsNotice = (notice: Pick<QsNotice, 'status'>) => notice.status === 'issue_detected';

/** Undelivered e-mails, calibrations and re-inspections count; of the QS notices only the open ones. */
export function unreadCount(counts: {emails: number; calibrations: number; reinspections: number; qsNotices: readonly Pick<QsNotice, 'status'>[]}): number {
  return counts.emails + counts.calibrations + counts.reinspections + counts.qsNotices.filter(isOpenQsNotice).length;
}

/** "<type> (<count>), …" of a QS notice's fault summary; unreadable entries are left out. */
export function faultSummaryText(summary: unknown): string {
  if (!Array.isArray(summary)) return '';
  return summary
    .filter((f): f is {type: string; count: number} => typeof f === 'object' && f !== null && typeof (f as {type?: unknown}).type === 'string')
    .map((f) => `${f.type} (${Number(f.count) || 0})`)
    .join(', ');
}

/** The badge: the count, "9+" above nine. */
export const badgeText = (count: number) => (count > 9 ? '9+' : String(count));
