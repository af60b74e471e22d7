// Drawn over 62 characters and upper-cased afterwards: letters come out twice
// as often as digits. Certificates already issued carry serials with that
// distribution, so the alphabet stays as it is.
const ALPHABET = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';
// 248 = 4 × 62: bytes from 248 up would favour the first eight characters.
const REJECT_FROM = 248;

function dayOfYear(date: Date): number {
  // Local calendar days; Date.UTC sidesteps daylight-saving hour shifts.
  const start = Date.UTC(date.getFullYear(), 0, 1);
  const today = Date.UTC(date.getFullYear(), date.getMonth(), date.getDate());
  return Math.round((today - start) / 86_400_000) + 1;
}

/** A certificate serial such as "25123-7K": year, day of the year, two random characters. */
export function generateSerialNumber(): string {
  const now = new Date();
  const year = String(now.getFullYear() % 100).padStart(2, '0');
  const day = String(dayOfYear(now)).padStart(3, '0');
  let suffix = '';
  const bytes = new Uint8Array(4);
  while (suffix.length < 2) {
    crypto.getRandomValues(bytes);
    for (const byte of bytes) {
      if (byte >= REJECT_FROM) continue;
      suffix += ALPHABET[byte % ALPHABET.length];
      if (suffix.length === 2) break;
    }
  }
  return `${year}${day}-${suffix.toUpperCase()}`;
}
