import {useCallback, useEffect, useRef, useState, type RefObject} from 'react';
import type {FaultPopoverData} from './FaultPopover.tsx';
import type {ScheduleGridInstance} from './types.ts';

/** How long a desktop selection rests on a cell before its fault is shown. */
export const FAULT_SELECTION_DELAY_MS = 150;

export interface FollowedCell {
  row: number;
  col: number;
}

export interface FaultFollowsSelectionOptions {
  gridRef: RefObject<ScheduleGridInstance | null>;
  /** On touch the cell is taken at once and the touch panel shows it; no popover follows. */
  touchMode: boolean;
  /** The popover content for a drawn cell, or null when the cell has no fault. */
  faultAt: (row: number, col: number, cell: HTMLElement) => FaultPopoverData | null;
  /** Shows the fault beside its cell, or closes the popover for null. */
  show: (cell: HTMLElement | null, data: FaultPopoverData | null) => void;
}

/**
 * The selected cell that drives fault display. On a desktop it is taken a
 * moment after the selection settles, so arrowing through the grid does not
 * flash a popover on every cell passed; then the popover moves to that cell's
 * fault, or closes when the cell has none. A keyboard user thus reaches what a
 * pointer user gets by hovering.
 */
export function useFaultFollowsSelection({gridRef, touchMode, faultAt, show}: FaultFollowsSelectionOptions) {
  const [cell, setCell] = useState<FollowedCell | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef({touchMode, faultAt, show});
  latest.current = {touchMode, faultAt, show};

  const cancel = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  }, []);

  /** A new selection; a later one cancels the pending one. */
  const select = useCallback(
    (row: number, col: number) => {
      cancel();
      const next = row >= 0 && col >= 0 ? {row, col} : null;
      if (latest.current.touchMode) {
        setCell(next);
        return;
      }
      timer.current = setTimeout(() => {
        timer.current = null;
        setCell(next);
      }, FAULT_SELECTION_DELAY_MS);
    },
    [cancel],
  );

  const clear = useCallback(() => {
    cancel();
    setCell(null);
  }, [cancel]);

  useEffect(() => cancel, [cancel]);

  const followed = useRef<FollowedCell | null>(null);
  useEffect(() => {
    // Only a change of the cell moves the popover; the first render has none to follow.
    if (followed.current === cell) return;
    followed.current = cell;
    const {touchMode: touch, faultAt: lookUp, show: display} = latest.current;
    if (touch) return;
    if (!cell) return display(null, null);
    const element = gridRef.current?.getCell(cell.row, cell.col);
    // A cell scrolled out of the drawn range leaves the popover as it is.
    if (!element) return;
    display(element, lookUp(cell.row, cell.col, element));
  }, [cell, gridRef]);

  return {cell, select, clear};
}
