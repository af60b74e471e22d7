import {createHash, randomBytes} from 'node:crypto';

export const RECOVERY_CODE_COUNT = 10;
// No 0/O, 1/I/L: the codes are copied from paper.
const ALPHABET = 'ABCDEFGHJKMNPQRSTUVWXYZ23456789';

/** Codes of the form "ABCD-1234": 8 characters, about 39 bits each. */
export function generateRecoveryCodes(count = RECOVERY_CODE_COUNT): string[] {
  const codes = new Set<string>();
  while (codes.size < count) {
    const chars: string[] = [];
    while (chars.length < 8) {
      for (const byte of randomBytes(16)) {
        if (byte < 256 - (256 % ALPHABET.length) && chars.length < 8) chars.push(ALPHABET[byte % ALPHABET.length]!);
      }
    }
    codes.add(`${chars.slice(0, 4).join('')}-${chars.slice(4).join('')}`);
  }
  return [...codes];
}

/** Case, blanks and hyphens do not matter when a code is typed back. */
export function normaliseRecoveryCode(code: string): string {
  return code.toUpperCase().replace(/[\s-]+/g, '');
}

export function hashRecoveryCode(code: string): string {
  return createHash('sha256')
    .update(`kelvanor-recovery:${normaliseRecoveryCode(code)}`)
    .digest('hex');
}
