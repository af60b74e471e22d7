import {webcrypto} from 'node:crypto';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {OFFLINE_PIN_KEY_PREFIX, clearOfflinePin, hasOfflinePin, setOfflinePin, verifyOfflinePin} from './offlinePin.ts';

// jsdom's crypto lacks subtle; the browser and the shell have it.
if (!globalThis.crypto?.subtle) vi.stubGlobal('crypto', webcrypto);

beforeEach(() => localStorage.clear());
afterEach(() => vi.useRealTimers());

const record = (id: string) => JSON.parse(localStorage.getItem(OFFLINE_PIN_KEY_PREFIX + id)!) as Record<string, unknown>;

describe('setOfflinePin', () => {
  it.each(['12345', ' 12345', '12a456', '', '123 456'])('refuses %j', async (pin) => {
    await expect(setOfflinePin('u1', pin)).rejects.toThrow('Offline PIN must be at least 6 digits.');
    expect(hasOfflinePin('u1')).toBe(false);
  });

  it('stores a salted PBKDF2 verifier, never the PIN', async () => {
    await setOfflinePin('u1', '1234567');
    const stored = record('u1');
    expect(stored).toMatchObject({iterations: 180_000, failedAttempts: 0});
    expect(atob(stored.salt as string)).toHaveLength(16);
    expect(atob(stored.verifier as string)).toHaveLength(32);
    expect(JSON.stringify(stored)).not.toContain('1234567');
    expect(await verifyOfflinePin('u1', '1234567')).toEqual({ok: true});
  });
});

describe('verifyOfflinePin', () => {
  it('answers missing without a record or with one that does not parse', async () => {
    expect(await verifyOfflinePin('nobody', '123456')).toEqual({ok: false, reason: 'missing'});
    localStorage.setItem(OFFLINE_PIN_KEY_PREFIX + 'bad', '{not json');
    expect(hasOfflinePin('bad')).toBe(false);
    expect(await verifyOfflinePin('bad', '123456')).toEqual({ok: false, reason: 'missing'});
  });

  it('locks on the fifth wrong PIN for 15 minutes, and again on each wrong PIN after', async () => {
    await setOfflinePin('u1', '246810');
    vi.useFakeTimers({toFake: ['Date']});
    for (let i = 0; i < 4; i++) expect(await verifyOfflinePin('u1', '000000')).toEqual({ok: false, reason: 'invalid'});
    const fifth = await verifyOfflinePin('u1', '000000');
    expect(fifth).toMatchObject({ok: false, reason: 'locked'});
    expect(await verifyOfflinePin('u1', '246810')).toMatchObject({ok: false, reason: 'locked'});
    vi.setSystemTime(Date.now() + 15 * 60_000 + 1);
    expect(await verifyOfflinePin('u1', '000000')).toMatchObject({ok: false, reason: 'locked'});
    vi.setSystemTime(Date.now() + 15 * 60_000 + 1);
    expect(await verifyOfflinePin('u1', '246810')).toEqual({ok: true});
    expect(record('u1')).toMatchObject({failedAttempts: 0});
    expect(record('u1')).not.toHaveProperty('lockedUntil');
  });

  it('verifies a record with its own iteration count', async () => {
    await setOfflinePin('u1', '135790');
    const salt = Uint8Array.from(atob(record('u1').salt as string), (c) => c.charCodeAt(0));
    const key = await crypto.subtle.importKey('raw', new TextEncoder().encode('135790'), 'PBKDF2', false, ['deriveBits']);
    const bits = await crypto.subtle.deriveBits({name: 'PBKDF2', hash: 'SHA-256', salt, iterations: 1_000}, key, 256);
    const verifier = btoa(String.fromCharCode(...new Uint8Array(bits)));
    localStorage.setItem(OFFLINE_PIN_KEY_PREFIX + 'u1', JSON.stringify({...record('u1'), iterations: 1_000, verifier}));
    expect(await verifyOfflinePin('u1', '135790')).toEqual({ok: true});
  });

  it('a new PIN replaces the old one and its lock; clearing removes it', async () => {
    await setOfflinePin('u1', '111111');
    for (let i = 0; i < 5; i++) await verifyOfflinePin('u1', '999999');
    await setOfflinePin('u1', '222222');
    expect(await verifyOfflinePin('u1', '222222')).toEqual({ok: true});
    expect(await verifyOfflinePin('u1', '111111')).toEqual({ok: false, reason: 'invalid'});
    clearOfflinePin('u1');
    expect(hasOfflinePin('u1')).toBe(false);
  });
});
