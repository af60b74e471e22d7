// What an appliance row's results mean, in one place for the PAT forms, the
// snippet library and the print payload: the register and the printed report
// must never read a result two ways.

/**
 * An appliance result as the PAT forms read it: true, or a text that reads "PASS" in any
 * case once trimmed, passes; everything else (false, nothing, "N/A", "FAIL") reads "FAIL".
 */
export function toPassFail(value: unknown): 'PASS' | 'FAIL' {
  if (value === true) return 'PASS';
  return typeof value === 'string' && value.trim().toUpperCase() === 'PASS' ? 'PASS' : 'FAIL';
}

/** Results as PASS or FAIL, except on rows read from a tester's export, which keep what it said. */
export function normalizeApplianceRow<R extends Record<string, unknown>>(row: R): R {
  if (row.importedFromPAT === true) return row;
  return {...row, visual: toPassFail(row.visual), polarity: toPassFail(row.polarity), overallStatus: toPassFail(row.overallStatus)};
}

const CONTENT_KEYS = [
  'applianceClass',
  'applianceId',
  'description',
  'visual',
  'polarity',
  'earthContinuityOhms',
  'insulationMOhms',
  'loadKva',
  'leakageMa',
  'overallStatus',
];

const filled = (value: unknown) => value !== undefined && value !== null && !(typeof value === 'string' && value.trim() === '');

/** True when the row holds anything the tester entered; a test date alone is no content. */
export function hasApplianceRowContent(row: unknown): boolean {
  if (!row || typeof row !== 'object') return false;
  const r = row as Record<string, unknown>;
  if (typeof r.comments === 'string' && r.comments.trim() !== '') return true;
  if (Array.isArray(r.photos) && r.photos.length > 0) return true;
  return CONTENT_KEYS.some((key) => filled(r[key]));
}
