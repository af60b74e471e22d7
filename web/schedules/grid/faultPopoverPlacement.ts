export const FAULT_POPOVER_GAP_PX = 12;
export const FAULT_POPOVER_MARGIN_PX = 8;

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface FaultPopoverPlacement {
  left: number;
  top: number;
  /** The side of the popover's arrow, facing the cell. */
  arrowSide: 'left' | 'right';
  /** The arrow's distance from the popover's top, at the cell's centre. */
  arrowTop: number;
}

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), Math.max(low, high));

/**
 * Right of the cell when it fits, else left; kept inside the window; centred
 * on the cell vertically, with the arrow at the cell's centre.
 */
export function placeFaultPopover(cell: Box, size: {width: number; height: number}, viewport: {width: number; height: number}): FaultPopoverPlacement {
  const gap = FAULT_POPOVER_GAP_PX;
  const margin = FAULT_POPOVER_MARGIN_PX;
  const right = cell.right + gap + size.width <= viewport.width - margin;
  const left = clamp(right ? cell.right + gap : cell.left - gap - size.width, margin, viewport.width - size.width - margin);
  const centre = (cell.top + cell.bottom) / 2;
  const top = clamp(centre - size.height / 2, margin, viewport.height - size.height - margin);
  return {left, top, arrowSide: right ? 'left' : 'right', arrowTop: clamp(centre - top, 12, size.height - 12)};
}
