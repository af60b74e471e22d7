// Reading the device standard texts of a schedule row (opd_bsEn, rcd_bsEn):
// which kind of device a row has, the RCBO's RCD companion fields, and
// standard numbers without their "BS EN" prefix. DOM-free.
import type {ScheduleRowValues} from './maxZs.ts';

/** The value as text (the empty text for null or absent), trimmed. */
export function trimText(value: unknown): string {
  return value === null || value === undefined ? '' : String(value).trim();
}

/** True for anything but null, absent or the empty text. */
export function hasCellValue(value: unknown): boolean {
  return value !== null && value !== undefined && value !== '';
}

const DASHES = /[‐‑‒–—−]/g;

function unifyDashes(text: string): string {
  return text.replace(DASHES, '-');
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** The standard number occurs in the text on its own (61009 in BS EN 61009-1, not in 610091). */
export function hasStandardNumber(text: unknown, number: string): boolean {
  const compact = unifyDashes(trimText(text).replace(/\s+/g, ''));
  return new RegExp(`(?<!\\d)${escapeRegExp(number)}(?!\\d)`).test(compact);
}

const wholeWord = (word: string) => new RegExp(`(?<![A-Za-z0-9])${word}(?![A-Za-z0-9])`, 'i');
const RCD_WORDS = [wholeWord('rcd'), wholeWord('rccb'), wholeWord('rcbo')];
const RCD_NUMBERS = ['61008', '61009', '62423', '61540', '62640', '4293'];
const AFDD_WORD = wholeWord('afdd');

export function isRcboStandard(text: unknown): boolean {
  return hasStandardNumber(text, '61009') || wholeWord('rcbo').test(trimText(text));
}

function namesRcd(text: unknown): boolean {
  const value = trimText(text);
  return RCD_WORDS.some((word) => word.test(value)) || RCD_NUMBERS.some((number) => hasStandardNumber(value, number));
}

function namesAfdd(text: unknown): boolean {
  return AFDD_WORD.test(trimText(text)) || hasStandardNumber(text, '62606');
}

/** The row has an RCD or RCBO, by either standard column. */
export function isRcdDevice(row: ScheduleRowValues): boolean {
  return namesRcd(row.opd_bsEn) || namesRcd(row.rcd_bsEn) || hasStandardNumber(row.rcd_bsEn, '60947-2');
}

export function isAfddDevice(row: ScheduleRowValues): boolean {
  return namesAfdd(row.opd_bsEn) || namesAfdd(row.rcd_bsEn);
}

export interface RcboRcdPatch {
  rcd_bsEn?: string;
  rcd_ratingA?: string;
}

/**
 * An RCBO entered as the overcurrent device is also the circuit's RCD: its
 * standard and rating fill the RCD columns, unless the same edit typed them.
 */
export function deriveRcboRcdFields(row: ScheduleRowValues, changedFields: readonly string[]): RcboRcdPatch {
  const changed = new Set(changedFields);
  if ((!changed.has('opd_bsEn') && !changed.has('opd_ratingA')) || !isRcboStandard(row.opd_bsEn)) return {};
  const standard = trimText(row.opd_bsEn);
  let rcdStandard = standard;
  if (namesAfdd(standard) || !hasStandardNumber(standard, '61009')) {
    rcdStandard = /61009(?:-\d+)*(?::\d{4})?/.exec(unifyDashes(standard))?.[0] ?? '61009';
  }
  const patch: RcboRcdPatch = {};
  const typedRcd = changed.has('rcd_bsEn') && trimText(row.rcd_bsEn) !== '';
  if (rcdStandard !== row.rcd_bsEn && !typedRcd) patch.rcd_bsEn = rcdStandard;
  const rating = row.opd_ratingA;
  const typedRating = changed.has('rcd_ratingA') && trimText(row.rcd_ratingA) !== '';
  if (hasCellValue(rating) && rating !== row.rcd_ratingA && !typedRating) patch.rcd_ratingA = String(rating);
  return patch;
}

const STANDARD_PREFIX = /^(?:BS[\s-]*(?:EN|\(EN\))?[\s-]*|EN[\s-]*)(?:IEC\s+)?(?=\d)/i;

/** "BS EN 60898" is 60898, "BS-EN-61009-1" is 61009-1, "BS EN IEC 62606" is 62606; "IEC 60898" stays. */
export function stripStandardPrefix(text: unknown): string {
  return trimText(text).replace(STANDARD_PREFIX, '');
}

/** Rows from photos, test sheets and imported schedules carry bare standard numbers. */
export function normalizeDeviceStandards<T extends ScheduleRowValues>(row: T): T {
  const copy: Record<string, unknown> = {...row};
  if (typeof row.opd_bsEn === 'string') copy.opd_bsEn = stripStandardPrefix(row.opd_bsEn);
  if (typeof row.rcd_bsEn === 'string') copy.rcd_bsEn = stripStandardPrefix(row.rcd_bsEn);
  return copy as T;
}
