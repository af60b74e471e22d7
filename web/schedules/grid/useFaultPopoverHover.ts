import {useCallback, useEffect, useRef} from 'react';
import type {FaultPopoverData} from './FaultPopover.tsx';

export const FAULT_POPOVER_CLOSE_DELAY_MS = 180;
export const FAULT_POPOVER_TOLERANCE_PX = 8;

export interface Point {
  x: number;
  y: number;
}

interface Rect {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

const inside = (point: Point, rect: Rect) => point.x >= rect.left && point.x <= rect.right && point.y >= rect.top && point.y <= rect.bottom;

function inTriangle(p: Point, a: Point, b: Point, c: Point): boolean {
  const sign = (p1: Point, p2: Point, p3: Point) => (p1.x - p3.x) * (p2.y - p3.y) - (p2.x - p3.x) * (p1.y - p3.y);
  const d1 = sign(p, a, b);
  const d2 = sign(p, b, c);
  const d3 = sign(p, c, a);
  const negative = d1 < 0 || d2 < 0 || d3 < 0;
  const positive = d1 > 0 || d2 > 0 || d3 > 0;
  return !(negative && positive);
}

export interface SafeAreaInput {
  point: Point;
  exit: Point;
  /** The last point that moved toward the popover, if any. */
  progress: Point | null;
  cell: Rect;
  popover: Rect;
}

export type SafeAreaVerdict = 'outside' | 'inside' | 'inside-progressing';

/**
 * Whether a pointer that left its cell is on its way to the popover: moving
 * toward it and within the triangle from the exit point to the popover's near
 * edge (with the tolerance on every side).
 */
export function pathToPopover({point, exit, progress, cell, popover}: SafeAreaInput): SafeAreaVerdict {
  const tolerance = FAULT_POPOVER_TOLERANCE_PX;
  const toRight = popover.left >= cell.right;
  const toLeft = popover.right <= cell.left;
  const direction = toRight ? 1 : -1;
  const from = progress ?? exit;
  const advance = (point.x - from.x) * direction;
  if ((point.x - exit.x) * direction < 0 || advance < -tolerance) return 'outside';
  if (advance <= 0 && Math.abs(point.y - from.y) > tolerance) return 'outside';
  if (!toRight && !toLeft) return 'outside';
  const edge = toRight ? popover.left : popover.right;
  const hit = inTriangle(
    point,
    {x: exit.x - tolerance * direction, y: exit.y},
    {x: edge, y: popover.top - tolerance},
    {x: edge, y: popover.bottom + tolerance},
  );
  if (!hit) return 'outside';
  return advance >= 1 ? 'inside-progressing' : 'inside';
}

interface HoverState {
  cell: HTMLElement | null;
  lastCellPoint: Point | null;
  exit: Point | null;
  progress: Point | null;
  pending: {cell: HTMLElement; data: FaultPopoverData} | null;
  timer: ReturnType<typeof setTimeout> | null;
  focusBefore: Element | null;
}

const pointOf = (event: {clientX: number; clientY: number}): Point => ({x: event.clientX, y: event.clientY});

/**
 * Hover handling of the fault popover: it opens on a cell, survives the trip
 * from the cell to the popover, moves to the next cell the pointer settles
 * on, and closes a little after the pointer leaves, on Escape, an outside
 * press, scrolling, resizing or leaving the window. `showAt` opens it on a
 * cell the keyboard selected, for users who never hover.
 */
export function useFaultPopoverHover(activeData: FaultPopoverData | null, setActiveData: (data: FaultPopoverData | null) => void) {
  const overlayRef = useRef<HTMLDivElement | null>(null);
  const state = useRef<HoverState>({cell: null, lastCellPoint: null, exit: null, progress: null, pending: null, timer: null, focusBefore: null});
  const active = useRef(activeData);
  active.current = activeData;

  const cancelClose = useCallback(() => {
    if (state.current.timer) clearTimeout(state.current.timer);
    state.current.timer = null;
  }, []);

  const focusInPopover = () => Boolean(overlayRef.current && document.activeElement && overlayRef.current.contains(document.activeElement));

  const close = useCallback(() => {
    cancelClose();
    setActiveData(null);
  }, [cancelClose, setActiveData]);

  const scheduleClose = useCallback(() => {
    if (focusInPopover() || state.current.timer) return;
    state.current.timer = setTimeout(() => {
      state.current.timer = null;
      setActiveData(null);
    }, FAULT_POPOVER_CLOSE_DELAY_MS);
  }, [setActiveData]);

  const inSafeArea = useCallback(
    (point: Point): boolean => {
      const s = state.current;
      if (!active.current) return false;
      if (focusInPopover()) return true;
      const cellRect = s.cell?.getBoundingClientRect();
      if (cellRect && inside(point, cellRect)) {
        cancelClose();
        s.lastCellPoint = point;
        s.exit = null;
        s.progress = null;
        return true;
      }
      const popoverRect = overlayRef.current?.getBoundingClientRect();
      if (popoverRect && inside(point, popoverRect)) {
        s.exit = null;
        s.progress = null;
        s.pending = null;
        return true;
      }
      if (!s.exit || !cellRect || !popoverRect) return false;
      const verdict = pathToPopover({point, exit: s.exit, progress: s.progress, cell: cellRect, popover: popoverRect});
      if (verdict === 'outside') {
        s.exit = null;
        return false;
      }
      cancelClose();
      if (verdict === 'inside-progressing') s.progress = point;
      return true;
    },
    [cancelClose],
  );

  const enterCell = useCallback(
    (event: {clientX: number; clientY: number}, cell: HTMLElement, data: FaultPopoverData) => {
      const s = state.current;
      if (cell !== s.cell) s.pending = {cell, data};
      const point = pointOf(event);
      if (inSafeArea(point) && s.cell !== cell) return;
      cancelClose();
      s.cell = cell;
      s.lastCellPoint = point;
      s.pending = null;
      setActiveData(data);
    },
    [cancelClose, inSafeArea, setActiveData],
  );

  /**
   * Shows a cell's fault without the pointer, as the keyboard's selection
   * reaches it; a cell without a fault (or no cell) closes the popover.
   */
  const showAt = useCallback(
    (cell: HTMLElement | null, data: FaultPopoverData | null) => {
      if (!cell || !data) return close();
      const s = state.current;
      cancelClose();
      s.cell = cell;
      s.lastCellPoint = null;
      s.exit = null;
      s.progress = null;
      s.pending = null;
      setActiveData(data);
    },
    [cancelClose, close, setActiveData],
  );

  const leaveCell = useCallback(
    (event: {clientX: number; clientY: number; target?: EventTarget | null}) => {
      const s = state.current;
      if (!s.cell || (event.target instanceof Node && !s.cell.contains(event.target))) return;
      const box = s.cell.getBoundingClientRect();
      s.exit = s.lastCellPoint ?? {x: (box.left + box.right) / 2, y: (box.top + box.bottom) / 2};
      if (!inSafeArea(pointOf(event))) scheduleClose();
    },
    [inSafeArea, scheduleClose],
  );

  useEffect(() => {
    const s = state.current;
    s.exit = null;
    s.progress = null;
    if (!activeData) {
      s.cell = null;
      return;
    }
    s.focusBefore = document.activeElement;
    const onMove = (event: PointerEvent) => {
      if (s.cell && !s.cell.isConnected) return close();
      const point = pointOf(event);
      if (inSafeArea(point)) return;
      const pending = s.pending;
      if (pending && pending.cell.isConnected && inside(point, pending.cell.getBoundingClientRect())) {
        s.cell = pending.cell;
        s.lastCellPoint = point;
        s.pending = null;
        cancelClose();
        setActiveData(pending.data);
        return;
      }
      scheduleClose();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      const hadFocus = focusInPopover();
      close();
      if (hadFocus && s.focusBefore instanceof HTMLElement) s.focusBefore.focus({preventScroll: true});
    };
    const onPress = (event: PointerEvent) => {
      const target = event.target instanceof Node ? event.target : null;
      if (target && (s.cell?.contains(target) || overlayRef.current?.contains(target))) return;
      close();
    };
    const onFocus = (event: FocusEvent) => {
      if (overlayRef.current && event.target instanceof Node && overlayRef.current.contains(event.target)) cancelClose();
      else scheduleClose();
    };
    const onScroll = (event: Event) => {
      if (overlayRef.current && event.target instanceof Node && overlayRef.current.contains(event.target)) return;
      close();
    };
    const listeners: [EventTarget, string, EventListener, boolean][] = [
      [document, 'pointermove', onMove as EventListener, true],
      [document, 'keydown', onKey as EventListener, false],
      [document, 'pointerdown', onPress as EventListener, true],
      [document, 'focusin', onFocus as EventListener, false],
      [document, 'scroll', onScroll, true],
      [window, 'resize', close, false],
      [window, 'blur', close, false],
    ];
    for (const [target, type, listener, capture] of listeners) target.addEventListener(type, listener, capture);
    return () => {
      for (const [target, type, listener, capture] of listeners) target.removeEventListener(type, listener, capture);
    };
  }, [activeData, cancelClose, close, inSafeArea, scheduleClose, setActiveData]);

  useEffect(() => cancelClose, [cancelClose]);

  return {overlayRef, enterCell, leaveCell, showAt, cancelClose, scheduleClose};
}
