// Making room for the layout popover: when the panel does not fit below its
// trigger, the trigger is scrolled up to where the panel would sit centred in
// the visible viewport, taking the distance from each scrollable ancestor in
// turn and then from the page. Only when they cannot all give enough does the
// form fall back to a modal dialog.

export const POPOVER_GAP = 8;
export const COLLISION_MARGIN = 16;
export const SETTLE_MIN_MS = 100;
export const SETTLE_QUIET_MS = 60;
export const SETTLE_MAX_MS = 1800;
export const SETTLE_MOVEMENT_PX = 0.25;

export interface ScrollShare {
  element: Element | null;
  /** Pixels to scroll down by; the page when `element` is null. */
  distance: number;
}

export type PopoverRoom = {kind: 'fits'} | {kind: 'scroll'; shares: ScrollShare[]} | {kind: 'modal'};

function visibleBand(win: Window): {top: number; height: number} {
  const viewport = win.visualViewport;
  return viewport ? {top: viewport.offsetTop, height: viewport.height} : {top: 0, height: win.innerHeight};
}

function scrollableAncestors(element: Element, win: Window): Element[] {
  const found: Element[] = [];
  for (let node = element.parentElement; node && node !== win.document.body && node !== win.document.documentElement; node = node.parentElement) {
    const overflow = win.getComputedStyle(node).overflowY;
    if ((overflow === 'auto' || overflow === 'scroll' || overflow === 'overlay') && node.scrollHeight > node.clientHeight) found.push(node);
  }
  return found;
}

export function planPopoverRoom(trigger: Element | null, panelHeight: number, win: Window = window): PopoverRoom {
  if (!trigger) return {kind: 'modal'};
  const band = visibleBand(win);
  const bottom = trigger.getBoundingClientRect().bottom;
  if (band.top + band.height - bottom >= panelHeight + POPOVER_GAP + COLLISION_MARGIN) return {kind: 'fits'};
  const target = band.top + (band.height - panelHeight) / 2 - POPOVER_GAP;
  let needed = bottom - target;
  const shares: ScrollShare[] = [];
  for (const ancestor of scrollableAncestors(trigger, win)) {
    if (needed <= 0) break;
    const room = Math.max(0, ancestor.scrollHeight - ancestor.clientHeight - ancestor.scrollTop);
    const take = Math.min(room, needed);
    if (take > 0) shares.push({element: ancestor, distance: take});
    needed -= take;
  }
  if (needed > 0) {
    const page = win.document.scrollingElement ?? win.document.documentElement;
    const room = Math.max(0, page.scrollHeight - win.innerHeight - win.scrollY);
    const take = Math.min(room, needed);
    if (take > 0) shares.push({element: null, distance: take});
    needed -= take;
  }
  return needed > 1 ? {kind: 'modal'} : {kind: 'scroll', shares};
}

/**
 * Scrolls the shares and resolves once the trigger has stopped moving (at
 * least 100 ms, then 60 ms without a move over 0.25 px, 1800 ms at most);
 * `isCancelled` abandons the wait when the form closes.
 */
export function scrollForPopover(
  trigger: Element,
  shares: readonly ScrollShare[],
  {reducedMotion, isCancelled, win = window}: {reducedMotion: boolean; isCancelled: () => boolean; win?: Window},
): Promise<boolean> {
  const behavior: ScrollBehavior = reducedMotion ? 'instant' : 'smooth';
  for (const share of shares) {
    if (share.element) share.element.scrollBy({top: share.distance, behavior});
    else win.scrollBy({top: share.distance, behavior});
  }
  return new Promise((resolve) => {
    const started = win.performance.now();
    let lastTop = trigger.getBoundingClientRect().top;
    let lastMove = started;
    const check = () => {
      if (isCancelled()) return resolve(false);
      const now = win.performance.now();
      const top = trigger.getBoundingClientRect().top;
      if (Math.abs(top - lastTop) > SETTLE_MOVEMENT_PX) lastMove = now;
      lastTop = top;
      if ((now - started >= SETTLE_MIN_MS && now - lastMove >= SETTLE_QUIET_MS) || now - started >= SETTLE_MAX_MS) return resolve(true);
      win.requestAnimationFrame(check);
    };
    win.requestAnimationFrame(check);
  });
}
