import {useCallback, useEffect, useRef, useState} from 'react';
import {columnBeforeId, columnDragTarget, COLUMN_ANNOUNCEMENTS} from '../model/dragRules.ts';
import {followPointerGesture} from './pointerGesture.ts';

export interface ColumnDrag {
  id: string;
  ids: string[];
  index: number;
  target: number;
  width: number;
  height: number;
  step: number;
  firstOffset: number;
  keyboard: boolean;
  /** Where the column's place sat in the viewport when the drag began. */
  left: number;
  top: number;
  /** The pointer's horizontal travel (0 for keyboard drags). */
  deltaX: number;
  deltaY: number;
}

export interface ColumnDragSource {
  id: string;
  title: string;
  onReorder(columnId: string, beforeId: string | null): void;
}

const boardElement = () => document.querySelector<HTMLElement>('[data-kanban-board]');
const columnSection = (id: string) => document.getElementById(`kanban-column-${id}`);

function scrollParents(element: HTMLElement): HTMLElement[] {
  const parents: HTMLElement[] = [];
  for (let el = element.parentElement; el; el = el.parentElement) parents.push(el);
  if (document.scrollingElement instanceof HTMLElement) parents.push(document.scrollingElement);
  return parents;
}

const scrollTotals = (elements: readonly HTMLElement[]) => elements.reduce((sum, el) => ({x: sum.x + el.scrollLeft, y: sum.y + el.scrollTop}), {x: 0, y: 0});

/** A copy of the column to carry: no ids or drag attributes of its own, inert, at the column's size. */
function snapshotOf(section: HTMLElement, width: number, height: number): HTMLElement {
  const clone = section.cloneNode(true) as HTMLElement;
  for (const el of [clone, ...Array.from(clone.querySelectorAll<HTMLElement>('*'))]) {
    for (const name of ['id', 'data-kanban-column', 'data-kanban-card', 'aria-labelledby']) el.removeAttribute(name);
  }
  clone.inert = true;
  clone.style.width = `${width}px`;
  clone.style.height = `${height}px`;
  clone.style.transform = '';
  clone.style.transition = '';
  clone.style.boxShadow = '0 25px 50px -12px rgb(0 0 0 / 0.35)';
  return clone;
}

/**
 * Carrying a column by its grip, with the pointer or from the keyboard: where it would land, how
 * the others make room, and the reorder when it is put down. Only one column moves at a time.
 */
