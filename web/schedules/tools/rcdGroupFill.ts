import {shortNumber} from '../maxZs.ts';

// The four RCD device columns only make sense together: a group fill copies
// all four, and a row whose recorded values disagree is a conflict, never a
// half-overwritten set.

export const RCD_DETAIL_FIELDS = ['rcd_bsEn', 'rcd_type', 'rcd_ratingA', 'rcd_operatingCurrentMa'] as const;
export type RcdDetailField = (typeof RCD_DETAIL_FIELDS)[number];
export type RcdDetails = Record<RcdDetailField, string>;

export const RCD_DETAIL_INPUTS: readonly {field: RcdDetailField; label: string; placeholder: string}[] = [
  {field: 'rcd_bsEn', label: 'BSEN', placeholder: '61008'},
  {field: 'rcd_type', label: 'Type', placeholder: 'A'},
  {field: 'rcd_ratingA', label: 'Rating (A)', placeholder: '100'},
  {field: 'rcd_operatingCurrentMa', label: 'IΔn (mA)', placeholder: '30'},
];

const asText = (value: unknown) => (typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '');

export function readRcdDetails(row: Readonly<Partial<Record<RcdDetailField, unknown>>>): RcdDetails {
  return {
    rcd_bsEn: asText(row.rcd_bsEn),
    rcd_type: asText(row.rcd_type),
    rcd_ratingA: asText(row.rcd_ratingA),
    rcd_operatingCurrentMa: asText(row.rcd_operatingCurrentMa),
  };
}

export function hasCompleteRcdDetails(details: RcdDetails): boolean {
  return RCD_DETAIL_FIELDS.every((f) => details[f].trim() !== '');
}

const NUMERIC = /^\d+(?:\.\d+)?$|^\.\d+$/;

/** "BS EN 61008-1" equals "61008-1", 30.0 equals 30, case and blanks aside. */
export function normalizeRcdDetailValue(field: RcdDetailField, value: unknown): string {
  const upper = asText(value).toUpperCase();
  if ((field === 'rcd_ratingA' || field === 'rcd_operatingCurrentMa') && NUMERIC.test(upper)) return shortNumber(Number(upper));
  if (field === 'rcd_bsEn') return upper.replace(/^(?:BS\s*(?:EN\s*)?|IEC\s*)/, '').replace(/\s+/g, '');
  return upper;
}

export function groupRecordedRcdDetails(rows: readonly {details: RcdDetails}[]): {details: RcdDetails; count: number}[] {
  const groups = new Map<string, {details: RcdDetails; count: number}>();
  for (const {details} of rows) {
    if (!hasCompleteRcdDetails(details)) continue;
    const key = RCD_DETAIL_FIELDS.map((f) => normalizeRcdDetailValue(f, details[f])).join('\u0000');
    const group = groups.get(key);
    if (group) group.count++;
    else groups.set(key, {details, count: 1});
  }
  return [...groups.values()];
}

/** The fields to write; an empty patch when nothing changes; null for incomplete details or (without replace) a conflict. */
export function planRcdDetailFill(current: RcdDetails, next: RcdDetails, replace: boolean): Partial<RcdDetails> | null {
  if (!hasCompleteRcdDetails(next)) return null;
  if (!replace && RCD_DETAIL_FIELDS.some((f) => current[f].trim() !== '' && normalizeRcdDetailValue(f, current[f]) !== normalizeRcdDetailValue(f, next[f])))
    return null;
  const patch: Partial<RcdDetails> = {};
  for (const field of RCD_DETAIL_FIELDS) {
    const value = next[field].trim();
    if ((replace || current[field].trim() === '') && current[field] !== value) patch[field] = value;
  }
  return patch;
}
