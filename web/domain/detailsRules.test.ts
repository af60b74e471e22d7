import {afterAll, beforeAll, describe, expect, it} from 'vitest';
import {addInspectionYears, getCalibrationStatus, localToday, parseIsoDay, quickAddYearsText, snippetOutcomeType, snippetPremiseType} from './detailsRules.ts';

describe('next inspection date', () => {
  it.each([
    ['2024-03-01', 5, '2029-03-01'],
    ['2024-02-29', 3, '2027-03-01'],
    ['2024-02-29', 5, '2029-03-01'],
    ['2024-02-29', 4, '2028-02-29'],
    ['2023-12-31', 10, '2033-12-31'],
    ['2024-02-30', 5, null],
    ['01/03/2024', 5, null],
    ['', 5, null],
    [null, 5, null],
  ])('%s plus %i years is %s', (from, years, expected) => {
    expect(addInspectionYears(from, years)).toBe(expected);
  });

  it('quick-add years write "<n>+"', () => {
    expect(quickAddYearsText(10)).toBe('10+');
  });

  it('reads only real yyyy-MM-dd days', () => {
    expect(parseIsoDay('2023-02-29')).toBeNull();
    expect(parseIsoDay('2024-02-29')?.getDate()).toBe(29);
  });
});

describe('today for a signature is the local calendar day', () => {
  const zone = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = 'Europe/London';
  });
  afterAll(() => {
    process.env.TZ = zone;
  });

  it('just after midnight in British Summer Time, today is the local date, not the UTC one', () => {
    // 00:30 on 1 June in London is 23:30 on 31 May in UTC.
    const localMidnightish = new Date(2025, 5, 1, 0, 30);
    expect(localMidnightish.toISOString().slice(0, 10)).toBe('2025-05-31');
    expect(localToday(localMidnightish)).toBe('2025-06-01');
    const lateEvening = new Date(2025, 11, 31, 23, 45);
    expect(localToday(lateEvening)).toBe('2025-12-31');
  });
});

describe('snippet context from Part 3', () => {
  it.each([
    [{dwelling: true, commercial: true}, 'dwelling'],
    [{commercial: true}, 'commercial'],
    [{industrial: true}, 'industrial'],
    [{other: 'School'}, 'other'],
    [{dwelling: 'yes', other: ''}, undefined],
    [null, undefined],
  ])('premises %j gives %s', (premisesDescription, expected) => {
    expect(snippetPremiseType({part3_details: {premisesDescription}})).toBe(expected);
  });

  it.each([
    ['Satisfactory', 'satisfactory'],
    ['Unsatisfactory', 'unsatisfactory'],
    ['Further investigation required', undefined],
  ])('assessment %s gives %s', (overallAssessment, expected) => {
    expect(snippetOutcomeType({part3_details: {overallAssessment}})).toBe(expected);
  });
});

describe('getCalibrationStatus', () => {
  const now = new Date(2025, 0, 15, 14, 0);
  it.each([
    ['2024-01-10', '2024-12-20', 'soon', 'Calibration due in 21 days'],
    ['2024-01-10', '2025-01-09', 'soon', 'Calibration due in 1 day'],
    ['2024-01-10', '2025-01-10', 'soon', 'Calibration due today'],
    ['2024-01-10', '2025-01-11', 'overdue', 'Calibration overdue by 1 day'],
    ['2024-01-10', '2025-01-20', 'overdue', 'Calibration overdue by 10 days'],
    ['2024-01-10', '2024-12-10', 'current', 'Calibration up to date'],
    ['2024-12-21', '2024-12-20', 'overdue', 'Calibration recorded after the test date'],
    ['2024-06-01T09:30:00.000Z', '2024-07-01', 'current', 'Calibration up to date'],
  ])('calibrated %s, tested %s: %s, %s', (calibration, test, kind, label) => {
    expect(getCalibrationStatus(calibration, test, now)).toMatchObject({kind, label});
  });

  it('formats the three dates', () => {
    expect(getCalibrationStatus('2024-01-10', '2024-12-20', now)).toEqual({
      kind: 'soon',
      label: 'Calibration due in 21 days',
      calibrated: '10 Jan 2024',
      due: '10 Jan 2025',
      reference: '20 Dec 2024',
    });
  });

  it('without a valid test date measures from today and gives no reference', () => {
    expect(getCalibrationStatus('2024-01-20', 'not a date', now)).toEqual({
      kind: 'soon',
      label: 'Calibration due in 5 days',
      calibrated: '20 Jan 2024',
      due: '20 Jan 2025',
      reference: null,
    });
    expect(getCalibrationStatus('2025-02-01', undefined, now).label).toBe('Calibration date is in the future');
  });

  it('an unreadable calibration date is unknown, keeping the test date as reference', () => {
    expect(getCalibrationStatus('', '2024-12-20', now)).toEqual({
      kind: 'unknown',
      label: 'Calibration date not recorded',
      calibrated: null,
      due: null,
      reference: '20 Dec 2024',
    });
    expect(getCalibrationStatus(null, undefined, now).reference).toBeNull();
  });
});
