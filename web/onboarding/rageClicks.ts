/**
 * Help for a user who keeps clicking something that does nothing: a burst of
 * clicks on one control with no visible effect. Anything the page does in
 * answer (a menu opening, a value changing, navigation, new content) counts
 * as progress and cancels the burst, so only clicks that change nothing lead
 * to an offer, and at most once per tab and user.
 */
export const RAGE_CLICK_PROGRESS_EVENT = 'kelvanor:rage-click-progress';
export const rageHelpSessionKey = (userId: string) => `kelvanor:rage-help-offered:${userId}`;

const CLICKABLE = 'button, a, [role="button"], [role="link"], [tabindex], [data-rage-click-target]';
const TOAST_HOST = '[data-sonner-toaster], section[aria-label^="Notifications"]';
const NEVER_COUNTED = [
  'input',
  'select',
  'textarea',
  '[contenteditable]:not([contenteditable="false"])',
  '[role="checkbox"]',
  '[role="radio"]',
  '[role="switch"]',
  '[role="slider"]',
  '[role="spinbutton"]',
  '.ph-no-rageclick',
  '.ph-no-capture',
  TOAST_HOST,
].join(', ');
const BUSY = ':disabled, [aria-disabled="true"], [aria-busy="true"], [data-loading="true"]';
const OVERLAYS = '[role="dialog"], [role="alertdialog"], [role="menu"], [role="listbox"], [role="tabpanel"], dialog[open]';
const NO_PROGRESS = `svg, [role="alert"], ${TOAST_HOST}, [data-rage-click-ignore-progress]`;
const WATCHED = ['aria-expanded', 'aria-pressed', 'aria-selected', 'aria-checked', 'aria-valuenow', 'data-state', 'value', 'checked'];
const OBSERVED = [...WATCHED, 'disabled', 'aria-disabled', 'aria-busy', 'data-loading', 'open', 'hidden', 'aria-hidden'];
const FIELDS = 'input, select, textarea';

/** A short selector for the record: id, test id, label, else tag, role and first classes. */
export function describeClickTarget(element: Element): string {
  if (element.id) return `#${element.id}`;
  const testId = element.getAttribute('data-testid');
  if (testId) return `[data-testid="${testId}"]`;
  const label = element.getAttribute('aria-label');
  if (label) return `[aria-label="${label.slice(0, 80)}"]`;
  let description = element.tagName.toLowerCase();
  const role = element.getAttribute('role');
  if (role) description += `[role="${role}"]`;
  const classes = [...element.classList].slice(0, 3);
  if (classes.length) description += `.${classes.join('.')}`;
  return description;
}

const hiddenByAncestor = (element: Element) => !!element.closest('[hidden], [aria-hidden="true"]');

function isVisible(element: Element): boolean {
  if (!element.isConnected || hiddenByAncestor(element)) return false;
  if (element.getClientRects().length === 0) return false;
  return getComputedStyle(element).visibility === 'visible';
}

function visibleOverlays(): Set<Element> {
  return new Set([...document.querySelectorAll(OVERLAYS)].filter(isVisible));
}

function clickTarget(element: Element): Element | null {
  const clickable = element.closest(CLICKABLE);
  if (clickable) return clickable;
  for (let node: Element | null = element; node && node !== document.body; node = node.parentElement) {
    if (getComputedStyle(node).cursor === 'pointer') return node;
  }
  return null;
}

const fieldValue = (field: Element) => {
  const input = field as HTMLInputElement;
  return `${input.value}|${input.checked === true}`;
};

function hasContent(node: Node): boolean {
  if (node.nodeType === Node.TEXT_NODE) return !!node.textContent?.trim();
  if (!(node instanceof Element)) return false;
  if (node.matches('img, video, canvas, input, select, textarea') || node.querySelector('img, video, canvas, input, select, textarea')) return true;
  return !!node.textContent?.trim();
}

const elementOf = (node: Node): Element | null => (node instanceof Element ? node : node.parentElement);

export interface RageClickDetectorOptions {
  sessionKey: string;
  onRageClick: (target: Element, clickCount: number) => void;
  minClickCount?: number;
  windowMs?: number;
  settleMs?: number;
  thresholdPx?: number;
}

interface Burst {
  target: Element;
  x: number;
  y: number;
  clicks: number[];
  scope: Element;
  url: string;
  overlays: Set<Element>;
  fields: Map<Element, string>;
  observer: MutationObserver;
  armed: boolean;
  timer: ReturnType<typeof setTimeout> | undefined;
}

