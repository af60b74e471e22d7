import {toast} from '../ui/toast.tsx';

export interface ReloadOptions {
  /** Where to restart, resolved against the current address; absent means here. */
  path?: string;
  /** Plain browser only: mark the navigation fresh ("kv_force_reload") and replace the entry. */
  fresh?: boolean;
}

type Globals = {
  __KELVANOR_RELOAD__?: (options?: ReloadOptions) => Promise<void>;
  __KELVANOR_CAN_RELOAD__?: () => boolean;
};
const g = globalThis as Globals;

export const CLOSE_AND_REOPEN = 'Close and reopen Kelvanor to restart this version.';

/**
 * Whether leaving the page now keeps all local work. The draft recovery store
 * installs the answer on the page; while unsaved work exists it says no and
 * opens the recovery panel itself.
 */
export function recoveryAllowsNavigation(): boolean {
  const guard = g.__KELVANOR_CAN_RELOAD__;
  if (typeof guard !== 'function') return true;
  try {
    return guard() !== false;
  } catch {
    return false;
  }
}

/** Restarts through the page's reload bridge, unless unsaved work would be lost. */
export async function restartApp(options?: ReloadOptions): Promise<void> {
  if (!recoveryAllowsNavigation()) return;
  const bridge = g.__KELVANOR_RELOAD__;
  if (typeof bridge !== 'function') throw new Error(CLOSE_AND_REOPEN);
  await bridge(options);
}

function restartFailed(error: unknown): void {
  toast.error('Kelvanor could not restart', {
    description: error instanceof Error ? error.message : 'Close and reopen Kelvanor.',
  });
}

/** Fire-and-forget restart; a failure becomes a toast. */
export function requestAppRestart(options?: ReloadOptions): void {
  restartApp(options).catch(restartFailed);
}

/**
 * The restart of the menus and of pull to refresh: the focused control lets
 * go first (a menu closing must not hold the focus across the reload).
 */
export async function restartAppFromMenu(): Promise<void> {
  const focused = document.activeElement;
  if (focused instanceof HTMLElement) focused.blur();
  await new Promise((resolve) => setTimeout(resolve, 0));
  try {
    await restartApp();
  } catch (error) {
    restartFailed(error);
  }
}
