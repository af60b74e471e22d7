import {describe, expect, it, vi} from 'vitest';
import {guardHeaderMouseDown, normalizeGridChanges} from './gridEditAids.ts';
import {createRowMoveMenuItems, renderMenuItemIcon, selectGridRows, selectedRowIndexes} from './rowActions.ts';
import type {CellRange, GridChange, MenuItem, SelectionTuple} from './types.ts';

const range = (from: number, to: number): CellRange => ({from: {row: from, col: 0}, to: {row: to, col: 3}});

function fakeGrid(rows: number, selected?: SelectionTuple[]) {
  const calls: {ranges: SelectionTuple[]; scroll?: boolean}[] = [];
  return {
    calls,
    countRows: () => rows,
    countCols: () => 32,
    getSelected: () => selected,
    getSelectedLast: () => selected?.at(-1),
    selectCells: (ranges: SelectionTuple[], scroll?: boolean) => {
      calls.push({ranges, scroll});
      return true;
    },
  };
}

describe('row selection helpers', () => {
  it('lists the distinct rows of the ranges, or of the selection, within the grid', () => {
    const grid = fakeGrid(5, [[4, 0, 1, 3]]);
    expect(selectedRowIndexes([range(3, 1), range(2, 6)], grid)).toEqual([1, 2, 3, 4]);
    expect(selectedRowIndexes(undefined, grid)).toEqual([1, 2, 3, 4]);
    expect(selectedRowIndexes([], fakeGrid(5))).toEqual([]);
  });

  it('selects whole rows, one range per run, without scrolling', () => {
    const grid = fakeGrid(10);
    selectGridRows(grid, [7, 1, 2, 3, 9, 12, -1, 2]);
    expect(grid.calls).toEqual([
      {
        ranges: [
          [1, 0, 3, 31],
          [7, 0, 7, 31],
          [9, 0, 9, 31],
        ],
        scroll: false,
      },
    ]);
    selectGridRows(grid, [40]);
    expect(grid.calls).toHaveLength(1);
  });
});

describe('createRowMoveMenuItems', () => {
  const icons = {arrowUp: '<svg xmlns="http://www.w3.org/2000/svg" stroke="red"><path d="M0 0"/></svg>', arrowDown: '<svg/>', copy: '<svg/>', trash: '<svg/>'};
  const setup = (locked = false) => {
    const actions = {move: vi.fn(), duplicate: vi.fn(), remove: vi.fn()};
    const items = createRowMoveMenuItems({icons, grid: () => fakeGrid(4), isLocked: () => locked, ...actions});
    return {items, actions};
  };
  const read = <T>(value: T | ((ranges: CellRange[]) => T) | undefined, ranges: CellRange[]) =>
    typeof value === 'function' ? (value as (r: CellRange[]) => T)(ranges) : value;
  const names = (items: Record<string, MenuItem>, ranges: CellRange[]) => Object.values(items).map((item) => read(item.name, ranges));

  it('names the items by the number of rows chosen', () => {
    const {items} = setup();
    expect(names(items, [range(1, 1)])).toEqual(['Move Row Up', 'Move Row Down', 'Duplicate Row', 'Delete Row']);
    expect(names(items, [range(1, 2)])).toEqual(['Move 2 Rows Up', 'Move 2 Rows Down', 'Duplicate 2 Rows', 'Delete 2 Rows']);
    expect(items.remove_row?.className).toBe('kv-grid-menu-destructive');
  });

  it('disables moves at the edges and everything while locked, and runs nothing then', () => {
    const {items, actions} = setup();
    expect(read(items.move_row_up?.disabled, [range(0, 1)])).toBe(true);
    expect(read(items.move_row_down?.disabled, [range(2, 3)])).toBe(true);
    expect(read(items.move_row_down?.disabled, [range(1, 2)])).toBe(false);
    items.move_row_up?.callback?.('move_row_up', [range(0, 1)]);
    items.move_row_down?.callback?.('move_row_down', [range(1, 2)]);
    items.duplicate_row?.callback?.('duplicate_row', [range(3, 3)]);
    expect(actions.move.mock.calls).toEqual([[[1, 2], 1]]);
    expect(actions.duplicate).toHaveBeenCalledWith([3]);
    const locked = setup(true);
    expect(read(locked.items.remove_row?.disabled, [range(1, 1)])).toBe(true);
    locked.items.remove_row?.callback?.('remove_row', [range(1, 1)]);
    expect(locked.actions.remove).not.toHaveBeenCalled();
  });

  it('draws the icon with the text colour in place of red', () => {
    expect(renderMenuItemIcon(icons.arrowUp)?.getAttribute('stroke')).toBe('currentColor');
  });
});

describe('circuit grid edit normalisation', () => {
  it.each([
    ['polarityOk', 'yes', 'dropped'],
    ['polarityOk', 'TRUE', true],
    ['polarityOk', 'False', false],
    ['polarityOk', '', null],
    ['testComplete', true, true],
    ['rcdTest_testButtonOk', 1, 'dropped'],
    ['description', null, ''],
    ['description', undefined, ''],
    ['comments', '', ''],
  ])('%s given %o becomes %o', (prop, value, expected) => {
    const changes: (GridChange | null)[] = [[0, prop, undefined, value]];
    normalizeGridChanges(changes);
    expect(changes[0] ? changes[0][3] : 'dropped').toEqual(expected);
  });
});

describe('guardHeaderMouseDown', () => {
  it.each([
    [{row: -2, col: 5}, true],
    [{row: -1, col: 30}, true],
    [{row: -1, col: 12}, false],
    [{row: 3, col: 30}, false],
  ])('at %o stops the press: %s', (coords, stopped) => {
    const event = {stopImmediatePropagation: vi.fn(), preventDefault: vi.fn()};
    guardHeaderMouseDown(event, coords);
    expect(event.stopImmediatePropagation.mock.calls.length > 0).toBe(stopped);
    expect(event.preventDefault.mock.calls.length > 0).toBe(stopped);
  });
});
