/**
 * A device-only PIN that opens a known account's local data without a network.
 * The PIN never leaves the device: only a PBKDF2 verifier is kept, in local storage.
 */

export const OFFLINE_PIN_KEY_PREFIX = 'kelvanor-offline-pin:';
export const OFFLINE_PIN_ITERATIONS = 180_000;
const SALT_BYTES = 16;
const VERIFIER_BITS = 256;
export const OFFLINE_PIN_MAX_FAILURES = 5;
export const OFFLINE_PIN_LOCK_MS = 900_000;
export const OFFLINE_PIN_FORMAT_MESSAGE = 'Offline PIN must be at least 6 digits.';

export interface OfflinePinRecord {
  salt: string;
  verifier: string;
  iterations: number;
  failedAttempts: number;
  lockedUntil?: number;
}

export type OfflinePinCheck =
  {ok: true} | {ok: false; reason: 'missing' | 'invalid'; lockedUntil?: number} | {ok: false; reason: 'locked'; lockedUntil: number};

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

function fromBase64(text: string): Uint8Array {
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}

async function derive(pin: string, salt: Uint8Array, iterations: number): Promise<string> {
  const key = await crypto.subtle.importKey('raw', new TextEncoder().encode(pin), 'PBKDF2', false, ['deriveBits']);
  const bits = await crypto.subtle.deriveBits({name: 'PBKDF2', hash: 'SHA-256', salt: salt as BufferSource, iterations}, key, VERIFIER_BITS);
  return toBase64(new Uint8Array(bits));
}

function storageKey(userId: string): string {
  return OFFLINE_PIN_KEY_PREFIX + userId;
}

function readRecord(userId: string): OfflinePinRecord | null {
  const text = localStorage.getItem(storageKey(userId));
  if (!text) return null;
  try {
    const r = JSON.parse(text) as Partial<OfflinePinRecord> | null;
    if (
      !r ||
      typeof r.salt !== 'string' ||
      typeof r.verifier !== 'string' ||
      typeof r.iterations !== 'number' ||
      !Number.isInteger(r.iterations) ||
      r.iterations < 1
    ) {
      return null;
    }
    fromBase64(r.salt);
    return {
      salt: r.salt,
      verifier: r.verifier,
      iterations: r.iterations,
      failedAttempts: typeof r.failedAttempts === 'number' ? r.failedAttempts : 0,
      ...(typeof r.lockedUntil === 'number' ? {lockedUntil: r.lockedUntil} : {}),
    };
  } catch {
    return null;
  }
}

function writeRecord(userId: string, record: OfflinePinRecord): void {
  localStorage.setItem(storageKey(userId), JSON.stringify(record));
}

export function hasOfflinePin(userId: string): boolean {
  return readRecord(userId) !== null;
}

export async function setOfflinePin(userId: string, pin: string): Promise<void> {
  if (!/^[0-9]{6,}$/.test(pin)) throw new Error(OFFLINE_PIN_FORMAT_MESSAGE);
  const salt = crypto.getRandomValues(new Uint8Array(SALT_BYTES));
  const verifier = await derive(pin, salt, OFFLINE_PIN_ITERATIONS);
  writeRecord(userId, {salt: toBase64(salt), verifier, iterations: OFFLINE_PIN_ITERATIONS, failedAttempts: 0});
}

export function clearOfflinePin(userId: string): void {
  localStorage.removeItem(storageKey(userId));
}

function sameText(a: string, b: string): boolean {
  // Compare every character so the time taken does not depend on where they differ.
  let diff = a.length ^ b.length;
  for (let i = 0; i < Math.max(a.length, b.length); i++) diff |= (a.charCodeAt(i) || 0) ^ (b.charCodeAt(i) || 0);
  return diff === 0;
}

export async function verifyOfflinePin(userId: string, pin: string): Promise<OfflinePinCheck> {
  const record = readRecord(userId);
  if (!record) return {ok: false, reason: 'missing'};
  if (record.lockedUntil !== undefined && record.lockedUntil > Date.now()) {
    return {ok: false, reason: 'locked', lockedUntil: record.lockedUntil};
  }
  const derived = await derive(pin, fromBase64(record.salt), record.iterations);
  if (sameText(derived, record.verifier)) {
    const {lockedUntil: _dropped, ...rest} = record;
    writeRecord(userId, {...rest, failedAttempts: 0});
    return {ok: true};
  }
  const failedAttempts = record.failedAttempts + 1;
  const {lockedUntil: _previous, ...rest} = record;
  if (failedAttempts >= OFFLINE_PIN_MAX_FAILURES) {
    const lockedUntil = Date.now() + OFFLINE_PIN_LOCK_MS;
    writeRecord(userId, {...rest, failedAttempts, lockedUntil});
    return {ok: false, reason: 'locked', lockedUntil};
  }
  writeRecord(userId, {...rest, failedAttempts});
  return {ok: false, reason: 'invalid'};
}
