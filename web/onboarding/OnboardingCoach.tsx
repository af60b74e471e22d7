import {ArrowDown, Lightbulb} from 'lucide-react';
import {useEffect, useId, useLayoutEffect, useState} from 'react';
import {createPortal} from 'react-dom';
import {COACH_STEPS} from './coachState.ts';
import type {CoachStep} from './trainingSession.tsx';

// The coach of the guided report: everything but the one control the trainee
// should use next is dimmed and takes no pointer, focus stays on that control,
// and a small card says what it does.

export const COACH_PADDING = 8;
const SCROLL_SETTLE_MS = 100;
const SCROLL_WATCH_MS = 2_000;
const NARROW_WIDTH = 720;
const CARD_WIDTH = 360;
const CARD_GAP = 14;
const CARD_ROOM = 250;

export interface CoachRect {
  top: number;
  left: number;
  width: number;
  height: number;
}

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), a[href], [tabindex]:not([tabindex="-1"])';
const OPEN_DIALOG = '[role="dialog"][data-state="open"], [role="alertdialog"][data-state="open"], [aria-modal="true"]';

function anchorOf(step: CoachStep): HTMLElement | null {
  const anchor = COACH_STEPS[step]?.anchor;
  if (!anchor) return null;
  return document.querySelector<HTMLElement>(`[data-onboarding-anchor="${CSS.escape(anchor)}"]`);
}

/** The highlighted rectangle of an anchor, grown and clipped to the window, or null when it cannot be shown. */
export function measureAnchor(element: HTMLElement | null, view: {width: number; height: number}): CoachRect | null {
  if (!element || element.closest('[aria-hidden="true"], [inert]')) return null;
  if (element.matches(':disabled')) return null;
  const box = element.getBoundingClientRect();
  if (box.width === 0 || box.height === 0) return null;
  const top = Math.max(0, box.top - COACH_PADDING);
  const left = Math.max(0, box.left - COACH_PADDING);
  const width = Math.min(box.width + 2 * COACH_PADDING, view.width - left);
  const height = Math.min(box.height + 2 * COACH_PADDING, view.height - top);
  return {top, left, width, height};
}

/** Where the card goes: a sheet on narrow windows, else beside the rectangle. */
export function cardPlacement(
  rect: CoachRect,
  view: {width: number; height: number},
): {kind: 'sheet'; edge: 'top' | 'bottom'} | {kind: 'card'; top: number; left: number} {
  if (view.width < NARROW_WIDTH) return {kind: 'sheet', edge: rect.top > view.height * 0.55 ? 'top' : 'bottom'};
  const bottom = rect.top + rect.height;
  const top = bottom + CARD_ROOM <= view.height ? bottom + CARD_GAP : Math.min(rect.top - CARD_GAP - CARD_ROOM, view.height - CARD_GAP - CARD_ROOM);
  const left = Math.min(Math.max(rect.left, 16), view.width - CARD_WIDTH - 16);
  return {kind: 'card', top: Math.max(CARD_GAP, top), left};
}

function focusTarget(anchor: HTMLElement): HTMLElement | null {
  return anchor.matches(FOCUSABLE) ? anchor : anchor.querySelector<HTMLElement>(FOCUSABLE);
}

const insideOtherDialog = (target: EventTarget | null, coach: HTMLElement | null) => {
  const dialog = target instanceof Element ? target.closest(OPEN_DIALOG) : null;
  return !!dialog && dialog !== coach && !coach?.contains(dialog);
};

