import {addYears, isValid, parse, format} from 'date-fns';

// The quick choices for a recommended next inspection, shared by every
// certificate that recommends one, and the date arithmetic on yyyy-MM-dd texts.

export interface NextInspectionInterval {
  years: number;
  label: string;
  description: string;
}

export const NEXT_INSPECTION_INTERVALS: readonly NextInspectionInterval[] = [
  {years: 3, label: '3 Years', description: 'Commercial / High-risk'},
  {years: 5, label: '5 Years', description: 'Standard domestic'},
  {years: 10, label: '10 Years', description: 'New installation'},
];

const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/** The day a yyyy-MM-dd text names, as a local date; null for anything else (2024-02-30 included). */
export function parseIsoDay(value: unknown): Date | null {
  if (typeof value !== 'string' || !ISO_DATE.test(value)) return null;
  const day = parse(value, 'yyyy-MM-dd', new Date(2000, 0, 1));
  return isValid(day) && format(day, 'yyyy-MM-dd') === value ? day : null;
}

/**
 * The date n calendar years on, where a 29 February that the later year lacks
 * rolls over to 1 March (the same day count into the year, as a calendar
 * overflow gives it); null for a text that names no day.
 */
export function addYearsRollingLeapDay(value: unknown, years: number): string | null {
  const day = parseIsoDay(value);
  if (!day) return null;
  const moved = addYears(day, years);
  // addYears clamps 29 February to the 28th; the overflow reading is the 1st of March.
  const rolled = day.getMonth() === 1 && day.getDate() === 29 && moved.getDate() === 28 ? new Date(moved.getFullYear(), 2, 1) : moved;
  return format(rolled, 'yyyy-MM-dd');
}
