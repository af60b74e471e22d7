import {toast} from '../../ui/toast.tsx';
import type {BoardFillRow, FillPlan} from '../columnFill.ts';
import type {ScheduleGridInstance} from './types.ts';

type FillGrid = Pick<ScheduleGridInstance, 'countRows' | 'getSourceDataAtRow' | 'batch' | 'setDataAtRowProp'>;

/**
 * The rows a fill may touch: grid rows below the board's circuit count whose
 * source row is one of the board's circuits (rows under an import preview are
 * not the board's yet).
 */
export function boardFillRows(grid: FillGrid, circuitIds: readonly string[]): BoardFillRow[] {
  const ids = new Set(circuitIds);
  const rows: BoardFillRow[] = [];
  const limit = Math.min(grid.countRows(), circuitIds.length);
  for (let index = 0; index < limit; index++) {
    const row = grid.getSourceDataAtRow(index);
    if (row && typeof row.id === 'string' && ids.has(row.id)) rows.push({index, row: row as BoardFillRow['row']});
  }
  return rows;
}

/** Writes a plan's cells in one "columnFill" batch, then reports it in one toast. */
export function runFillPlan(grid: FillGrid, plan: FillPlan | null, notify: Pick<typeof toast, 'success' | 'error' | 'info'> = toast): void {
  if (!plan) return;
  if (plan.changes.length > 0)
    grid.batch(() =>
      grid.setDataAtRowProp(
        plan.changes.map(([row, key, value]) => [row, key, value]),
        'columnFill',
      ),
    );
  const options = plan.notice.description ? {description: plan.notice.description} : undefined;
  notify[plan.notice.kind](plan.notice.title, options);
}
