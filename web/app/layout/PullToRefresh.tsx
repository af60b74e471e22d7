import {RefreshCw} from 'lucide-react';
import {useEffect, useRef, useState} from 'react';
import {cn} from '../../ui/cn.ts';
import {isNativeMobileApp} from '../../platform/host.ts';
import {restartAppFromMenu} from '../../platform/restart.ts';

/** A pull this far (px) reloads the app; the indicator follows the finger up to 1.5 times it. */
export const PULL_THRESHOLD = 96;
const PULL_MAX = PULL_THRESHOLD * 1.5;
/** The first pixels of a pull are slack, so a tap that wobbles does not move the indicator. */
const PULL_SLACK = 12;
const REST_DELAY_MS = 800;

const LIST_PAGES = new Set(['/dashboard', '/certificates', '/planner', '/admin/dashboard']);

/** Lists where pulling down reloads the app: only in the mobile shell, which has no reload key. */
export function isPullActive(path: string, mobile = isNativeMobileApp()): boolean {
  const trimmed = path.length > 1 ? path.replace(/\/+$/, '') : path;
  return mobile && LIST_PAGES.has(trimmed);
}

/**
 * Where a pull moved to: "cancel" ends it, otherwise the indicator's distance.
 * `cancelable` is whether the move may still stop the native scroll.
 */
export function pullStep(dx: number, dy: number, cancelable: boolean): 'cancel' | number {
  if (dy < -8 || Math.abs(dx) > Math.max(4, 0.6 * Math.abs(dy))) return 'cancel';
  if (dy <= 0) return 0;
  if (!cancelable) return 'cancel';
  return Math.min(Math.max(0, dy - PULL_SLACK), PULL_MAX);
}

const BLOCKING =
  'a,button,input,textarea,select,canvas,iframe,[role="button"],[role="slider"],[role="grid"],[role="dialog"],' +
  '[role="menu"],[role="listbox"],[draggable="true"],[aria-roledescription="sortable"],[data-no-pull-refresh],' +
  '[data-kanban-card],[data-kanban-column],.slick-viewport,.schedule-grid';
const OPEN_OVERLAYS = '[role="dialog"],[role="alertdialog"],[role="menu"],[role="listbox"],[data-vaul-drawer]';

function isVisible(el: Element): boolean {
  const box = (el as HTMLElement).getBoundingClientRect?.();
  return !box || box.width > 0 || box.height > 0 || (el as HTMLElement).offsetParent !== null;
}

function canScroll(el: HTMLElement, win: Window): boolean {
  if (el.scrollTop > 1) return true;
  const overflow = win.getComputedStyle(el).overflowY;
  return (overflow === 'auto' || overflow === 'scroll') && el.scrollHeight - el.clientHeight > 1;
}

/** Whether a pull may start or go on at this element (see the rules of the gesture). */
export function isEligibleTarget(target: EventTarget | null, doc: Document = document): boolean {
  const win = doc.defaultView;
  if (!win || !(target instanceof win.Element)) return false;
  if (!target.closest('[data-app-refresh-surface]')) return false;
  if (target.closest(BLOCKING)) return false;
  const editable = target.closest('[contenteditable]');
  if (editable && editable.getAttribute('contenteditable') !== 'false') return false;
  if ([...doc.querySelectorAll(OPEN_OVERLAYS)].some(isVisible)) return false;
  const focused = doc.activeElement;
  if (focused && (focused.matches('input,textarea,select') || focused.getAttribute('contenteditable') === 'true')) return false;
  if ((win.visualViewport?.scale ?? 1) > 1.01) return false;
  if ((win.scrollY || doc.documentElement.scrollTop) > 1) return false;
  for (let el: HTMLElement | null = target as HTMLElement; el && el !== doc.body; el = el.parentElement) {
    if (canScroll(el, win)) return false;
  }
  return true;
}

interface Pull {
  finger: number;
  x: number;
  y: number;
  target: EventTarget | null;
  address: string;
}

/** Pull-to-refresh on the list pages of the mobile shell, with its status line. */
export function PullToRefresh({mobile = isNativeMobileApp()}: {mobile?: boolean}) {
  const [distance, setDistance] = useState(0);
  const [refreshing, setRefreshing] = useState(false);
  const refreshingRef = useRef(false);

  useEffect(() => {
    if (!mobile) return;
    let pull: Pull | null = null;
    let current = 0;
    const address = () => window.location.pathname + window.location.search;
    const active = () => isPullActive(window.location.pathname, mobile);
    const setTo = (value: number) => {
      current = value;
      setDistance(value);
    };
    const end = () => {
      pull = null;
      if (!refreshingRef.current) setTo(0);
    };
    const stillValid = (p: Pull) => active() && address() === p.address && isEligibleTarget(p.target);

    const onStart = (event: TouchEvent) => {
      if (refreshingRef.current || event.touches.length !== 1 || !active() || !isEligibleTarget(event.target)) return;
      const touch = event.touches[0]!;
      pull = {finger: touch.identifier, x: touch.clientX, y: touch.clientY, target: event.target, address: address()};
    };
    const onMove = (event: TouchEvent) => {
      if (!pull) return;
      const touch = [...event.changedTouches].find((t) => t.identifier === pull!.finger);
      if (!touch) return;
      if (event.touches.length > 1 || !stillValid(pull)) return end();
      const step = pullStep(touch.clientX - pull.x, touch.clientY - pull.y, event.cancelable);
      if (step === 'cancel') return end();
      if (touch.clientY > pull.y) event.preventDefault();
      setTo(step);
    };
    const onEnd = (event: TouchEvent) => {
      if (!pull || event.touches.length > 0) return;
      const ready = current >= PULL_THRESHOLD && stillValid(pull);
      pull = null;
      if (!ready) return end();
      refreshingRef.current = true;
      setRefreshing(true);
      const settle = () =>
        window.setTimeout(() => {
          refreshingRef.current = false;
          setRefreshing(false);
          setTo(0);
        }, REST_DELAY_MS);
      restartAppFromMenu().then(settle, settle);
    };

    const opts = {passive: false} as const;
    document.addEventListener('touchstart', onStart, {passive: true});
    document.addEventListener('touchmove', onMove, opts);
    document.addEventListener('touchend', onEnd);
    document.addEventListener('touchcancel', end);
    window.addEventListener('pagehide', end);
    window.addEventListener('blur', end);
    return () => {
      document.removeEventListener('touchstart', onStart);
      document.removeEventListener('touchmove', onMove);
      document.removeEventListener('touchend', onEnd);
      document.removeEventListener('touchcancel', end);
      window.removeEventListener('pagehide', end);
      window.removeEventListener('blur', end);
    };
  }, [mobile]);

  const shown = distance > 0 || refreshing;
  const label = refreshing ? 'Reloading Kelvanor…' : distance >= PULL_THRESHOLD ? 'Release to refresh' : 'Pull to refresh';
  return (
    <div
      role="status"
      aria-live="polite"
      aria-atomic="true"
      data-slot="pull-to-refresh"
      className={cn(
        'pointer-events-none fixed left-1/2 z-50 -translate-x-1/2',
        shown ? 'flex items-center gap-2 rounded-full bg-background/95 px-3 py-1.5 text-sm shadow-md' : 'sr-only',
      )}
      style={{top: 'calc(max(var(--app-navigation-bottom, 0px), env(safe-area-inset-top, 0px)) + 12px)'}}
    >
      {shown && (
        <>
          <RefreshCw aria-hidden className={cn('size-4', refreshing && 'animate-spin motion-reduce:animate-none')} />
          <span>{label}</span>
        </>
      )}
    </div>
  );
}
