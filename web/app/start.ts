import {bootGuard} from './boot/bootGuard.ts';
import {isDesktopShell, isPlainBrowser, mobileBridge, mobilePlatform} from '../platform/host.ts';
import {recoveryAllowsNavigation} from '../platform/restart.ts';
import {listenForOtherTabs} from '../offline/writesChannel.ts';
import {openKeyval} from '../offline/keyval.ts';
import {readStoredToken} from '../auth/tokenStore.ts';

interface LiveUpdatePlugin {
  notifyAppReady?(): Promise<{bundle?: {version?: string}}>;
  getAppUpdateInfo?(): Promise<{updateAvailability: number; immediateUpdateAllowed?: boolean}>;
  performImmediateUpdate?(): Promise<void>;
  openAppStore?(): Promise<void>;
}
const UPDATE_AVAILABLE = 2;

function liveUpdatePlugin(): LiveUpdatePlugin | undefined {
  return mobileBridge()?.plugins?.LiveUpdate as LiveUpdatePlugin | undefined;
}

/** Mobile shell: tells the live-update plugin that this web bundle started. */
export async function confirmMobileBundleReady(): Promise<void> {
  const plugin = liveUpdatePlugin();
  if (!plugin?.notifyAppReady) return;
  try {
    const result = await plugin.notifyAppReady();
    console.info('[Mobile Updater] Bundle ready:', result?.bundle?.version);
  } catch (error) {
    console.warn('[Mobile Updater] Could not confirm bundle readiness:', error);
  }
}

/** Mobile shell on Android: a store update, immediately when allowed and nothing unsaved is at risk. */
export async function checkAndroidAppUpdate(): Promise<void> {
  if (mobilePlatform() !== 'android') return;
  try {
    const plugin = liveUpdatePlugin();
    const info = await plugin?.getAppUpdateInfo?.();
    if (!plugin || !info || info.updateAvailability !== UPDATE_AVAILABLE) return;
    if (info.immediateUpdateAllowed) {
      if (!recoveryAllowsNavigation()) return;
      await plugin.performImmediateUpdate?.();
    } else {
      await plugin.openAppStore?.();
    }
  } catch (error) {
    console.warn('[Mobile Updater] Play update check unavailable:', error);
  }
}

/**
 * A visitor with no session in localStorage sees the sign-in form only once
 * the session's durable copy in IndexedDB has been looked for. Opening that
 * store before the first render lets the open run beside the render instead
 * of after it; the read then finds the connection ready.
 */
function openSessionCopyEarly(): void {
  if (readStoredToken() !== null) return;
  openKeyval().catch(() => undefined);
}

/**
 * The start of the app: render the provider tree into #root, then the
 * host's update checks. A start that cannot go on shows the splash's
 * recovery panel instead of a blank page.
 */
export function startApp(render: (root: HTMLElement) => void): void {
  void confirmMobileBundleReady();
  console.info('%cKelvanor', 'color:#e36637;font-size:20px;font-weight:750;font-style:italic');
  console.info('Inspections, test results and certificates. Keep this window open while work is syncing.');
  if (isPlainBrowser() && bootGuard()?.shouldSuspendAutoUpdate()) {
    console.warn('[Boot] Suspending service worker registration after repeated failed launches.');
  }
  const root = document.getElementById('root');
  if (!root) {
    bootGuard()?.showRecovery('Kelvanor could not find its startup container. Repair the app to fetch a clean copy.');
    throw new Error('Missing root element for Kelvanor startup');
  }
  // From the first moment, so that a window that has not saved anything yet
  // still hears of work another window saved or had refused.
  listenForOtherTabs();
  openSessionCopyEarly();
  try {
    render(root);
    if (isDesktopShell()) {
      import('./desktopUpdater.ts')
        .then((updater) => updater.startDesktopUpdater())
        .catch((error: unknown) => console.error('[Desktop Updater] Failed to start the update check:', error));
    }
    void checkAndroidAppUpdate();
  } catch (error) {
    bootGuard()?.showRecovery('Kelvanor failed during startup. Repair the app to fetch a clean copy.');
    throw error;
  }
}