/** Installs the listeners; returns the function that removes them. */
export function createRageClickDetector({
  sessionKey,
  onRageClick,
  minClickCount = 5,
  windowMs = 2000,
  settleMs = 1000,
  thresholdPx = 30,
}: RageClickDetectorOptions): () => void {
  // In memory as well, so a failing session storage still stops a second offer.
  let offered = false;
  const alreadyOffered = () => {
    if (offered) return true;
    try {
      return sessionStorage.getItem(sessionKey) === '1';
    } catch {
      return false;
    }
  };
  const markOffered = () => {
    offered = true;
    try {
      sessionStorage.setItem(sessionKey, '1');
    } catch {
      // Memory keeps the mark for this page.
    }
  };

  let burst: Burst | null = null;
  const drop = () => {
    if (!burst) return;
    clearTimeout(burst.timer);
    burst.observer.disconnect();
    burst = null;
  };

  const inScope = (node: Node) => !!burst && burst.scope.contains(node);
  const ignored = (node: Node) => !!elementOf(node)?.closest(NO_PROGRESS);

  /** Whether anything seen since the burst began is an effect of the clicks. */
  const madeProgress = (records: MutationRecord[] = []): boolean => {
    const b = burst;
    if (!b) return false;
    if (!b.target.isConnected || hiddenByAncestor(b.target) || b.target.matches(BUSY)) return true;
    if (location.href !== b.url) return true;
    for (const [field, value] of b.fields) if (fieldValue(field) !== value) return true;
    for (const overlay of visibleOverlays()) if (!b.overlays.has(overlay)) return true;
    for (const record of records) {
      if (ignored(record.target) || !inScope(record.target)) continue;
      if (record.type === 'attributes') {
        const name = record.attributeName ?? '';
        if (WATCHED.includes(name) && (record.target as Element).getAttribute(name) !== record.oldValue) return true;
      } else if (record.type === 'characterData') {
        if ((record.oldValue ?? '').trim() !== (record.target.textContent ?? '').trim()) return true;
      } else if ([...record.addedNodes, ...record.removedNodes].some((node) => !ignored(node) && hasContent(node))) {
        return true;
      }
    }
    return false;
  };

  const start = (target: Element, x: number, y: number) => {
    drop();
    const scope = target.closest('[data-rage-click-scope]') ?? target.parentElement ?? target;
    const observer = new MutationObserver((records) => {
      if (madeProgress(records)) drop();
    });
    burst = {
      target,
      x,
      y,
      clicks: [],
      scope,
      url: location.href,
      overlays: visibleOverlays(),
      fields: new Map([...scope.querySelectorAll(FIELDS)].map((field) => [field, fieldValue(field)])),
      observer,
      armed: false,
      timer: undefined,
    };
    observer.observe(document, {
      childList: true,
      subtree: true,
      characterData: true,
      characterDataOldValue: true,
      attributes: true,
      attributeOldValue: true,
      attributeFilter: OBSERVED,
    });
  };

  const settle = () => {
    const b = burst;
    if (!b) return;
    const count = b.clicks.length;
    const fine = !madeProgress(b.observer.takeRecords()) && isVisible(b.target) && document.visibilityState === 'visible' && !alreadyOffered();
    const target = b.target;
    drop();
    if (!fine) return;
    markOffered();
    onRageClick(target, count);
  };

  const onClick = (event: MouseEvent) => {
    if (alreadyOffered()) return;
    if (event.button !== 0 || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) {
      drop();
      return;
    }
    const element = event.target instanceof Element ? event.target : null;
    const target = element && !element.closest(NEVER_COUNTED) ? clickTarget(element) : null;
    if (!target || target.matches(BUSY)) {
      drop();
      return;
    }
    if (burst?.armed) return;
    const far = burst ? Math.hypot(event.clientX - burst.x, event.clientY - burst.y) > thresholdPx : true;
    if (!burst || burst.target !== target || far) start(target, event.clientX, event.clientY);
    const b = burst!;
    const now = Date.now();
    b.clicks = [...b.clicks.filter((at) => now - at < windowMs), now];
    clearTimeout(b.timer);
    if (b.clicks.length >= minClickCount) {
      b.armed = true;
      b.timer = setTimeout(settle, settleMs);
    } else {
      b.timer = setTimeout(drop, windowMs);
    }
  };

  const onProgressEvent = (event: Event) => {
    const detail = (event as CustomEvent<unknown>).detail;
    if (burst && detail instanceof Element && (detail === burst.target || detail.contains(burst.target))) drop();
  };

  const listeners: [EventTarget, string, EventListener][] = [
    [document, 'click', onClick as EventListener],
    [document, 'input', drop],
    [document, 'change', drop],
    [document, 'reset', drop],
    [document, 'visibilitychange', drop],
    [window, 'popstate', drop],
    [window, 'hashchange', drop],
    [window, 'pagehide', drop],
    [window, RAGE_CLICK_PROGRESS_EVENT, onProgressEvent],
  ];
  for (const [on, type, listener] of listeners) on.addEventListener(type, listener, true);
  return () => {
    for (const [on, type, listener] of listeners) on.removeEventListener(type, listener, true);
    drop();
  };
}

/** Where the user was: origin and path only, since a query or hash may carry a token or a personal detail. */
export function rageClickPageUrl(address: string): string {
  try {
    const url = new URL(address);
    return `${url.origin}${url.pathname}`;
  } catch {
    return '';
  }
}

export function deviceTypeOf(userAgent: string): 'mobile' | 'desktop' {
  return /mobile|android|iphone|ipad/i.test(userAgent) ? 'mobile' : 'desktop';
}

const ID_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-';

export function newRageEventId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(21));
  return [...bytes].map((byte) => ID_ALPHABET[byte & 63]).join('');
}
