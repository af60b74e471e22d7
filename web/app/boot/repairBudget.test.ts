import {describe, expect, it} from 'vitest';
import {shouldAttemptVersionRepairIn} from './repairBudget.ts';

const KEY = 'kelvanor-version-repair-state-v1';

class MemoryStorage implements Storage {
  private items = new Map<string, string>();
  constructor(private readonly broken = false) {}
  get length() {
    return this.items.size;
  }
  clear() {
    this.items.clear();
  }
  getItem(key: string) {
    if (this.broken) throw new DOMException('denied', 'SecurityError');
    return this.items.get(key) ?? null;
  }
  key(index: number) {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string) {
    if (this.broken) throw new DOMException('denied', 'SecurityError');
    this.items.delete(key);
  }
  setItem(key: string, value: string) {
    if (this.broken) throw new DOMException('denied', 'SecurityError');
    this.items.set(key, value);
  }
}

function fakeWindow(options: {search?: string; local?: Storage; session?: Storage} = {}): Window {
  return {
    location: {search: options.search ?? ''},
    localStorage: options.local ?? new MemoryStorage(),
    sessionStorage: options.session ?? new MemoryStorage(),
  } as unknown as Window;
}

const T0 = 1_800_000_000_000;

describe('repair budget for a version mismatch', () => {
  it.each([
    ['not a string', 42],
    ['empty', ''],
    ['the running version', '0.6.45'],
  ])('never repairs towards a version that is %s', (_label, latest) => {
    expect(shouldAttemptVersionRepairIn(fakeWindow(), latest, 'boot', '0.6.45', T0)).toBe(false);
  });

  it('allows two repairs in 120 s, the second within 5 s only on a fresh address, and renews after 120 s', () => {
    const local = new MemoryStorage();
    const plain = fakeWindow({local});
    const fresh = fakeWindow({local, search: `?kv_force_reload=${T0}`});
    expect(shouldAttemptVersionRepairIn(plain, '9.9.9', 'boot', '0.6.45', T0)).toBe(true);
    expect(JSON.parse(local.getItem(KEY)!)).toEqual({
      latestVersion: '9.9.9',
      runningVersion: '0.6.45',
      attempts: 1,
      firstAttemptAt: T0,
      lastAttemptAt: T0,
      trigger: 'boot',
    });
    // Too soon after the first, unless the page was loaded by the repair.
    expect(shouldAttemptVersionRepairIn(plain, '9.9.9', 'boot', '0.6.45', T0 + 1_000)).toBe(false);
    expect(shouldAttemptVersionRepairIn(fresh, '9.9.9', 'boot', '0.6.45', T0 + 1_000)).toBe(true);
    // The budget is spent for this mismatch...
    expect(shouldAttemptVersionRepairIn(fresh, '9.9.9', 'boot', '0.6.45', T0 + 2_000)).toBe(false);
    expect(shouldAttemptVersionRepairIn(plain, '9.9.9', 'boot', '0.6.45', T0 + 120_000)).toBe(false);
    // ...but another server version starts a new one,
    expect(shouldAttemptVersionRepairIn(plain, '9.9.10', 'boot', '0.6.45', T0 + 3_000)).toBe(true);
    // and 120 s after a series began it renews.
    local.setItem(KEY, JSON.stringify({...JSON.parse(local.getItem(KEY)!), attempts: 2}));
    expect(shouldAttemptVersionRepairIn(plain, '9.9.10', 'boot', '0.6.45', T0 + 3_000 + 120_000)).toBe(false);
    expect(shouldAttemptVersionRepairIn(plain, '9.9.10', 'boot', '0.6.45', T0 + 3_000 + 120_001)).toBe(true);
  });

  it('treats a broken record as no record', () => {
    const local = new MemoryStorage();
    local.setItem(KEY, '{not json');
    expect(shouldAttemptVersionRepairIn(fakeWindow({local}), '9.9.9', undefined, '0.6.45', T0)).toBe(true);
    expect(JSON.parse(local.getItem(KEY)!).trigger).toBe('boot-version-mismatch');
  });

  it('keeps the budget in sessionStorage when localStorage refuses', () => {
    const session = new MemoryStorage();
    const win = fakeWindow({local: new MemoryStorage(true), session});
    expect(shouldAttemptVersionRepairIn(win, '9.9.9', 'boot', '0.6.45', T0)).toBe(true);
    expect(JSON.parse(session.getItem(KEY)!).attempts).toBe(1);
    // A reload keeps the tab's sessionStorage, so the usual two apply.
    const reloaded = fakeWindow({local: new MemoryStorage(true), session, search: `?kv_force_reload=${T0}`});
    expect(shouldAttemptVersionRepairIn(reloaded, '9.9.9', 'boot', '0.6.45', T0 + 1_000)).toBe(true);
    expect(shouldAttemptVersionRepairIn(reloaded, '9.9.9', 'boot', '0.6.45', T0 + 2_000)).toBe(false);
  });

  it('allows one repair at most when nothing survives a reload', () => {
    const broken = () => ({local: new MemoryStorage(true), session: new MemoryStorage(true)});
    const first = fakeWindow(broken());
    expect(shouldAttemptVersionRepairIn(first, '9.9.9', 'boot', '0.6.45', T0)).toBe(true);
    expect(shouldAttemptVersionRepairIn(first, '9.9.9', 'boot', '0.6.45', T0 + 10_000)).toBe(false);
    // The page the repair loaded carries its stamp: no second repair...
    const after = fakeWindow({...broken(), search: `?kv_force_reload=${T0}`});
    expect(shouldAttemptVersionRepairIn(after, '9.9.9', 'boot', '0.6.45', T0 + 500)).toBe(false);
    expect(shouldAttemptVersionRepairIn(after, '9.9.9', 'boot', '0.6.45', T0 + 119_999)).toBe(false);
    // ...until the stamp is older than the repair window.
    const later = fakeWindow({...broken(), search: `?kv_force_reload=${T0}`});
    expect(shouldAttemptVersionRepairIn(later, '9.9.9', 'boot', '0.6.45', T0 + 120_000)).toBe(true);
  });
});
