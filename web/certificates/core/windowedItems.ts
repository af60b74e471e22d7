/** A row of a virtual list: where it starts and ends, in pixels from the list's top. */
export interface WindowedItem {
  start: number;
  end: number;
}

/**
 * The rows a list should preload: first those that intersect the viewport, then those
 * within the margin above or below it (nearest first), so that what the user is about to
 * open comes first.
 */
export function selectWindowedItems<T extends WindowedItem>(items: readonly T[], scrollOffset: number, viewportHeight = 650, margin = 120): T[] {
  const top = scrollOffset;
  const bottom = scrollOffset + viewportHeight;
  const visible: T[] = [];
  const near: Array<{item: T; distance: number}> = [];
  for (const item of items) {
    if (item.end > top && item.start < bottom) visible.push(item);
    else if (item.end <= top && item.end > top - margin) near.push({item, distance: top - item.end});
    else if (item.start >= bottom && item.start < bottom + margin) near.push({item, distance: item.start - bottom});
  }
  near.sort((a, b) => a.distance - b.distance);
  return [...visible, ...near.map((n) => n.item)];
}
