import '../../ui/test-setup.ts';
import {act, fireEvent, render, screen, waitFor, within} from '@testing-library/react';
import {afterEach, describe, expect, it} from 'vitest';
import {GridEngine} from '../grid/gridEngine.ts';
import {APPLIANCE_ROW_COMMANDS} from '../grid/rowActions.ts';
import {APPLIANCE_ROW_EXTRA_ACTIONS} from '../grid/rowToolbar.ts';
import type {GridRow, ScheduleGridInstance} from '../grid/types.ts';
import {TouchRowActions} from './TouchRowActions.tsx';
import {giveGridsALayout} from '../grid/gridTestKit.ts';

// The touch toggles over a real grid engine in jsdom: a grid without a
// selection column gets them on its row numbers; a grid with one keeps plain
// row numbers and gets them on that column.

giveGridsALayout();

const engines: GridEngine[] = [];
afterEach(() => {
  for (const engine of engines.splice(0)) engine.destroy();
});

const ROWS = [
  {id: 'a', circuitNumber: '1', description: 'Kettle'},
  {id: 'b', circuitNumber: '2', description: 'Drill'},
  {id: 'c', circuitNumber: '', description: 'Toaster'},
];

function mountGrid(rows: GridRow[]) {
  const root = document.createElement('div');
  document.body.append(root);
  const engine = new GridEngine(root, {
    data: rows,
    columns: [{data: 'circuitNumber'}, {data: 'description'}],
    colWidths: [60, 200],
    rowHeaders: true,
    manualRowMove: true,
  });
  engines.push(engine);
  return {engine, hotRef: {current: engine as ScheduleGridInstance | null}};
}

const rowHeaders = (engine: GridEngine) => [...engine.rootElement.querySelectorAll<HTMLElement>('.slick-cell.kv-row-header')];
const rowToggles = (engine: GridEngine) => rowHeaders(engine).flatMap((cell) => [...cell.querySelectorAll<HTMLButtonElement>('button.kv-row-select')]);