export function useColumnDragController(announce: (text: string) => void) {
  const [drag, setDragState] = useState<ColumnDrag | null>(null);
  const [snapshot, setSnapshot] = useState<HTMLElement | null>(null);
  const dragRef = useRef<ColumnDrag | null>(null);
  const sourceRef = useRef<ColumnDragSource | null>(null);
  const suppressClick = useRef(false);

  const setDrag = useCallback((next: ColumnDrag | null) => {
    dragRef.current = next;
    setDragState(next);
  }, []);

  const begin = useCallback(
    (source: ColumnDragSource, keyboard: boolean): ColumnDrag | null => {
      const board = boardElement();
      const section = columnSection(source.id);
      if (!board || !section) return null;
      const ids = Array.from(board.querySelectorAll<HTMLElement>('[data-kanban-column]')).map((el) => el.dataset.kanbanColumn!);
      const index = ids.indexOf(source.id);
      if (index < 0 || ids.length < 2) return null;
      const rect = section.getBoundingClientRect();
      const boardRect = board.getBoundingClientRect();
      const gap = Number.parseFloat(getComputedStyle(board).columnGap);
      const first = columnSection(ids[0]!)!.getBoundingClientRect();
      const next: ColumnDrag = {
        id: source.id,
        ids,
        index,
        target: index,
        width: rect.width,
        height: rect.height,
        step: rect.width + (Number.isFinite(gap) ? gap : 0),
        firstOffset: first.left - boardRect.left + board.scrollLeft,
        keyboard,
        left: rect.left,
        top: rect.top,
        deltaX: 0,
        deltaY: 0,
      };
      sourceRef.current = source;
      setSnapshot(snapshotOf(section, rect.width, rect.height));
      setDrag(next);
      announce(COLUMN_ANNOUNCEMENTS.start(source.title));
      return next;
    },
    [announce, setDrag],
  );

  const retarget = useCallback(
    (target: number, deltaX: number, deltaY: number) => {
      const current = dragRef.current;
      if (!current) return;
      if (target !== current.target) announce(COLUMN_ANNOUNCEMENTS.move(target, current.ids.length));
      setDrag({...current, target, deltaX, deltaY});
    },
    [announce, setDrag],
  );

  const finish = useCallback(
    (counts: boolean) => {
      const current = dragRef.current;
      const source = sourceRef.current;
      setDrag(null);
      setSnapshot(null);
      sourceRef.current = null;
      if (!current || !source) return;
      if (counts) {
        if (current.target !== current.index) source.onReorder(current.id, columnBeforeId(current.ids, current.id, current.target));
        announce(COLUMN_ANNOUNCEMENTS.placed(current.target, current.ids.length));
      } else {
        announce(COLUMN_ANNOUNCEMENTS.cancel);
      }
      requestAnimationFrame(() => document.getElementById(`kanban-column-grip-${current.id}`)?.focus({preventScroll: true}));
    },
    [announce, setDrag],
  );

  // From the keyboard: Left and Right choose the place, Space, Enter or Tab put the column down
  // there, Escape puts it back. The board scrolls to keep the chosen place in view.
  useEffect(() => {
    if (!drag?.keyboard) return;
    const onKey = (event: KeyboardEvent) => {
      const current = dragRef.current;
      if (!current) return;
      const key = event.key;
      if (key === ' ' || key === 'Enter' || key === 'Tab' || key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        finish(key !== 'Escape');
        return;
      }
      if (key !== 'ArrowLeft' && key !== 'ArrowRight') return;
      event.preventDefault();
      event.stopPropagation();
      const target = Math.min(current.ids.length - 1, Math.max(0, current.target + (key === 'ArrowRight' ? 1 : -1)));
      retarget(target, 0, 0);
      const board = boardElement();
      if (board) {
        const left = current.firstOffset + target * current.step;
        if (left < board.scrollLeft) board.scrollLeft = left;
        else if (left + current.width > board.scrollLeft + board.clientWidth) board.scrollLeft = left + current.width - board.clientWidth;
      }
    };
    // Space lifts the grip's button as well; its click must not open the position list.
    const onKeyUp = (event: KeyboardEvent) => {
      if (event.key === ' ') event.preventDefault();
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('keyup', onKeyUp, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('keyup', onKeyUp, true);
    };
  }, [drag?.keyboard, finish, retarget]);

  const startKeyboardColumnDrag = useCallback((source: ColumnDragSource) => void begin(source, true), [begin]);

  const gripPointerDown = useCallback(
    (source: ColumnDragSource, event: React.PointerEvent<HTMLElement>) => {
      if (event.button !== 0 || dragRef.current) return;
      const start = {x: event.clientX, y: event.clientY};
      let drag: ColumnDrag | null = null;
      let parents: HTMLElement[] = [];
      let scrollStart = {x: 0, y: 0};
      followPointerGesture(event, {
        start: () => {
          const board = boardElement();
          parents = board ? [board, ...scrollParents(board)] : [];
          scrollStart = scrollTotals(parents);
          drag = begin(source, false);
          return !!drag;
        },
        move: (_e, dx, dy) => {
          const board = boardElement();
          if (!board || !drag) return;
          const boardRect = board.getBoundingClientRect();
          const g = drag;
          const startCentre = g.left - g.index * g.step + g.width / 2;
          const firstSlotCentre = boardRect.left + g.firstOffset - board.scrollLeft + g.width / 2;
          retarget(columnDragTarget({startCentre, index: g.index, step: g.step, count: g.ids.length, firstSlotCentre}, dx), dx, dy);
        },
        drop: (e) => {
          suppressClick.current = true;
          // The release counts only inside the board: dropping a column elsewhere puts it back.
          const scroll = scrollTotals(parents);
          const x = start.x + (e.clientX - start.x) - (scroll.x - scrollStart.x);
          const y = start.y + (e.clientY - start.y) - (scroll.y - scrollStart.y);
          const rect = boardElement()?.getBoundingClientRect();
          finish(!!rect && x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom);
        },
        cancel: () => finish(false),
      });
    },
    [begin, finish, retarget],
  );

  /** True (once) when the grip's click came from a pointer drag and must not open the position list. */
  const consumeGripClick = useCallback(() => {
    const suppressed = suppressClick.current;
    suppressClick.current = false;
    return suppressed;
  }, []);

  return {columnDrag: drag, columnSnapshot: snapshot, startKeyboardColumnDrag, gripPointerDown, consumeGripClick};
}
