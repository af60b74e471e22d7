import {useCallback, useEffect, useRef, type RefObject} from 'react';
import type {ScheduleGridInstance} from './types.ts';

// On a phone the on-screen keyboard shrinks the visible viewport and can
// cover the cell being typed into. Once the viewport has settled, the edited
// cell is scrolled to the middle of what is still visible.

/** A viewport this much shorter than before editing means the keyboard is up. */
export const KEYBOARD_SHRINK_PX = 80;
/** How long the viewport must stay still before the cell is moved. */
export const KEEP_VISIBLE_DELAY_MS = 180;

interface Band {
  top: number;
  bottom: number;
}

function viewportBand(): Band {
  const vv = window.visualViewport;
  return vv ? {top: vv.offsetTop, bottom: vv.offsetTop + vv.height} : {top: 0, bottom: window.innerHeight};
}

function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node && node !== document.body && node !== document.documentElement; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if ((overflow === 'auto' || overflow === 'scroll' || overflow === 'overlay') && node.scrollHeight > node.clientHeight) return node;
  }
  return null;
}

/** The connected tester's badge sits over the top of the screen; the cell must clear it. */
function testerBadgeBottom(): number | null {
  const badge = document.querySelector<HTMLElement>('[data-meter-glow][data-active="true"] .meter-viewport-glow__badge');
  return badge ? badge.getBoundingClientRect().bottom : null;
}

/**
 * Scrolls the edited cell to the middle of the visible band: below the
 * viewport's top, the scrolling container's top and the tester badge, above
 * the viewport's and the container's bottom. The container scrolls first and
 * the window takes what it could not.
 */
export function keepEditedCellVisible(grid: ScheduleGridInstance): void {
  const editor = grid.getActiveEditor();
  if (!editor?.isOpened() || !grid.rootElement.contains(document.activeElement)) return;
  const cell = grid.getCell(editor.row, editor.col);
  if (!cell) return;
  const viewport = viewportBand();
  const ancestor = scrollingAncestor(grid.rootElement);
  const box = ancestor?.getBoundingClientRect();
  const top = Math.max(viewport.top, box?.top ?? -Infinity, testerBadgeBottom() ?? -Infinity);
  const bottom = Math.min(viewport.bottom, box?.bottom ?? Infinity);
  if (!(bottom > top)) return;
  const rect = cell.getBoundingClientRect();
  let distance = rect.top + rect.height / 2 - (top + bottom) / 2;
  if (ancestor) {
    const before = ancestor.scrollTop;
    ancestor.scrollTop = before + distance;
    distance -= ancestor.scrollTop - before;
  }
  if (Math.abs(distance) >= 1) window.scrollBy({top: distance, behavior: 'instant'});
}

function focusInTextField(): boolean {
  const active = document.activeElement;
  if (!(active instanceof HTMLElement)) return false;
  return (
    active.isContentEditable ||
    active instanceof HTMLTextAreaElement ||
    (active instanceof HTMLInputElement && !['checkbox', 'radio', 'button', 'submit', 'range'].includes(active.type))
  );
}

const viewportHeight = () => window.visualViewport?.height ?? window.innerHeight;

/**
 * Keeps a baseline viewport height while the keyboard is down, and after a
 * cell editor opens checks, once the viewport has been still for 180 ms,
 * whether it shrank by more than KEYBOARD_SHRINK_PX; then the edited cell is
 * scrolled into view.
 */
export function useKeepEditedCellVisible(gridRef: RefObject<ScheduleGridInstance | null>, enabled: boolean) {
  const state = useRef({baseline: 0, editing: false, timer: null as ReturnType<typeof setTimeout> | null});

  const cancel = useCallback(() => {
    const s = state.current;
    if (s.timer) clearTimeout(s.timer);
    s.timer = null;
  }, []);

  const schedule = useCallback(() => {
    const s = state.current;
    cancel();
    s.timer = setTimeout(() => {
      s.timer = null;
      const grid = gridRef.current;
      if (grid && s.editing && s.baseline - viewportHeight() > KEYBOARD_SHRINK_PX) keepEditedCellVisible(grid);
    }, KEEP_VISIBLE_DELAY_MS);
  }, [cancel, gridRef]);

  useEffect(() => {
    if (!enabled) return;
    const s = state.current;
    s.baseline = viewportHeight();
    const onResize = () => {
      if (!focusInTextField()) s.baseline = viewportHeight();
      if (s.editing) schedule();
    };
    const onScroll = () => {
      if (s.timer) schedule();
    };
    const vv = window.visualViewport;
    vv?.addEventListener('resize', onResize);
    vv?.addEventListener('scroll', onScroll);
    window.addEventListener('resize', onResize);
    return () => {
      vv?.removeEventListener('resize', onResize);
      vv?.removeEventListener('scroll', onScroll);
      window.removeEventListener('resize', onResize);
      s.editing = false;
      cancel();
    };
  }, [enabled, schedule, cancel]);

  const handleAfterBeginEditing = useCallback(() => {
    if (!enabled) return;
    state.current.editing = true;
    schedule();
  }, [enabled, schedule]);

  const clearEditingState = useCallback(() => {
    state.current.editing = false;
    cancel();
  }, [cancel]);

  return {handleAfterBeginEditing, clearEditingState};
}
