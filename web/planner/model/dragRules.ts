/** The data type under which a report id travels in a native drag onto the board. */
export const KANBAN_CARD_TRANSFER_TYPE = 'kanban-board-card';

/** Within this many pixels of the placeholder the slot stays where it is, so it does not flicker. */
export const SLOT_HYSTERESIS_PX = 6;

export interface DragSlot {
  columnId: string;
  beforeId: string | null;
}

export interface ActiveCard {
  id: string;
  columnId: string;
}

/** The report id a native drag carries; JSON objects give their `id`. */
export function readTransferCardId(value: string | null | undefined, fallback: string | null = null): string | null {
  if (!value) return fallback;
  if (value.startsWith('{')) {
    try {
      const parsed = JSON.parse(value) as {id?: unknown};
      return typeof parsed.id === 'string' && parsed.id ? parsed.id : fallback;
    } catch {
      return fallback;
    }
  }
  return value;
}

/** A column's items as they look while a card is carried: the card taken out and put at the slot. */
export function previewCardPlacement<T extends {id: string}>(
  items: readonly T[],
  columnId: string,
  active: (ActiveCard & {item?: T}) | null,
  slot: DragSlot | null,
): readonly T[] {
  if (!active) return items;
  const carried = active.item ?? items.find((i) => i.id === active.id);
  const rest = items.filter((i) => i.id !== active.id);
  if (!slot || slot.columnId !== columnId || !carried) return rest.length === items.length ? items : rest;
  const at = slot.beforeId === null ? -1 : rest.findIndex((i) => i.id === slot.beforeId);
  return at < 0 ? [...rest, carried] : [...rest.slice(0, at), carried, ...rest.slice(at)];
}

export interface ItemBox {
  id: string;
  top: number;
  bottom: number;
}

/**
 * Where a carried card lands in a column for a pointer at `y`: before the first other card whose
 * middle lies below it, else at the end. Close to the current placeholder the slot is kept.
 */
export function slotAtPointer(columnId: string, boxes: readonly ItemBox[], activeId: string, y: number, current: DragSlot | null): DragSlot {
  const placeholder = boxes.find((b) => b.id === activeId);
  if (current?.columnId === columnId && placeholder && y >= placeholder.top - SLOT_HYSTERESIS_PX && y <= placeholder.bottom + SLOT_HYSTERESIS_PX) {
    return current;
  }
  const below = boxes.find((b) => b.id !== activeId && (b.top + b.bottom) / 2 > y);
  return {columnId, beforeId: below?.id ?? null};
}

/** The slot one card further down (+1) or up (−1) in a column's order of other cards. */
export function stepSlot(otherIds: readonly string[], slot: DragSlot, direction: 1 | -1): DragSlot {
  const index = slot.beforeId === null ? otherIds.length : Math.max(0, otherIds.indexOf(slot.beforeId));
  const next = Math.min(otherIds.length, Math.max(0, index + direction));
  return {columnId: slot.columnId, beforeId: otherIds[next] ?? null};
}

/**
 * Where a native drop on a card's upper or lower half puts the dropped report: before that card,
 * or before the next card that is not the dropped one (the end when none). Null on itself.
 */
export function beforeIdForCardDrop(ids: readonly string[], droppedId: string, index: number, half: 'top' | 'bottom'): string | null | undefined {
  const target = ids[index];
  if (target === undefined || target === droppedId) return undefined;
  if (half === 'top') return target;
  return ids.slice(index + 1).find((id) => id !== droppedId) ?? null;
}

export const ANNOUNCEMENTS = {
  instructions:
    'Press Space to pick up a report or column. Use arrow keys to move, Space to drop, or Escape to cancel. Press Enter on a column grip to choose a position without dragging.',
  start: 'Report picked up. Use the arrow keys to choose its position.',
  over: (title: string | undefined) => `Moving to ${title ?? 'column'}.`,
  outside: 'Outside the board. Release to cancel.',
  placed: 'Report placed.',
  endCancelled: 'Move cancelled.',
  cancel: 'Move cancelled. Report returned to its original position.',
};

/**
 * How far a column slides while another is carried: the carried one by its whole way, the
 * columns between its old and new place one step towards the old place, the rest not at all.
 */
export function getColumnShift(position: number, index: number, target: number, step: number): number {
  if (position === index) return (target - index) * step;
  if (target > index && position > index && position <= target) return -step;
  if (target < index && position >= target && position < index) return step;
  return 0;
}

export interface ColumnDragGeometry {
  /** Centre of the first column's place when the drag began. */
  startCentre: number;
  index: number;
  step: number;
  count: number;
  /** Centre of the first column's place now (it moves when the board scrolls). */
  firstSlotCentre: number;
}

/** The position a carried column would take with the pointer `deltaX` from where it started. */
export function columnDragTarget(g: ColumnDragGeometry, deltaX: number): number {
  if (!(g.step > 0)) return g.index;
  const position = Math.round((g.startCentre + g.index * g.step + deltaX - g.firstSlotCentre) / g.step);
  return Math.min(g.count - 1, Math.max(0, position));
}

/** The column a reordered column goes before: the one now at `target` among the others (null past the last). */
export function columnBeforeId(ids: readonly string[], id: string, target: number): string | null {
  return ids.filter((other) => other !== id)[target] ?? null;
}

export const COLUMN_ANNOUNCEMENTS = {
  start: (title: string) => `${title} column picked up. Use Left and Right to choose a position.`,
  move: (target: number, count: number) => `Position ${target + 1} of ${count}.`,
  placed: (target: number, count: number) => `Column placed at position ${target + 1} of ${count}.`,
  cancel: 'Move cancelled. Column returned to its original position.',
};
