import {createContext, useCallback, useContext, useEffect, useLayoutEffect, useRef, useState, type ReactNode} from 'react';
import {ANNOUNCEMENTS, slotAtPointer, stepSlot, type DragSlot, type ItemBox} from '../model/dragRules.ts';
import {followPointerGesture} from './pointerGesture.ts';
import {useColumnDragController, type ColumnDrag, type ColumnDragSource} from './useColumnDragController.ts';

export interface ActiveDrag {
  id: string;
  columnId: string;
  width: number;
  height: number;
  content: ReactNode;
}

type DropHandler = (cardId: string, beforeId: string | null) => void;

interface BoardDragContext {
  active: ActiveDrag | null;
  slot: DragSlot | null;
  keyboard: boolean;
  registerColumn(columnId: string, onDrop: DropHandler, title: string): () => void;
  startKeyboardDrag(card: Omit<ActiveDrag, 'width' | 'height'>, element: HTMLElement): void;
  pointerDown(card: Omit<ActiveDrag, 'width' | 'height'>, event: React.PointerEvent<HTMLElement>): void;
  /** True (once) when the click that follows a pointer drag should be ignored. */
  consumeDragClick(): boolean;
  announce(text: string): void;
  /** The column being carried by its grip, or null. */
  columnDrag: ColumnDrag | null;
  startKeyboardColumnDrag(source: ColumnDragSource): void;
  gripPointerDown(source: ColumnDragSource, event: React.PointerEvent<HTMLElement>): void;
  consumeGripClick(): boolean;
}

const Context = createContext<BoardDragContext | null>(null);

export function useKanbanBoard(): BoardDragContext {
  const value = useContext(Context);
  if (!value) throw new Error('Kanban drag requires KanbanBoardProvider');
  return value;
}

const columnElement = (id: string) => document.getElementById(`kanban-column-${id}`);

function itemBoxes(columnId: string): ItemBox[] {
  const column = columnElement(columnId);
  if (!column) return [];
  return Array.from(column.querySelectorAll<HTMLElement>('[data-kanban-card]')).map((el) => {
    const rect = el.getBoundingClientRect();
    return {id: el.dataset.kanbanCard!, top: rect.top, bottom: rect.bottom};
  });
}

function columnOrder(): string[] {
  return Array.from(document.querySelectorAll<HTMLElement>('[data-kanban-column]')).map((el) => el.dataset.kanbanColumn!);
}

function columnAt(x: number, y: number): string | null {
  for (const el of document.elementsFromPoint(x, y)) {
    const column = (el as HTMLElement).closest?.<HTMLElement>('[data-kanban-column]');
    if (column) return column.dataset.kanbanColumn ?? null;
  }
  return null;
}

/** The carried column's copy, at the pointer (or, from the keyboard, at the place it would take). */
function ColumnDragOverlay({drag, snapshot}: {drag: ColumnDrag; snapshot: HTMLElement}) {
  const host = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const element = host.current;
    if (!element) return;
    element.replaceChildren(snapshot);
    // The copy's lists show what the column's lists showed.
    const from = document.getElementById(`kanban-column-${drag.id}`)?.querySelectorAll('ul') ?? [];
    snapshot.querySelectorAll('ul').forEach((list, i) => (list.scrollTop = from[i]?.scrollTop ?? 0));
    return () => element.replaceChildren();
  }, [snapshot, drag.id]);
  const x = drag.left + (drag.keyboard ? (drag.target - drag.index) * drag.step : drag.deltaX);
  const y = drag.top + (drag.keyboard ? 0 : drag.deltaY);
  return (
    <div
      ref={host}
      aria-hidden="true"
      className="kanban-column-drag-overlay pointer-events-none fixed"
      style={{zIndex: 100, left: 0, top: 0, width: drag.width, height: drag.height, transform: `translate(${x}px, ${y}px)`}}
    />
  );
}

/**
 * The object given last while every field holds the same value as before, so that the board's
 * readers of the drag context draw again only when something in it changed.
 */