export function OnboardingCoach({step}: {step: CoachStep | null}) {
  const text = step ? COACH_STEPS[step] : undefined;
  const [rect, setRect] = useState<CoachRect | null>(null);
  const titleId = useId();

  // Measure on every frame after a change to the page, the window or the anchor.
  useLayoutEffect(() => {
    if (!step || !text) {
      setRect(null);
      return;
    }
    let frame = 0;
    const measure = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        const next = measureAnchor(anchorOf(step), {width: window.innerWidth, height: window.innerHeight});
        setRect((v) => (v && next && v.top === next.top && v.left === next.left && v.width === next.width && v.height === next.height ? v : next));
      });
    };
    measure();
    const mutations = new MutationObserver(measure);
    mutations.observe(document.body, {
      childList: true,
      subtree: true,
      attributes: true,
      attributeFilter: ['disabled', 'aria-hidden', 'inert', 'data-onboarding-anchor'],
    });
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    const anchor = anchorOf(step);
    if (anchor) resize?.observe(anchor);
    window.addEventListener('resize', measure);
    window.addEventListener('scroll', measure, true);
    return () => {
      cancelAnimationFrame(frame);
      mutations.disconnect();
      resize?.disconnect();
      window.removeEventListener('resize', measure);
      window.removeEventListener('scroll', measure, true);
    };
  }, [step, text]);

  const shown = !!step && !!text && !!rect;

  // Focus stays on the anchor while the coach shows, unless another dialog has it.
  useEffect(() => {
    if (!shown || !step) return;
    const anchor = anchorOf(step);
    if (!anchor) return;
    focusTarget(anchor)?.focus({preventScroll: true});
    const coach = document.querySelector<HTMLElement>('[data-slot="onboarding-coach"]');
    const onFocus = (event: FocusEvent) => {
      const current = anchorOf(step);
      if (!current || current.contains(event.target as Node) || insideOtherDialog(event.target, coach)) return;
      focusTarget(current)?.focus({preventScroll: true});
    };
    document.addEventListener('focusin', onFocus);
    return () => document.removeEventListener('focusin', onFocus);
  }, [shown, step]);

  // Bring the anchor to the middle, then hold the page still until the step changes.
  useEffect(() => {
    if (!shown || !step) return;
    const root = document.documentElement;
    let frame = 0;
    let locked = false;
    const saved = {
      overflow: [root.style.getPropertyValue('overflow'), root.style.getPropertyPriority('overflow')],
      gutter: [root.style.getPropertyValue('scrollbar-gutter'), root.style.getPropertyPriority('scrollbar-gutter')],
    };
    const unlock = () => {
      if (!locked) return;
      locked = false;
      root.style.setProperty('overflow', saved.overflow[0]!, saved.overflow[1]);
      root.style.setProperty('scrollbar-gutter', saved.gutter[0]!, saved.gutter[1]);
    };
    const lock = () => {
      if (locked) return;
      locked = true;
      if (window.innerWidth > root.clientWidth) root.style.setProperty('scrollbar-gutter', 'stable');
      root.style.setProperty('overflow', 'hidden');
    };
    const watch = () => {
      cancelAnimationFrame(frame);
      unlock();
      const anchor = anchorOf(step);
      if (!anchor) return;
      const reduced = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
      anchor.scrollIntoView?.({block: 'center', inline: 'nearest', behavior: reduced ? 'instant' : 'smooth'});
      const started = performance.now();
      let last: DOMRect | null = null;
      let stillSince = started;
      const tick = (now: number) => {
        if (now - started > SCROLL_WATCH_MS) return;
        const box = anchorOf(step)?.getBoundingClientRect();
        const inside =
          !!box && box.width > 0 && box.height > 0 && box.top >= 0 && box.left >= 0 && box.bottom <= window.innerHeight && box.right <= window.innerWidth;
        const moved = !box || !last || Math.abs(box.top - last.top) > 0.5 || Math.abs(box.left - last.left) > 0.5;
        if (!inside || moved) stillSince = now;
        last = box ?? null;
        if (inside && now - stillSince >= SCROLL_SETTLE_MS) return lock();
        frame = requestAnimationFrame(tick);
      };
      frame = requestAnimationFrame(tick);
    };
    const coach = document.querySelector<HTMLElement>('[data-slot="onboarding-coach"]');
    const SCROLL_KEYS = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'PageUp', 'PageDown', 'Home', 'End', ' ']);
    const onWheel = (event: WheelEvent | TouchEvent) => {
      if (!locked || insideOtherDialog(event.target, coach) || event.ctrlKey) return;
      if ('touches' in event && event.touches.length >= 2) return;
      event.preventDefault();
    };
    const onKey = (event: KeyboardEvent) => {
      if (!locked || !SCROLL_KEYS.has(event.key)) return;
      const target = event.target instanceof HTMLElement ? event.target : null;
      if (target?.closest('[role="dialog"], [role="alertdialog"]')) return;
      if (target && (target.isContentEditable || target.matches('input, textarea, select'))) return;
      if (event.key === ' ' && target?.matches('button')) return;
      event.preventDefault();
    };
    watch();
    window.addEventListener('resize', watch);
    window.addEventListener('wheel', onWheel, {passive: false});
    window.addEventListener('touchmove', onWheel, {passive: false});
    window.addEventListener('keydown', onKey);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('resize', watch);
      window.removeEventListener('wheel', onWheel);
      window.removeEventListener('touchmove', onWheel);
      window.removeEventListener('keydown', onKey);
      unlock();
    };
  }, [shown, step]);

  if (!shown || !text || !rect) return null;
  const view = {width: window.innerWidth, height: window.innerHeight};
  const place = cardPlacement(rect, view);
  const panel = 'fixed bg-black/45 backdrop-blur-[1px] pointer-events-auto';
  const right = rect.left + rect.width;
  const bottom = rect.top + rect.height;
  return createPortal(
    <div className="onboarding-coach pointer-events-none fixed inset-0 z-[60] animate-in fade-in duration-200" data-coach-step={step}>
      <div aria-hidden="true" data-coach-panel="top" className={panel} style={{top: 0, left: 0, right: 0, height: rect.top}} />
      <div aria-hidden="true" data-coach-panel="bottom" className={panel} style={{top: bottom, left: 0, right: 0, bottom: 0}} />
      <div aria-hidden="true" data-coach-panel="left" className={panel} style={{top: rect.top, left: 0, width: rect.left, height: rect.height}} />
      <div aria-hidden="true" data-coach-panel="right" className={panel} style={{top: rect.top, left: right, right: 0, height: rect.height}} />
      <div
        aria-hidden="true"
        className="fixed rounded-lg outline outline-2 outline-offset-4 outline-primary"
        style={{top: rect.top, left: rect.left, width: rect.width, height: rect.height}}
      />
      <div
        role="dialog"
        aria-labelledby={titleId}
        data-slot="onboarding-coach"
        className="pointer-events-auto fixed grid gap-2 rounded-xl border bg-popover p-4 text-popover-foreground shadow-xl"
        style={
          place.kind === 'sheet'
            ? {left: 12, right: 12, ...(place.edge === 'top' ? {top: 12} : {bottom: 12})}
            : {top: place.top, left: place.left, width: CARD_WIDTH}
        }
      >
        <div className="flex items-center gap-2 text-xs font-medium text-primary">
          <Lightbulb aria-hidden className="size-4" />
          {text.eyebrow}
        </div>
        <h2 id={titleId} className="font-semibold">
          {text.title}
        </h2>
        <p className="text-sm text-muted-foreground">{text.body}</p>
        <p className="flex items-center gap-1 text-sm font-medium">
          Use the highlighted control <ArrowDown aria-hidden className="size-4" />
        </p>
      </div>
    </div>,
    document.body,
  );
}
