/**
 * The page's inline scripts, each written as a self-contained function whose
 * source the build inlines into index.html (and admits by its hash in the
 * content-security policy). None may use imports or outer names.
 */
import {KEYVAL_DATABASE, KEYVAL_STORE} from '../../offline/keyval.ts';
import {shouldAttemptVersionRepairIn} from './repairBudget.ts';
import {installBootWatchdog, type WatchdogConfig} from './watchdog.ts';

/** Script 1: keeps the browser's install prompt for the header's "Install App". */
export function captureInstallPrompt(win: Window, mobileBuild: boolean): void {
  const w = win as unknown as Record<string, unknown>;
  w.__KELVANOR_MOBILE_BUILD__ = mobileBuild;
  if (mobileBuild) win.document.documentElement.classList.add('mobile-native');
  w.deferredPWAPrompt = null;
  if (mobileBuild) return;
  win.addEventListener('beforeinstallprompt', (event) => {
    event.preventDefault();
    w.deferredPWAPrompt = event;
    win.dispatchEvent(new Event('pwa-installable'));
  });
}

/**
 * Script 0: opens the session's IndexedDB store while the app's files are
 * still downloading, creating it as the app does where it is missing. A
 * signed-out visitor sees the sign-in form only once the session's durable
 * copy has been looked for there, and on a new profile the browser's first
 * open costs tens of milliseconds; opened here, the app's own open finds the
 * store ready. The connection is closed at once: the app keeps its own.
 * Not in the desktop shell: there the page rendered later with this script
 * than without it, as if WebKit let the database go with this connection and
 * the app's own open paid the whole cost again.
 */
export function openSessionStoreEarly(win: Window, database: string, store: string): void {
  if ((win as unknown as {__KELVANOR_SHELL__?: unknown}).__KELVANOR_SHELL__ === true) return;
  try {
    const request = win.indexedDB.open(database);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(store)) request.result.createObjectStore(store);
    };
    request.onsuccess = () => request.result.close();
    request.onerror = (event) => event.preventDefault();
  } catch {
    // Storage blocked or missing: the app reports it when it needs the store.
  }
}

/** Script 4: reveals the splash copy once the display face is ready. */
export function revealSplashCopy(win: Window, mobileBuild: boolean): void {
  const doc = win.document;
  const fonts = (doc as Document & {fonts?: FontFaceSet}).fonts;
  if (fonts && typeof fonts.load === 'function') {
    const text = doc.querySelector('.app-splash-tagline-text')?.textContent || 'Kelvanor';
    fonts.load('400 18px "Kelvanor Hand"', text).then(
      (faces) => {
        if (faces.length > 0) doc.documentElement.classList.add('splash-font-ready');
      },
      () => undefined,
    );
  }
  if (mobileBuild) return;
  win.requestAnimationFrame(() => win.requestAnimationFrame(() => doc.getElementById('app-splash-copy')?.classList.add('is-shown')));
}

export function sessionStoreScript(): string {
  return `(${openSessionStoreEarly.toString()})(window, ${JSON.stringify(KEYVAL_DATABASE)}, ${JSON.stringify(KEYVAL_STORE)});`;
}

export function installPromptScript(mobileBuild: boolean): string {
  return `(${captureInstallPrompt.toString()})(window, ${JSON.stringify(mobileBuild)});`;
}

export function bootWatchdogScript(config: WatchdogConfig): string {
  return (
    `(function () { var budget = ${shouldAttemptVersionRepairIn.toString()};\n` +
    `(${installBootWatchdog.toString()})(window, ${JSON.stringify(config)}, budget); })();`
  );
}

export function splashRevealScript(mobileBuild: boolean): string {
  return `(${revealSplashCopy.toString()})(window, ${JSON.stringify(mobileBuild)});`;
}
