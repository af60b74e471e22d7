import {describe, expect, it} from 'vitest';
import {buildReinspectionReminder, readInspectionDate, reminderDueText, type ReinspectionSummary} from './reinspectionReminders.ts';

const summary = (over: Partial<ReinspectionSummary> = {}): ReinspectionSummary => ({
  id: 'r1',
  companyId: 'co',
  reportType: 'EICR',
  siteAddress: '7 Mill Lane',
  serial_number: '26032-AB',
  lockReferenceNumber: 'EICR-1',
  nextInspectionDate: '10/06/2026',
  ...over,
});
const day = (iso: string) => new Date(`${iso}T09:30:00`);

describe('buildReinspectionReminder', () => {
  it.each([
    ['a day-first date, 31 days before', summary(), '2026-05-10', null],
    ['a day-first date, 30 days before', summary(), '2026-05-11', 30],
    ['on the due day', summary(), '2026-06-10', 0],
    ['the day after', summary(), '2026-06-11', null],
    ['an ISO date', summary({nextInspectionDate: '2026-06-10'}), '2026-06-09', 1],
    ['an ISO time stamp', summary({nextInspectionDate: '2026-06-10T00:00:00.000Z'}), '2026-06-01', 9],
    ['an unlocked report', summary({lockReferenceNumber: null}), '2026-06-01', null],
    ['no date', summary({nextInspectionDate: null}), '2026-06-01', null],
    ['a date that does not exist', summary({nextInspectionDate: '31/02/2026'}), '2026-02-20', null],
    ['text that is no date', summary({nextInspectionDate: 'next June'}), '2026-06-01', null],
  ] as const)('%s', (_name, row, today, days) => {
    const reminder = buildReinspectionReminder(row, day(today));
    expect(reminder?.daysUntilDue ?? null).toBe(days);
  });

  it('keys the notice by report and ISO due date, for acknowledgements', () => {
    expect(buildReinspectionReminder(summary(), day('2026-06-01'))).toMatchObject({
      id: 'r1:2026-06-10',
      reportId: 'r1',
      nextInspectionDate: '2026-06-10',
      dueDateLabel: '10 Jun 2026',
      serialNumber: '26032-AB',
    });
  });

  it('reads the two date forms and words the distance', () => {
    expect(readInspectionDate('5/3/2026')?.toDateString()).toBe(new Date(2026, 2, 5).toDateString());
    expect([0, 1, 12].map(reminderDueText)).toEqual(['Due today', 'Due tomorrow', 'Due in 12 days']);
  });
});
