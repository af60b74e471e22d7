import {addYears, differenceInCalendarDays, format, startOfDay} from 'date-fns';
import {addYearsRollingLeapDay, NEXT_INSPECTION_INTERVALS, parseIsoDay} from './nextInspection.ts';

// The DOM-free rules of the EICR details step and of signing: quick choices,
// date arithmetic on yyyy-MM-dd texts, the snippet context read from Part 3,
// and the instrument calibration status.

export const QUICK_ADD_YEARS: readonly number[] = [5, 10, 20];

export const NEXT_INSPECTION_PRESETS = NEXT_INSPECTION_INTERVALS;
export {parseIsoDay};

export type AssessmentColour = 'green' | 'red' | 'darkRed' | 'amber';
export const OVERALL_ASSESSMENT_OPTIONS: readonly {value: string; colour: AssessmentColour; bold?: true}[] = [
  {value: 'Satisfactory', colour: 'green'},
  {value: 'Unsatisfactory', colour: 'red'},
  {value: 'Further investigation required without delay', colour: 'darkRed', bold: true},
  {value: 'Further investigation required', colour: 'amber'},
];

export const PREMISES_TYPE_OPTIONS: readonly {label: string; description: string; path: string}[] = [
  {label: 'Dwelling', description: 'Residential property', path: 'part3_details.premisesDescription.dwelling'},
  {label: 'Commercial', description: 'Office, retail, etc.', path: 'part3_details.premisesDescription.commercial'},
  {label: 'Industrial', description: 'Manufacturing, etc.', path: 'part3_details.premisesDescription.industrial'},
];

/** How long a calibration lasts and how early the reminder starts. */
export const CALIBRATION_INTERVAL_YEARS = 1;
export const CALIBRATION_REMINDER_DAYS = 30;

const DISPLAY_DATE = 'dd MMM yyyy';

export function toIsoDay(date: Date): string {
  return format(date, 'yyyy-MM-dd');
}

/**
 * Today as the signer's calendar shows it. Taken in local time: just after
 * midnight in the UK summer the UTC date is still yesterday.
 */
export function localToday(now: Date = new Date()): string {
  return toIsoDay(now);
}

/**
 * The inspection date plus n calendar years; a 29 February that the later
 * year lacks rolls over to 1 March, as on the EIC.
 */
export function addInspectionYears(inspectionDate: unknown, years: number): string | null {
  return addYearsRollingLeapDay(inspectionDate, years);
}

/** The quick-add menu's text for n years: "10+". */
export function quickAddYearsText(years: number): string {
  return `${years}+`;
}

interface Part3Like {
  part3_details?: {
    premisesDescription?: {dwelling?: unknown; commercial?: unknown; industrial?: unknown; other?: unknown} | null;
    overallAssessment?: unknown;
  } | null;
}

export type PremiseType = 'dwelling' | 'commercial' | 'industrial' | 'other';

export function snippetPremiseType(report: Part3Like | null | undefined): PremiseType | undefined {
  const premises = report?.part3_details?.premisesDescription;
  if (!premises) return undefined;
  if (premises.dwelling === true) return 'dwelling';
  if (premises.commercial === true) return 'commercial';
  if (premises.industrial === true) return 'industrial';
  if (typeof premises.other === 'string' && premises.other !== '') return 'other';
  return undefined;
}

export function snippetOutcomeType(report: Part3Like | null | undefined): 'satisfactory' | 'unsatisfactory' | undefined {
  const assessment = report?.part3_details?.overallAssessment;
  if (assessment === 'Satisfactory') return 'satisfactory';
  if (assessment === 'Unsatisfactory') return 'unsatisfactory';
  return undefined;
}

export type CalibrationKind = 'overdue' | 'soon' | 'current' | 'unknown';

export interface CalibrationStatus {
  kind: CalibrationKind;
  label: string;
  calibrated: string | null;
  due: string | null;
  reference: string | null;
}

const days = (n: number, word: string) => `${word} ${n} ${n === 1 ? 'day' : 'days'}`;

/**
 * Where an instrument's calibration stands on the test date (else today):
 * overdue, due within the reminder window, current, or unknown without a
 * readable calibration date.
 */
export function getCalibrationStatus(calibrationDate: unknown, testDate: unknown, now: Date = new Date()): CalibrationStatus {
  const test = parseIsoDay(testDate);
  const referenceDay = test ?? startOfDay(now);
  const reference = test ? format(test, DISPLAY_DATE) : null;
  const calibrated = parseIsoDay(typeof calibrationDate === 'string' ? calibrationDate.slice(0, 10) : null);
  if (!calibrated) {
    return {kind: 'unknown', label: 'Calibration date not recorded', calibrated: null, due: null, reference};
  }
  const due = addYears(calibrated, CALIBRATION_INTERVAL_YEARS);
  const d = differenceInCalendarDays(due, referenceDay);
  const afterReference = calibrated > referenceDay;
  const kind: CalibrationKind = afterReference || d < 0 ? 'overdue' : d <= CALIBRATION_REMINDER_DAYS ? 'soon' : 'current';
  let label: string;
  if (afterReference) label = test ? 'Calibration recorded after the test date' : 'Calibration date is in the future';
  else if (d < 0) label = days(-d, 'Calibration overdue by');
  else if (d === 0) label = 'Calibration due today';
  else if (d <= CALIBRATION_REMINDER_DAYS) label = days(d, 'Calibration due in');
  else label = 'Calibration up to date';
  return {kind, label, calibrated: format(calibrated, DISPLAY_DATE), due: format(due, DISPLAY_DATE), reference};
}
