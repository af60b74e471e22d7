/** A row of a virtual list: where it starts and ends, in pixels from the list's top. */
export interface WindowedItem {
  start: number;
  end: number;
}

/**
 * The rows a list should preload: first those that intersect the viewport, then those in
 * the bands just above and below it, each group in list order, so that what the user is
 * about to open comes first.
 */
export function selectWindowedItems<T extends WindowedItem>(items: readonly T[], scrollOffset?: number, viewportHeight = 650, margin = 120): T[] {
  const top = scrollOffset ?? 0;
  const bottom = top + viewportHeight;
  const visible: T[] = [];
  const near: T[] = [];
  for (const item of items) {
    if (item.end > top && item.start < bottom) visible.push(item);
    else if ((item.end <= top && item.end > top - margin) || (item.start >= bottom && item.start < bottom + margin)) near.push(item);
  }
  return [...visible, ...near];
}
