import {createCipheriv, createDecipheriv, createHash, randomBytes} from 'node:crypto';
import {Secret, TOTP} from 'otpauth';

export const TOTP_PERIOD_S = 30;
/** One step either side absorbs a phone clock that is up to 30 s off. */
const TOTP_WINDOW = 1;
const ISSUER = 'Kelvanor';

export function newTotpSecret(): string {
  return new Secret({size: 20}).base32;
}

function totpFor(secretBase32: string, label: string): TOTP {
  return new TOTP({
    issuer: ISSUER,
    label,
    algorithm: 'SHA1',
    digits: 6,
    period: TOTP_PERIOD_S,
    secret: Secret.fromBase32(secretBase32),
  });
}

export function totpUri(secretBase32: string, label: string): string {
  return totpFor(secretBase32, label).toString();
}

/** The code of a secret at a time; used by the seed's tests and by nothing at run time. */
export function totpCode(secretBase32: string, timestampMs = Date.now()): string {
  return totpFor(secretBase32, 'code').generate({timestamp: timestampMs});
}

/**
 * The time step a code belongs to, or null when it matches none inside the
 * window. Callers refuse a step at or below the last one accepted, so an
 * observed code cannot be replayed.
 */
export function matchTotpStep(secretBase32: string, code: string, nowMs = Date.now()): number | null {
  if (!/^\d{6}$/.test(code)) return null;
  const delta = totpFor(secretBase32, 'code').validate({token: code, timestamp: nowMs, window: TOTP_WINDOW});
  if (delta === null) return null;
  return Math.floor(nowMs / 1000 / TOTP_PERIOD_S) + delta;
}

/**
 * The TOTP secret has to be read back to check codes, so it cannot be hashed;
 * it is kept AES-256-GCM encrypted under a key that lives in the data folder,
 * not in the database.
 */
export class SecretBox {
  private readonly key: Buffer;

  constructor(keyMaterial: string) {
    this.key = createHash('sha256').update(keyMaterial).digest();
  }

  seal(plain: string): string {
    const iv = randomBytes(12);
    const cipher = createCipheriv('aes-256-gcm', this.key, iv);
    const body = Buffer.concat([cipher.update(plain, 'utf8'), cipher.final()]);
    return ['v1', iv.toString('base64url'), cipher.getAuthTag().toString('base64url'), body.toString('base64url')].join('.');
  }

  open(sealed: string): string {
    const [version, iv, tag, body] = sealed.split('.');
    if (version !== 'v1' || !iv || !tag || body === undefined) throw new Error('Unreadable sealed secret');
    const decipher = createDecipheriv('aes-256-gcm', this.key, Buffer.from(iv, 'base64url'));
    decipher.setAuthTag(Buffer.from(tag, 'base64url'));
    return Buffer.concat([decipher.update(Buffer.from(body, 'base64url')), decipher.final()]).toString('utf8');
  }
}