describe('touch toggles on the row numbers of a grid without a selection column', () => {
  function setup(extra: {disabled?: boolean} = {}) {
    const {engine, hotRef} = mountGrid(ROWS);
    const view = render(
      <TouchRowActions
        hotRef={hotRef}
        enabled
        disabled={extra.disabled ?? false}
        scopeKey="r1:pat-building-1"
        rows={ROWS}
        selectionColumn={null}
        faults={new Map()}
        commandKeys={APPLIANCE_ROW_COMMANDS}
        extras={APPLIANCE_ROW_EXTRA_ACTIONS}
      />,
    );
    return {engine, ...view};
  }
  const status = () => screen.getByRole('status');
  const toggle = (engine: GridEngine, row: number) =>
    act(() => {
      fireEvent.click(engine.rootElement.querySelector(`.kv-row-select[data-row-index="${row}"]`)!);
    });

  it('draws one toggle per row number, named and pressed by row, that selects whole rows for the bar', () => {
    const {engine} = setup();
    expect(rowToggles(engine).map((b) => [b.textContent, b.getAttribute('aria-label'), b.getAttribute('aria-pressed')])).toEqual([
      ['1', 'Select row 1', 'false'],
      ['2', 'Select row 2', 'false'],
      ['3', 'Select row 3', 'false'],
    ]);
    // The data cells stay as they are: the circuit-number column is only a column here.
    expect(engine.getCell(0, 0)?.querySelector('.kv-row-select')).toBeNull();
    expect(engine.rootElement).toHaveClass('kv-touch-row-selection');
    expect(within(status()).getByText('No Row Selected')).toBeInTheDocument();

    toggle(engine, 1);
    expect(engine.getSelected()).toEqual([[1, 0, 1, 1]]);
    expect(within(status()).getByText('Row 2')).toBeInTheDocument();
    toggle(engine, 2);
    expect(engine.getSelected()).toEqual([[1, 0, 2, 1]]);
    expect(within(status()).getByText('2 rows selected')).toBeInTheDocument();
    expect(rowToggles(engine).map((b) => b.getAttribute('aria-pressed'))).toEqual(['false', 'true', 'true']);
    // The redrawn toggle of the row just tapped has focus, and keys on it are not the grid's.
    expect(document.activeElement).toBe(engine.rootElement.querySelector('.kv-row-select[data-row-index="2"]'));
    expect(engine.isListening()).toBe(false);

    toggle(engine, 1);
    expect(engine.getSelected()).toEqual([[2, 0, 2, 1]]);
    toggle(engine, 2);
    expect(engine.getSelected()).toBeUndefined();
    expect(within(status()).getByText('No Row Selected')).toBeInTheDocument();
  });

  it('takes a selection made on the grid as the chosen rows while rows are chosen, and only then', async () => {
    const {engine} = setup();
    const pressed = () => rowToggles(engine).map((b) => b.getAttribute('aria-pressed'));
    // Nothing chosen: a grid selection only focuses its last row, and no toggle is pressed.
    act(() => engine.selectCell(1, 1, 2, 1));
    expect(within(status()).getByText('Row 3')).toBeInTheDocument();
    expect(pressed()).toEqual(['false', 'false', 'false']);

    toggle(engine, 0);
    act(() => engine.selectCell(1, 1, 2, 1));
    expect(within(status()).getByText('2 rows selected')).toBeInTheDocument();
    await waitFor(() => expect(pressed()).toEqual(['false', 'true', 'true']));
  });

  it('keeps the grid from hearing keys on a toggle, and gives it the keys back when focus leaves', () => {
    const {engine} = setup();
    engine.selectCell(0, 1);
    const button = rowToggles(engine)[0]!;
    act(() => button.focus());
    fireEvent.keyDown(button, {key: 'Delete'});
    expect(engine.getDataAtRowProp(0, 'description')).toBe('Kettle');
    expect(engine.isListening()).toBe(false);
    act(() => button.blur());
    expect(engine.isListening()).toBe(true);
  });

  it('takes the toggles off the row numbers when the bar is disabled or goes', () => {
    const {engine, rerender, unmount} = setup();
    expect(rowToggles(engine)).toHaveLength(3);
    const props = {
      hotRef: {current: engine},
      enabled: true,
      scopeKey: 'r1:pat-building-1',
      rows: ROWS,
      selectionColumn: null,
      faults: new Map(),
      commandKeys: APPLIANCE_ROW_COMMANDS,
      extras: APPLIANCE_ROW_EXTRA_ACTIONS,
    };
    rerender(<TouchRowActions {...props} disabled />);
    expect(rowToggles(engine)).toHaveLength(0);
    expect(rowHeaders(engine).map((cell) => cell.textContent)).toEqual(['1', '2', '3']);
    expect(engine.rootElement).not.toHaveClass('kv-touch-row-selection');
    rerender(<TouchRowActions {...props} disabled={false} />);
    expect(rowToggles(engine)).toHaveLength(3);
    unmount();
    expect(rowToggles(engine)).toHaveLength(0);
  });
});

describe('touch toggles of a grid with a selection column', () => {
  it('go on that column and leave the row numbers plain', () => {
    const {engine, hotRef} = mountGrid(ROWS);
    render(<TouchRowActions hotRef={hotRef} enabled disabled={false} scopeKey="board-1" rows={ROWS} faults={new Map()} />);
    expect(rowToggles(engine)).toHaveLength(0);
    expect(rowHeaders(engine).map((cell) => cell.textContent)).toEqual(['1', '2', '3']);
    expect([0, 1, 2].map((row) => engine.getCell(row, 0)?.querySelector('.kv-row-select')?.getAttribute('aria-label'))).toEqual([
      'Select circuit 1',
      'Select circuit 2',
      'Select circuit without a number at position 3',
    ]);
  });
});
