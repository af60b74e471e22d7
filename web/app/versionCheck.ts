import {useEffect} from 'react';
import {RUNNING_APP_VERSION} from '../platform/config.ts';
import {isPlainBrowser} from '../platform/host.ts';
import {bootGuard} from './boot/bootGuard.ts';
import {shouldAttemptVersionRepairIn} from './boot/repairBudget.ts';
import {recoveryAllowsNavigation, restartApp} from '../platform/restart.ts';

export const APP_VERSION_KEY = 'app_version';
export const BOOT_STATE_KEY = 'kelvanor-boot-state-v1';
export const VERSION_REPAIR_STATE_KEY = 'kelvanor-version-repair-state-v1';
export const REPAIR_STEP_TIMEOUT_MS = 2_500;
/** Part of the name of the service-worker toolkit's precache. */
const PRECACHE_MARKER = 'precache';

/** The shared repair budget (see repairBudget.ts); records the attempt when it answers yes. */
export function shouldAttemptVersionRepair(
  latestVersion: unknown,
  trigger = 'version-mismatch',
  runningVersion = RUNNING_APP_VERSION,
  now = Date.now(),
): boolean {
  return shouldAttemptVersionRepairIn(window, latestVersion, trigger, runningVersion, now);
}

export function clearVersionRepairState(version = RUNNING_APP_VERSION): void {
  try {
    localStorage.setItem(APP_VERSION_KEY, version);
    localStorage.removeItem(VERSION_REPAIR_STATE_KEY);
  } catch {
    // storage refused: nothing to clear
  }
}

function withTimeout<T>(work: Promise<T>, label: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${label} timed out`)), REPAIR_STEP_TIMEOUT_MS);
    work.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

/** The footer's full reload: the boot watchdog's repair, or the same steps here. */
export async function forceUpdate(trigger = 'manual-force-update'): Promise<void> {
  if (!recoveryAllowsNavigation()) throw new Error('Recover your unsaved changes before refreshing Kelvanor.');
  const guard = bootGuard();
  if (guard) {
    await guard.repair(trigger);
    return;
  }
  if (typeof navigator !== 'undefined' && navigator.serviceWorker) {
    try {
      await withTimeout(
        navigator.serviceWorker.getRegistrations().then((all) => Promise.all(all.map((r) => r.unregister()))),
        'Service worker unregister',
      );
    } catch (error) {
      console.warn('[ForceUpdate] Failed to unregister service workers:', error);
    }
  }
  if (typeof caches !== 'undefined') {
    try {
      await withTimeout(
        caches.keys().then((names) => Promise.all(names.map((name) => caches.delete(name)))),
        'Cache deletion',
      );
    } catch (error) {
      console.warn('[ForceUpdate] Failed to clear caches:', error);
    }
  }
  for (const key of [APP_VERSION_KEY, BOOT_STATE_KEY]) {
    try {
      localStorage.removeItem(key);
    } catch {
      // ignored
    }
  }
  await restartApp({fresh: true});
}

/** One check of the server's version; a mismatch within the budget runs a full reload. */
export async function checkVersionOnce(trigger: string): Promise<void> {
  const response = await fetch(`/version.json?t=${Date.now()}`, {cache: 'no-store'});
  if (!response.ok) return;
  const body = (await response.json()) as {version?: unknown} | null;
  const version = body?.version;
  if (typeof version !== 'string') return;
  if (version === RUNNING_APP_VERSION) {
    clearVersionRepairState(version);
    return;
  }
  if (shouldAttemptVersionRepair(version, trigger)) await forceUpdate(`version-mismatch:${trigger}`);
}

const TRIGGERS = ['visibilitychange', 'pageshow', 'focus', 'online'] as const;

/** Compares with the server while the app runs (plain browser only). */
export function useVersionCheck(): void {
  useEffect(() => {
    if (!isPlainBrowser()) return;
    let mounted = true;
    let running = false;
    const run = (trigger: string) => {
      if (!mounted || running || navigator.onLine === false) return;
      if (trigger === 'visibilitychange' && document.visibilityState !== 'visible') return;
      running = true;
      checkVersionOnce(trigger)
        .catch(() => undefined)
        .finally(() => {
          running = false;
        });
    };
    const handlers = TRIGGERS.map((name) => [name, () => run(name)] as const);
    for (const [name, handler] of handlers) (name === 'visibilitychange' ? document : window).addEventListener(name, handler);
    run('mount');
    return () => {
      mounted = false;
      for (const [name, handler] of handlers) (name === 'visibilitychange' ? document : window).removeEventListener(name, handler);
    };
  }, []);
}

/** Puts the cached page back into the precache so an evicted entry does not break the next offline start. */
export async function refreshPrecache(): Promise<void> {
  if (typeof caches === 'undefined') return;
  try {
    const name = (await caches.keys()).find((key) => key.includes(PRECACHE_MARKER));
    if (!name) return;
    const cache = await caches.open(name);
    const requests = await cache.keys();
    if (requests.length === 0) {
      console.warn('[PWA-Hardening] Precache empty — triggering refill');
      await fetch('/', {cache: 'reload'}).catch(() => undefined);
      return;
    }
    const page = requests.find((request) => request.url.endsWith('/index.html') || request.url.endsWith('/'));
    if (!page) return;
    const stored = await cache.match(page);
    if (stored) await cache.put(page, stored.clone());
  } catch (error) {
    console.warn('[PWA-Hardening] Cache refresh failed:', error);
  }
}

export interface StorageUsage {
  usageBytes: number;
  quotaBytes: number;
  percentUsed: number;
}

export async function checkStorageUsage(): Promise<StorageUsage | null> {
  if (typeof navigator === 'undefined' || typeof navigator.storage?.estimate !== 'function') return null;
  try {
    const estimate = await navigator.storage.estimate();
    const usageBytes = estimate.usage ?? 0;
    const quotaBytes = estimate.quota ?? 0;
    const percentUsed = quotaBytes === 0 ? 0 : (usageBytes / quotaBytes) * 100;
    if (percentUsed > 80) {
      const mb = (bytes: number) => (bytes / 1_048_576).toFixed(1);
      console.warn(`[PWA-Hardening] Storage usage high: ${percentUsed.toFixed(1)}% (${mb(usageBytes)} MB / ${mb(quotaBytes)} MB)`);
    }
    return {usageBytes, quotaBytes, percentUsed};
  } catch {
    return null;
  }
}

/** On each return to the page: refresh the precache and look at storage use (plain browser only). */
export function usePrecacheRefresh(): void {
  useEffect(() => {
    if (!isPlainBrowser()) return;
    const onVisible = () => {
      if (document.visibilityState !== 'visible') return;
      void refreshPrecache();
      void checkStorageUsage();
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => document.removeEventListener('visibilitychange', onVisible);
  }, []);
}
