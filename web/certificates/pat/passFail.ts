/**
 * An appliance result as the PAT forms read it: true, or a text that reads "PASS" in any
 * case once trimmed, passes; everything else (false, nothing, "N/A", "FAIL") reads "FAIL".
 */
export function toPassFail(value: unknown): 'PASS' | 'FAIL' {
  if (value === true) return 'PASS';
  return typeof value === 'string' && value.trim().toUpperCase() === 'PASS' ? 'PASS' : 'FAIL';
}
