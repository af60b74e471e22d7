import {useEffect} from 'react';

interface Sentinel {
  released?: boolean;
  release(): Promise<void>;
  addEventListener?(type: 'release', listener: () => void): void;
}

const holders = new Set<symbol>();
let pageShown = true;
let sentinel: Sentinel | null = null;
let applying: Promise<void> = Promise.resolve();

function shouldHold(): boolean {
  return holders.size > 0 && document.visibilityState === 'visible' && pageShown;
}

async function applyOnce(): Promise<void> {
  const wakeLock = (navigator as Navigator & {wakeLock?: {request(type: 'screen'): Promise<Sentinel>}}).wakeLock;
  if (shouldHold()) {
    if (sentinel || !wakeLock) return;
    const held = await wakeLock.request('screen');
    sentinel = held;
    // The browser lets go by itself when the page is hidden.
    held.addEventListener?.('release', () => {
      if (sentinel === held) sentinel = null;
    });
    if (!shouldHold()) await releaseSentinel();
  } else {
    await releaseSentinel();
  }
}

async function releaseSentinel(): Promise<void> {
  const held = sentinel;
  sentinel = null;
  await held?.release();
}

/** Serialised; failures are ignored (WebKitGTK refuses with NotAllowedError). */
function apply(): Promise<void> {
  applying = applying.then(applyOnce).catch(() => undefined);
  return applying;
}

const onVisibility = () => void apply();
const onPageHide = () => {
  pageShown = false;
  void apply();
};
const onPageShow = () => {
  pageShown = true;
  void apply();
};

/** Keeps the screen on until the returned function is called. */
export function keepScreenAwake(): () => void {
  const token = Symbol('wake-lock-holder');
  if (holders.size === 0) {
    pageShown = true;
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener('focus', onVisibility);
    window.addEventListener('pagehide', onPageHide);
    window.addEventListener('pageshow', onPageShow);
  }
  holders.add(token);
  void apply();
  return () => {
    if (!holders.delete(token)) return;
    if (holders.size === 0) {
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener('focus', onVisibility);
      window.removeEventListener('pagehide', onPageHide);
      window.removeEventListener('pageshow', onPageShow);
    }
    void apply();
  };
}

export function useScreenWakeLock(active: boolean): void {
  useEffect(() => (active ? keepScreenAwake() : undefined), [active]);
}

/** Settles once every queued application has run (tests). */
export function wakeLockSettled(): Promise<void> {
  return applying;
}
