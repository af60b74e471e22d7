import {isPlainObject} from '../base/merge.ts';

// A signature block records the member who signed it in their own name, and the
// PDF service prints that member's stored signature image only there. So a write
// may record its own writer as a signer, or keep a signer the stored row already
// records at the same place, and nothing else.

/** The keys under which a signature block records who signed it themselves. */
export const SIGNER_ID_KEYS: ReadonlySet<string> = new Set([
  'signerUserId',
  'supervisorSignerUserId',
  // Certificates whose signatories are flat keys of one part (signatory1Name ...).
  'signatory1SignerUserId',
  'signatory2SignerUserId',
  'inspectedBySignerUserId',
  'reviewedBySignerUserId',
]);

export const FOREIGN_SIGNER = 'A signature block can only record you as its signer. Sign it yourself, or leave the signer empty.';

const isForeign = (value: unknown, memberId: string): value is string => typeof value === 'string' && value !== '' && value !== memberId;

function childOf(value: unknown, key: string | number): unknown {
  if (Array.isArray(value)) return typeof key === 'number' ? value[key] : undefined;
  return isPlainObject(value) && Object.hasOwn(value, key) ? value[key] : undefined;
}

/**
 * The paths (dotted, from the column) at which `next` records a signer other
 * than `memberId` that `previous` does not record at the same place.
 */
export function foreignSignerPaths(next: unknown, previous: unknown, memberId: string, path = ''): string[] {
  const found: string[] = [];
  if (Array.isArray(next)) {
    next.forEach((item, index) => found.push(...foreignSignerPaths(item, childOf(previous, index), memberId, `${path}.${index}`)));
  } else if (isPlainObject(next)) {
    for (const [key, value] of Object.entries(next)) {
      const at = `${path}.${key}`;
      if (SIGNER_ID_KEYS.has(key)) {
        if (isForeign(value, memberId) && childOf(previous, key) !== value) found.push(at);
      } else {
        found.push(...foreignSignerPaths(value, childOf(previous, key), memberId, at));
      }
    }
  }
  return found;
}

/**
 * Empties, in place, every signer other than `memberId` in a record copied into a
 * new report: the copy is the member's own, and its blocks were not signed on it.
 */
export function clearForeignSigners(value: unknown, memberId: string): void {
  if (Array.isArray(value)) {
    for (const item of value) clearForeignSigners(item, memberId);
  } else if (isPlainObject(value)) {
    for (const [key, inner] of Object.entries(value)) {
      if (SIGNER_ID_KEYS.has(key)) {
        if (isForeign(inner, memberId)) value[key] = '';
      } else {
        clearForeignSigners(inner, memberId);
      }
    }
  }
}