function useUnchangedObject<T extends object>(fields: T): T {
  const kept = useRef(fields);
  const before = kept.current as Record<string, unknown>;
  const after = fields as Record<string, unknown>;
  const keys = Object.keys(after);
  if (keys.length !== Object.keys(before).length || keys.some((key) => before[key] !== after[key])) kept.current = fields;
  return kept.current;
}

const focusCard = (id: string) => requestAnimationFrame(() => document.getElementById(`kanban-card-${id}`)?.focus({preventScroll: true}));

/**
 * The card drag layer of the board: pointer, touch and keyboard drags, the preview slot, the
 * dragged-card overlay and what screen readers hear while a card is carried.
 */
export function KanbanBoardProvider({children}: {children?: ReactNode}) {
  const [active, setActive] = useState<ActiveDrag | null>(null);
  const [slot, setSlotState] = useState<DragSlot | null>(null);
  const [keyboard, setKeyboard] = useState(false);
  const [pointer, setPointer] = useState<{x: number; y: number; dx: number; dy: number} | null>(null);
  const [message, setMessage] = useState('');
  const handlers = useRef(new Map<string, {onDrop: DropHandler; title: string}>());
  const slotRef = useRef<DragSlot | null>(null);
  const activeRef = useRef<ActiveDrag | null>(null);
  const overRef = useRef<string | null>(null);
  const suppressClick = useRef(false);

  const setSlot = useCallback((next: DragSlot | null) => {
    slotRef.current = next;
    setSlotState(next);
  }, []);
  const announce = useCallback((text: string) => setMessage(text), []);
  const titleOf = (id: string | null) => (id ? handlers.current.get(id)?.title : undefined);

  const registerColumn = useCallback((columnId: string, onDrop: DropHandler, title: string) => {
    handlers.current.set(columnId, {onDrop, title});
    return () => {
      if (handlers.current.get(columnId)?.onDrop === onDrop) handlers.current.delete(columnId);
    };
  }, []);

  const begin = useCallback(
    (card: Omit<ActiveDrag, 'width' | 'height'>, element: HTMLElement, isKeyboard: boolean) => {
      const rect = element.getBoundingClientRect();
      const drag = {...card, width: rect.width, height: rect.height};
      activeRef.current = drag;
      overRef.current = card.columnId;
      setActive(drag);
      setKeyboard(isKeyboard);
      // Dropping straight away lands the card where it was: before the card that follows it.
      const ids = itemBoxes(card.columnId).map((b) => b.id);
      const at = ids.indexOf(card.id);
      setSlot({columnId: card.columnId, beforeId: at >= 0 ? (ids[at + 1] ?? null) : null});
      announce(ANNOUNCEMENTS.start);
    },
    [announce, setSlot],
  );

  const finish = useCallback(
    (drop: boolean, overColumn: string | null) => {
      const drag = activeRef.current;
      const target = slotRef.current;
      activeRef.current = null;
      overRef.current = null;
      setActive(null);
      setPointer(null);
      setSlot(null);
      if (!drag) return;
      if (!drop) {
        announce(ANNOUNCEMENTS.cancel);
      } else if (target && overColumn === target.columnId && handlers.current.has(target.columnId)) {
        announce(ANNOUNCEMENTS.placed);
        handlers.current.get(target.columnId)!.onDrop(drag.id, target.beforeId);
      } else {
        announce(ANNOUNCEMENTS.endCancelled);
      }
    },
    [announce, setSlot],
  );

  const overColumn = useCallback(
    (columnId: string | null) => {
      if (columnId === overRef.current) return;
      overRef.current = columnId;
      announce(columnId ? ANNOUNCEMENTS.over(titleOf(columnId)) : ANNOUNCEMENTS.outside);
    },
    [announce],
  );

  const startKeyboardDrag = useCallback((card: Omit<ActiveDrag, 'width' | 'height'>, element: HTMLElement) => begin(card, element, true), [begin]);

  // Keys while a card is carried from the keyboard: arrows choose the slot, Space, Enter or Tab
  // drop, Escape cancels; focus goes back to the card afterwards.
  useEffect(() => {
    if (!active || !keyboard) return;
    const onKey = (event: KeyboardEvent) => {
      const drag = activeRef.current;
      const current = slotRef.current;
      if (!drag || !current) return;
      const key = event.key;
      if (key === ' ' || key === 'Enter' || key === 'Tab' || key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        finish(key !== 'Escape', current.columnId);
        focusCard(drag.id);
        return;
      }
      if (key === 'ArrowLeft' || key === 'ArrowRight') {
        event.preventDefault();
        const order = columnOrder();
        const next = order[order.indexOf(current.columnId) + (key === 'ArrowRight' ? 1 : -1)];
        if (!next) return;
        const column = columnElement(next);
        column?.scrollIntoView({block: 'nearest', inline: 'nearest'});
        const rect = column?.getBoundingClientRect();
        const y = rect ? rect.top + rect.height / 2 : 0;
        setSlot(slotAtPointer(next, itemBoxes(next), drag.id, y, null));
        overColumn(next);
        return;
      }
      if (key === 'ArrowUp' || key === 'ArrowDown') {
        event.preventDefault();
        const others = itemBoxes(current.columnId)
          .map((b) => b.id)
          .filter((id) => id !== drag.id);
        setSlot(stepSlot(others, current, key === 'ArrowDown' ? 1 : -1));
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [active, keyboard, finish, overColumn, setSlot]);

  const pointerDown = useCallback(
    (card: Omit<ActiveDrag, 'width' | 'height'>, event: React.PointerEvent<HTMLElement>) => {
      if (event.button !== 0 || activeRef.current) return;
      const element = event.currentTarget;
      const start = {x: event.clientX, y: event.clientY};
      followPointerGesture(event, {
        start: () => {
          begin(card, element, false);
          return true;
        },
        move: (e, dx, dy) => {
          setPointer({...start, dx, dy});
          const over = columnAt(e.clientX, e.clientY);
          overColumn(over);
          if (over) setSlot(slotAtPointer(over, itemBoxes(over), card.id, e.clientY, slotRef.current));
        },
        drop: (e) => {
          suppressClick.current = true;
          finish(true, columnAt(e.clientX, e.clientY));
        },
        cancel: () => finish(false, null),
      });
    },
    [begin, finish, overColumn, setSlot],
  );

  const consumeDragClick = useCallback(() => {
    const suppressed = suppressClick.current;
    suppressClick.current = false;
    return suppressed;
  }, []);

  const {columnDrag, columnSnapshot, startKeyboardColumnDrag, gripPointerDown, consumeGripClick} = useColumnDragController(announce);

  const value = useUnchangedObject<BoardDragContext>({
    active,
    slot,
    keyboard,
    registerColumn,
    startKeyboardDrag,
    pointerDown,
    consumeDragClick,
    announce,
    columnDrag,
    startKeyboardColumnDrag,
    gripPointerDown,
    consumeGripClick,
  });

  return (
    <Context.Provider value={value}>
      {children}
      {active && pointer ? (
        <div
          className="kanban-drag-overlay pointer-events-none fixed"
          style={{
            zIndex: 100,
            left: 0,
            top: 0,
            width: active.width,
            height: active.height,
            transform: `translate(${pointer.x + pointer.dx - active.width / 2}px, ${pointer.y + pointer.dy - 20}px)`,
          }}
        >
          {active.content}
        </div>
      ) : null}
      {columnDrag && columnSnapshot ? <ColumnDragOverlay drag={columnDrag} snapshot={columnSnapshot} /> : null}
      <p id="kanban-drag-instructions" hidden>
        {ANNOUNCEMENTS.instructions}
      </p>
      <div role="status" aria-live="assertive" aria-atomic="true" className="sr-only" data-testid="kanban-live-region">
        {message}
      </div>
    </Context.Provider>
  );
}
