/**
 * Which host the web app runs in. The desktop shell marks itself before any
 * page script; a mobile shell would publish its bridge as
 * `__KELVANOR_MOBILE__` (no build of this app ships one, but the code paths
 * for it are kept behind this one interface).
 */
export type HostKind = 'desktop-shell' | 'mobile-shell' | 'browser';

export interface MobileBridge {
  isNativePlatform(): boolean;
  getPlatform?(): string;
  plugins?: Record<string, unknown>;
}

type HostGlobals = {__KELVANOR_SHELL__?: unknown; __KELVANOR_MOBILE__?: MobileBridge};

export function detectHost(win: HostGlobals = globalThis as never): HostKind {
  if (win.__KELVANOR_SHELL__ === true) return 'desktop-shell';
  try {
    if (win.__KELVANOR_MOBILE__?.isNativePlatform() === true) return 'mobile-shell';
  } catch {
    // a broken bridge is no native platform
  }
  return 'browser';
}

export const isDesktopShell = (win?: HostGlobals) => detectHost(win) === 'desktop-shell';
export const isNativeMobileApp = (win?: HostGlobals) => detectHost(win) === 'mobile-shell';
export const isPlainBrowser = (win?: HostGlobals) => detectHost(win) === 'browser';

/** The mobile shell's bridge while running inside it. */
export function mobileBridge(win: HostGlobals = globalThis as never): MobileBridge | null {
  return isNativeMobileApp(win) ? win.__KELVANOR_MOBILE__! : null;
}

/** "android", "ios" or "" outside the mobile shell. */
export function mobilePlatform(win: HostGlobals = globalThis as never): string {
  try {
    return mobileBridge(win)?.getPlatform?.() ?? '';
  } catch {
    return '';
  }
}
