/**
 * The budget of automatic repairs for one version mismatch, shared by the
 * page's boot watchdog (an inline script, before any module) and the running
 * app's version check. The page inlines this function's source, so it must
 * stay free of imports and outer names.
 *
 * At most two repairs per mismatch within two minutes, at least 5 s apart
 * unless the page was loaded fresh ("kv_force_reload"). When localStorage
 * cannot be used the record lives in sessionStorage, else in memory; with
 * nothing that survives a reload at most one repair is allowed, and none when
 * the address carries a "kv_force_reload" stamped less than two minutes ago
 * (that stamp is the previous repair), so a broken deployment can never make
 * the page reload without end.
 */
export function shouldAttemptVersionRepairIn(win: Window, latestVersion: unknown, trigger: string | undefined, runningVersion: string, now: number): boolean {
  const KEY = 'kelvanor-version-repair-state-v1';
  const WINDOW_MS = 120_000;
  const RECENT_MS = 5_000;
  const MAX_ATTEMPTS = 2;
  if (typeof latestVersion !== 'string' || latestVersion === '' || latestVersion === runningVersion) return false;

  let stamp: string | null;
  try {
    stamp = new URLSearchParams(win.location.search).get('kv_force_reload');
  } catch {
    stamp = null;
  }
  const fresh = stamp !== null;

  // The first store that can be written and read back.
  let store: Storage | null = null;
  const candidates: Array<() => Storage> = [() => win.localStorage, () => win.sessionStorage];
  for (const candidate of candidates) {
    try {
      const s = candidate();
      s.setItem('kelvanor-storage-probe', '1');
      const ok = s.getItem('kelvanor-storage-probe') === '1';
      s.removeItem('kelvanor-storage-probe');
      if (ok) {
        store = s;
        break;
      }
    } catch {
      // try the next one
    }
  }
  const memoryHolder = win as unknown as {__KELVANOR_REPAIR_BUDGET__?: string};

  let raw: string | null = null;
  if (store) {
    try {
      raw = store.getItem(KEY);
    } catch {
      store = null;
    }
  }
  if (!store) {
    raw = memoryHolder.__KELVANOR_REPAIR_BUDGET__ ?? null;
    const stampedAt = stamp === null ? NaN : Number(stamp);
    if (Number.isFinite(stampedAt) && now - stampedAt >= 0 && now - stampedAt < WINDOW_MS) return false;
  }

  let previous: Record<string, unknown> | null;
  try {
    const parsed: unknown = raw ? JSON.parse(raw) : null;
    previous = parsed && typeof parsed === 'object' ? (parsed as Record<string, unknown>) : null;
  } catch {
    previous = null;
  }
  const same =
    previous !== null &&
    previous.latestVersion === latestVersion &&
    previous.runningVersion === runningVersion &&
    typeof previous.firstAttemptAt === 'number' &&
    now - previous.firstAttemptAt <= WINDOW_MS;
  const attempts = same && typeof previous!.attempts === 'number' ? previous!.attempts : 0;
  const lastAttemptAt = same && typeof previous!.lastAttemptAt === 'number' ? previous!.lastAttemptAt : 0;
  const firstAttemptAt = same ? (previous!.firstAttemptAt as number) : now;

  if (attempts > 0 && now - lastAttemptAt < RECENT_MS && !fresh) return false;
  if (attempts >= (store ? MAX_ATTEMPTS : 1)) return false;

  const next = JSON.stringify({
    latestVersion,
    runningVersion,
    attempts: attempts + 1,
    firstAttemptAt,
    lastAttemptAt: now,
    trigger: trigger || 'boot-version-mismatch',
  });
  memoryHolder.__KELVANOR_REPAIR_BUDGET__ = next;
  if (store) {
    try {
      store.setItem(KEY, next);
    } catch {
      // the memory copy above still counts this attempt
    }
  }
  return true;
}
