/**
 * The boot watchdog: counts launches, shows the splash's recovery panel when
 * start-up stalls or fails, repairs a browser copy that serves an outdated
 * version, and publishes the `BootGuard` through which the app ends the boot.
 *
 * It runs as an inline script before the main module, so that it still works
 * when the main module or one of its chunks fails to load: the page inlines
 * this function's source (see `BOOT_WATCHDOG_SCRIPT`), which must therefore
 * stay free of imports and outer names. The repair budget comes in as an
 * argument for the same reason.
 */
export interface BootGuard {
  markAppReady(): void;
  showRecovery(reason?: string): void;
  repair(trigger?: string): Promise<void>;
  shouldSuspendAutoUpdate(): boolean;
}

export interface WatchdogConfig {
  runningVersion: string;
  mobileBuild: boolean;
}

type RepairBudget = (win: Window, latest: unknown, trigger: string | undefined, running: string, now: number) => boolean;

export function installBootWatchdog(win: Window, config: WatchdogConfig, repairBudget: RepairBudget): BootGuard {
  const BOOT_STATE_KEY = 'kelvanor-boot-state-v1';
  const APP_VERSION_KEY = 'app_version';
  const VERSION_REPAIR_STATE_KEY = 'kelvanor-version-repair-state-v1';
  const STARTUP_STALL_TIMEOUT_MS = 13_000;
  const SUSPENDED_STALL_TIMEOUT_MS = 1_500;
  const FAILURE_WINDOW_MS = 60_000;
  const MAX_FAILED_LAUNCHES = 2;
  const REPAIR_STEP_TIMEOUT_MS = 2_500;
  const PRELOAD_ERROR_MARKER = '__kelvanor_preload_error__';
  const LEAVING_MS = 10_000;
  const TEXT_STALL = 'Kelvanor is taking a little longer than usual to start. A full reload can refresh the app and fetch the latest version.';
  const TEXT_STALL_SUSPENDED = 'Kelvanor is still taking longer than usual to start. A full reload can refresh the app and fetch the latest version.';
  const TEXT_DEFAULT = 'Kelvanor is taking a little longer than usual to start. You can do a full reload to refresh the app and fetch the latest version.';
  const doc = win.document;
  const w = win as unknown as Record<string, unknown>;
  const isNativeShell = config.mobileBuild || w.__KELVANOR_SHELL__ === true || Boolean(w.__KELVANOR_BRIDGE__);

  let bootCompleted = false;
  let recoveryVisible = false;
  let recoveryReason = '';

  // localStorage first; a profile that refuses it keeps the state for the tab.
  const pickStore = (): Storage | null => {
    const candidates: Array<() => Storage> = [() => win.localStorage, () => win.sessionStorage];
    for (const candidate of candidates) {
      try {
        const s = candidate();
        s.setItem('kelvanor-storage-probe', '1');
        s.removeItem('kelvanor-storage-probe');
        return s;
      } catch {
        // try the next one
      }
    }
    return null;
  };
  const store = pickStore();
  let memoryState: string | null = null;

  interface BootState {
    failedLaunches: number;
    lastAttemptAt: number;
    lastSucceededAt: number;
    recoveryReason: string;
  }
  const defaultState = (): BootState => ({failedLaunches: 0, lastAttemptAt: 0, lastSucceededAt: 0, recoveryReason: ''});
  const getState = (): BootState => {
    let raw: string | null = memoryState;
    try {
      if (store) raw = store.getItem(BOOT_STATE_KEY);
    } catch {
      raw = memoryState;
    }
    try {
      const parsed = raw ? (JSON.parse(raw) as Record<string, unknown>) : null;
      if (!parsed || typeof parsed !== 'object') return defaultState();
      const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
      return {
        failedLaunches: num(parsed.failedLaunches),
        lastAttemptAt: num(parsed.lastAttemptAt),
        lastSucceededAt: num(parsed.lastSucceededAt),
        recoveryReason: typeof parsed.recoveryReason === 'string' ? parsed.recoveryReason : '',
      };
    } catch {
      return defaultState();
    }
  };
  const saveState = (state: BootState) => {
    memoryState = JSON.stringify(state);
    try {
      store?.setItem(BOOT_STATE_KEY, memoryState);
    } catch {
      // the watchdog goes on from memory
    }
  };
  const removeKeys = (keys: string[]) => {
    memoryState = null;
    for (const candidate of [() => win.localStorage, () => win.sessionStorage]) {
      for (const key of keys) {
        try {
          candidate().removeItem(key);
        } catch {
          // ignored
        }
      }
    }
  };

  const shouldSuspendAutoUpdate = () => getState().failedLaunches > MAX_FAILED_LAUNCHES;

  const byId = (id: string) => doc.getElementById(id);
  const splash = () => byId('app-loading-indicator');

  const syncRecoveryUi = () => {
    if (!recoveryVisible) return;
    const status = byId('app-loading-status-text');
    const panel = byId('app-loading-recovery');
    const text = byId('app-loading-recovery-text');
    splash()?.classList.add('app-loading-recovery-visible');
    if (status) {
      status.textContent = 'Still loading?';
      status.hidden = false;
    }
    if (panel) panel.hidden = false;
    if (text) text.textContent = recoveryReason;
  };

  const showRecovery = (reason?: string) => {
    if (bootCompleted) return;
    recoveryVisible = true;
    recoveryReason = reason || recoveryReason || TEXT_DEFAULT;
    const state = getState();
    state.recoveryReason = recoveryReason;
    saveState(state);
    syncRecoveryUi();
  };

  const setRepairBusy = (busy: boolean) => {
    const button = byId('app-loading-repair-button') as HTMLButtonElement | null;
    if (!button) return;
    button.disabled = busy;
    button.textContent = busy ? 'Reloading Kelvanor...' : 'Do a full reload';
  };

  const withTimeout = <T>(promise: Promise<T>, label: string): Promise<T> =>
    new Promise<T>((resolve, reject) => {
      const timer = win.setTimeout(() => reject(new Error(`${label} timed out`)), REPAIR_STEP_TIMEOUT_MS);
      promise.then(
        (value) => {
          win.clearTimeout(timer);
          resolve(value);
        },
        (error: unknown) => {
          win.clearTimeout(timer);
          reject(error);
        },
      );
    });

  const canReloadNow = async (): Promise<boolean> => {
    const guard = w.__KELVANOR_CAN_RELOAD__;
    if (typeof guard !== 'function') return true;
    try {
      return (await (guard as () => unknown)()) !== false;
    } catch {
      // An unanswerable guard must not let a reload throw work away.
      return false;
    }
  };

  const repair = async (_trigger?: string) => {
    if (!(await canReloadNow())) {
      showRecovery('Your latest changes have not been saved. Keep Kelvanor open and use the recovery panel before refreshing.');
      return;
    }
    setRepairBusy(true);
    try {
      const nav = win.navigator;
      if (!isNativeShell && nav.serviceWorker && typeof nav.serviceWorker.getRegistrations === 'function') {
        try {
          await withTimeout(
            nav.serviceWorker.getRegistrations().then((all) => Promise.all(all.map((r) => r.unregister()))),
            'Service worker unregister',
          );
        } catch (error) {
          console.warn('[BootRecovery] Failed to unregister service workers:', error);
        }
      }
      if (!isNativeShell && win.caches && typeof win.caches.keys === 'function') {
        try {
          await withTimeout(
            win.caches.keys().then((names) => Promise.all(names.map((name) => win.caches.delete(name)))),
            'Cache deletion',
          );
        } catch (error) {
          console.warn('[BootRecovery] Failed to clear startup caches:', error);
        }
      }
      removeKeys([APP_VERSION_KEY, BOOT_STATE_KEY]);
      try {
        const reload = w.__KELVANOR_RELOAD__;
        if (typeof reload !== 'function') throw new Error('The reload bridge is missing.');
        await (reload as (options: {fresh: boolean}) => Promise<void>)({fresh: true});
      } catch (error) {
        showRecovery('Kelvanor could not restart. Close and reopen the app, then try again.');
        console.error('[BootRecovery] Restart failed:', error);
      }
    } finally {
      setRepairBusy(false);
    }
  };

  const hideSplash = () => {
    const el = splash();
    if (!el) return;
    const hide = () => {
      const stagger = el.querySelector('.t-stagger');
      stagger?.classList.add('is-hiding');
      stagger?.classList.remove('is-shown');
      el.classList.add('app-loading-hidden');
      el.setAttribute('aria-hidden', 'true');
    };
    const root = doc.documentElement;
    const startViewTransition = (doc as Document & {startViewTransition?: (cb: () => void) => {finished: Promise<void>}}).startViewTransition;
    let reduced: boolean;
    try {
      reduced = win.matchMedia('(prefers-reduced-motion: reduce)').matches;
    } catch {
      reduced = false;
    }
    if (typeof startViewTransition !== 'function' || reduced) {
      hide();
      return;
    }
    root.classList.add('vt-boot');
    try {
      const transition = startViewTransition.call(doc, hide);
      const done = () => root.classList.remove('vt-boot');
      transition.finished.then(done, done);
    } catch {
      root.classList.remove('vt-boot');
      hide();
    }
  };

  const markAppReady = () => {
    if (bootCompleted) {
      hideSplash();
      return;
    }
    bootCompleted = true;
    if (stallTimer !== undefined) win.clearTimeout(stallTimer);
    const state = getState();
    state.failedLaunches = 0;
    state.lastSucceededAt = Date.now();
    state.recoveryReason = '';
    saveState(state);
    win.requestAnimationFrame(() => win.requestAnimationFrame(hideSplash));
  };

  const attemptRepair = (latest: string, trigger: string) => repairBudget(win, latest, trigger, config.runningVersion, Date.now());

  const checkServerVersion = async (trigger: string) => {
    try {
      if (isNativeShell || win.navigator.onLine === false) return;
      const response = await win.fetch(`/version.json?t=${Date.now()}`, {cache: 'no-store'});
      if (!response.ok) return;
      const body = (await response.json()) as {version?: unknown} | null;
      const latest = body && typeof body.version === 'string' ? body.version : '';
      if (!latest) return;
      if (latest === config.runningVersion) {
        try {
          store?.setItem(APP_VERSION_KEY, config.runningVersion);
          store?.removeItem(VERSION_REPAIR_STATE_KEY);
        } catch {
          // ignored
        }
        return;
      }
      if (attemptRepair(latest, trigger)) {
        showRecovery('A newer version of Kelvanor is available. Refreshing the app to install it now.');
        await repair(trigger || 'boot-version-mismatch');
      } else {
        showRecovery(
          'A newer version of Kelvanor is available, but automatic repair has paused after repeated attempts. Use a full reload to fetch a clean copy.',
        );
      }
    } catch {
      // the version check never blocks start-up
    }
  };

  // 1. Count this launch.
  const now = Date.now();
  const state = getState();
  if (state.lastAttemptAt === 0 || now - state.lastAttemptAt > FAILURE_WINDOW_MS) state.failedLaunches = 0;
  state.failedLaunches += 1;
  state.lastAttemptAt = now;
  state.recoveryReason = '';
  saveState(state);

  // 2. The stall timer.
  const stallTimer = win.setTimeout(
    () => showRecovery(shouldSuspendAutoUpdate() ? TEXT_STALL_SUSPENDED : TEXT_STALL),
    shouldSuspendAutoUpdate() ? SUSPENDED_STALL_TIMEOUT_MS : STARTUP_STALL_TIMEOUT_MS,
  );

  // 3. The panel may have been asked for before its markup was parsed.
  doc.addEventListener('DOMContentLoaded', () => {
    syncRecoveryUi();
    byId('app-loading-repair-button')?.addEventListener('click', () => {
      const guard = w.__KELVANOR_BOOT__ as BootGuard | undefined;
      if (guard) void guard.repair('splash-repair-button');
    });
  });

  // 4. A lazily loaded chunk that could not be fetched (the hosts answer
  // index.html for a missing asset, so this event is the only sign of it).
  // A page on its way out has its chunk fetches cancelled by the navigation:
  // that is no broken update, and a repair then would restart on this page's
  // address. In the desktop shell the restart goes to the window, so it would
  // take the user back from wherever the navigation was going. A navigation
  // that has not happened after a while was refused, and the page is in use.
  let leavingTimer: number | undefined;
  win.addEventListener('beforeunload', () => {
    if (leavingTimer !== undefined) win.clearTimeout(leavingTimer);
    leavingTimer = win.setTimeout(() => (leavingTimer = undefined), LEAVING_MS);
  });
  win.addEventListener('vite:preloadError', (event) => {
    if (leavingTimer !== undefined) return;
    // Offline, a chunk fails because the network is gone, not because an
    // update broke: the pages fetched in the background for offline use lose
    // their connection this way, and a reload then would throw the open page
    // away. The import must still fail, so that its loader tries again later
    // and the page that asked shows it: a prevented event would make it
    // resolve to nothing, kept as the module and crashing whatever renders it.
    if (win.navigator.onLine === false) return;
    event.preventDefault();
    showRecovery('A recent update did not finish downloading. Refreshing the app to fetch a clean copy.');
    if (attemptRepair(PRELOAD_ERROR_MARKER, PRELOAD_ERROR_MARKER)) {
      void repair(PRELOAD_ERROR_MARKER);
    } else {
      showRecovery('A recent update did not finish downloading. A full reload can refresh the app and fetch the latest version.');
    }
  });

  // 5. Anything thrown before the app is ready.
  const onFailure = () => showRecovery('Kelvanor did not finish loading normally. A full reload can refresh the app and fetch the latest version.');
  win.addEventListener('error', onFailure);
  win.addEventListener('unhandledrejection', onFailure);

  // 6. Publish the guard.
  const guard: BootGuard = {markAppReady, showRecovery, repair, shouldSuspendAutoUpdate};
  w.__KELVANOR_BOOT__ = guard;

  // 7. Compare with the server's version.
  void checkServerVersion('boot');
  return guard;
}
