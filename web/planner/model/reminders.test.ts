import {describe, expect, it} from 'vitest';
import {reminderDueText} from '../../output/email/reinspectionReminders.ts';
import {
  badgeText,
  buildCalibrationReminder,
  calibrationDueText,
  faultSummaryText,
  pendingCalibrationReminders,
  pendingQsNotices,
  pendingReinspectionReminders,
  unreadCount,
  type EquipmentRow,
} from './reminders.ts';

const day = (iso: string) => new Date(`${iso}T18:45:00`);
const meter: EquipmentRow = {
  id: 'm1',
  companyId: 'co',
  instrumentType: 'Multifunction tester',
  make: 'Megger',
  model: 'MFT1741',
  calibrationDate: '2025-03-01',
};

describe('calibration reminders', () => {
  it.each([
    ['2026-01-29', null, null],
    ['2026-01-30', 30, 'Due in 30 days'],
    ['2026-03-01', 0, 'Due in 0 days'],
    ['2026-03-02', -1, 'Overdue by 1 days'],
    ['2027-09-01', -549, 'Overdue by 549 days'],
  ])('on %s: %s days', (today, days, text) => {
    const reminder = buildCalibrationReminder(meter, day(today));
    expect(reminder?.daysUntilDue ?? null).toBe(days);
    if (reminder) expect(calibrationDueText(reminder)).toBe(text);
    if (reminder) expect(reminder.isOverdue).toBe(days! < 0);
  });

  it('keys the reminder by instrument and calibration day, and skips rows it cannot read', () => {
    expect(buildCalibrationReminder({...meter, calibrationDate: '2025-03-01T00:00:00'}, day('2026-02-01'))).toMatchObject({
      id: 'm1:2025-03-01',
      calibrationDate: '2025-03-01',
      dueDateLabel: '01 Mar 2026',
    });
    expect(buildCalibrationReminder({...meter, calibrationDate: 'last spring'}, day('2026-02-01'))).toBeNull();
    expect(buildCalibrationReminder({...meter, calibrationDate: null}, day('2026-02-01'))).toBeNull();
    expect(buildCalibrationReminder({...meter, companyId: null}, day('2026-02-01'))).toBeNull();
  });

  it('drops acknowledged ones until a new calibration date, earliest due first', () => {
    const older = {...meter, id: 'm2', calibrationDate: '2025-02-10'};
    const acks = [{instrumentId: 'm1', calibrationDate: '2025-03-01'}];
    expect(pendingCalibrationReminders([meter, older], acks, day('2026-02-15')).map((r) => r.id)).toEqual(['m2:2025-02-10']);
    // Recalibrated: a new key, so a new reminder once it falls due again.
    expect(pendingCalibrationReminders([{...meter, calibrationDate: '2025-03-05'}], acks, day('2026-02-15')).map((r) => r.id)).toEqual(['m1:2025-03-05']);
  });
});

describe('re-inspection reminders', () => {
  const locked = {id: 'r1', companyId: 'co', reportType: 'EICR', lockReferenceNumber: 'L1', nextInspectionDate: '10/06/2026'};
  it('reads "Due today" on the due day and "Due tomorrow" the day before, unlike a calibration', () => {
    const [dueToday] = pendingReinspectionReminders([locked], [], day('2026-06-10'));
    expect(reminderDueText(dueToday!.daysUntilDue)).toBe('Due today');
    expect(calibrationDueText({daysUntilDue: 0})).toBe('Due in 0 days');
    const [dueTomorrow] = pendingReinspectionReminders([locked], [], day('2026-06-09'));
    expect(reminderDueText(dueTomorrow!.daysUntilDue)).toBe('Due tomorrow');
  });

  it('leaves out acknowledged dates, unknown types and unlocked reports, earliest first', () => {
    const rows = [
      locked,
      {...locked, id: 'r2', nextInspectionDate: '2026-06-01'},
      {...locked, id: 'r3', reportType: 'NOPE'},
      {...locked, id: 'r4', lockReferenceNumber: null},
    ];
    expect(pendingReinspectionReminders(rows, [], day('2026-05-20')).map((r) => r.id)).toEqual(['r2:2026-06-01', 'r1:2026-06-10']);
    const acks = [{reportId: 'r2', nextInspectionDate: '2026-06-01'}];
    expect(pendingReinspectionReminders(rows, acks, day('2026-05-20')).map((r) => r.id)).toEqual(['r1:2026-06-10']);
    // The date moved: the acknowledgement no longer covers it.
    expect(pendingReinspectionReminders([{...rows[1]!, nextInspectionDate: '2026-06-02'}], acks, day('2026-05-20'))).toHaveLength(1);
  });
});

describe('QS notices and the count', () => {
  const open = {id: 'q1', companyId: 'co', reportId: 'r1', reportType: 'EICR', status: 'issue_detected', createdAt: '2026-03-01T10:00:00Z'};
  const resolved = {...open, id: 'q2', status: 'resolved', resolvedAt: '2026-03-02T10:00:00Z'};

  it('lists resolved notices without counting them, and drops acknowledged ones', () => {
    const notices = pendingQsNotices([open, resolved], [{notificationId: 'q1'}]);
    expect(notices.map((n) => n.id)).toEqual(['q2']);
    expect(unreadCount({emails: 1, calibrations: 2, reinspections: 3, qsNotices: [open, resolved]})).toBe(7);
    expect(unreadCount({emails: 0, calibrations: 0, reinspections: 0, qsNotices: notices})).toBe(0);
  });

  it.each([
    [9, '9'],
    [10, '9+'],
  ])('shows %i as %s on the badge', (count, text) => expect(badgeText(count)).toBe(text));

  it('words the fault summary', () => {
    expect(faultSummaryText([{type: 'C1', count: 2}, {type: 'C2', count: 1}, 'junk'])).toBe('C1 (2), C2 (1)');
    expect(faultSummaryText(null)).toBe('');
  });
});
