import type {CellRange, MenuItem, ScheduleGridInstance, SelectionTuple} from './types.ts';

/** The context-menu keys of the circuit grid's row actions, which the touch toolbar runs too. */
export const CIRCUIT_ROW_COMMANDS = {up: 'move_row_up', down: 'move_row_down', duplicate: 'duplicate_row', remove: 'remove_row'} as const;
export const APPLIANCE_ROW_COMMANDS = {up: 'move_up', down: 'move_down', duplicate: 'duplicate', remove: 'remove_row'} as const;

type RowGrid = Pick<ScheduleGridInstance, 'countRows' | 'getSelected' | 'getSelectedLast'>;

/**
 * The sorted, distinct rows the ranges cover (or, without ranges, the grid's
 * selection), limited to rows that exist.
 */
export function selectedRowIndexes(ranges: readonly CellRange[] | undefined, grid: RowGrid): number[] {
  const spans: [number, number][] =
    ranges && ranges.length > 0
      ? ranges.map((range) => [range.from.row, range.to.row])
      : (grid.getSelected() ?? [grid.getSelectedLast()].filter((tuple): tuple is SelectionTuple => Boolean(tuple))).map(([r1, , r2]) => [r1, r2]);
  const count = grid.countRows();
  const rows = new Set<number>();
  for (const [a, b] of spans) {
    for (let row = Math.min(a, b); row <= Math.max(a, b); row++) {
      if (Number.isInteger(row) && row >= 0 && row < count) rows.add(row);
    }
  }
  return [...rows].sort((x, y) => x - y);
}

/** Selects whole rows, one range per run of consecutive rows, without scrolling. */
export function selectGridRows(grid: Pick<ScheduleGridInstance, 'countRows' | 'countCols' | 'selectCells'>, rowIndexes: readonly number[]): void {
  const count = grid.countRows();
  const lastCol = grid.countCols() - 1;
  const rows = [...new Set(rowIndexes)].filter((row) => Number.isInteger(row) && row >= 0 && row < count).sort((a, b) => a - b);
  if (rows.length === 0 || lastCol < 0) return;
  const ranges: SelectionTuple[] = [];
  let start = rows[0] as number;
  let previous = start;
  for (const row of rows.slice(1)) {
    if (row === previous + 1) {
      previous = row;
      continue;
    }
    ranges.push([start, 0, previous, lastCol]);
    start = previous = row;
  }
  ranges.push([start, 0, previous, lastCol]);
  grid.selectCells(ranges, false);
}

/**
 * A menu icon from our own SVG markup (constants of the program, never user
 * text); a red stroke in it takes the text colour, so one icon suits every
 * theme and the destructive item.
 */
export function renderMenuItemIcon(svgMarkup: string): Element | null {
  const parsed = new DOMParser().parseFromString(svgMarkup, 'image/svg+xml');
  const svg = parsed.documentElement;
  if (svg.nodeName.toLowerCase() !== 'svg') return null;
  for (const element of [svg, ...svg.querySelectorAll('*')]) {
    const stroke = element.getAttribute('stroke')?.toLowerCase();
    if (stroke === 'red' || stroke === '#f00' || stroke === '#ff0000') element.setAttribute('stroke', 'currentColor');
    if (element.localName === 'script' || element.localName === 'foreignObject') element.remove();
  }
  return document.importNode(svg, true);
}

export interface RowMoveMenuOptions {
  icons: {arrowUp: string; arrowDown: string; copy: string; trash: string};
  grid: () => RowGrid | null;
  isLocked: () => boolean;
  move: (rows: number[], direction: -1 | 1) => void;
  duplicate: (rows: number[]) => void;
  remove: (rows: number[]) => void;
}

type RowAction = 'up' | 'down' | 'duplicate' | 'remove';

/** Move up, move down, duplicate and delete, named by how many rows are chosen. */
export function createRowMoveMenuItems(options: RowMoveMenuOptions): Record<string, MenuItem> {
  const rowsOf = (ranges: CellRange[]) => {
    const grid = options.grid();
    return grid ? selectedRowIndexes(ranges, grid) : [];
  };
  const blocked = (action: RowAction, rows: number[]) => {
    const grid = options.grid();
    if (!grid || options.isLocked() || rows.length === 0) return true;
    if (action === 'up') return rows[0] === 0;
    if (action === 'down') return rows.at(-1) === grid.countRows() - 1;
    return false;
  };
  const item = (action: RowAction, icon: string, one: string, many: (n: number) => string, run: (rows: number[]) => void, className?: string): MenuItem => ({
    name: (ranges) => {
      const count = rowsOf(ranges).length;
      return count > 1 ? many(count) : one;
    },
    icon: () => renderMenuItemIcon(icon),
    disabled: (ranges) => blocked(action, rowsOf(ranges)),
    className,
    callback: (_key, ranges) => {
      const rows = rowsOf(ranges);
      if (!blocked(action, rows)) run(rows);
    },
  });
  return {
    [CIRCUIT_ROW_COMMANDS.up]: item(
      'up',
      options.icons.arrowUp,
      'Move Row Up',
      (n) => `Move ${n} Rows Up`,
      (rows) => options.move(rows, -1),
    ),
    [CIRCUIT_ROW_COMMANDS.down]: item(
      'down',
      options.icons.arrowDown,
      'Move Row Down',
      (n) => `Move ${n} Rows Down`,
      (rows) => options.move(rows, 1),
    ),
    [CIRCUIT_ROW_COMMANDS.duplicate]: item('duplicate', options.icons.copy, 'Duplicate Row', (n) => `Duplicate ${n} Rows`, options.duplicate),
    [CIRCUIT_ROW_COMMANDS.remove]: item('remove', options.icons.trash, 'Delete Row', (n) => `Delete ${n} Rows`, options.remove, 'kv-grid-menu-destructive'),
  };
}
