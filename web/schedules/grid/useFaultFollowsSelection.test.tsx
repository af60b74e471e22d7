import '../../ui/test-setup.ts';
import {act, render} from '@testing-library/react';
import {useCallback, useRef, useState} from 'react';
import {afterEach, describe, expect, it, vi} from 'vitest';
import {FaultPopover, type FaultPopoverData} from './FaultPopover.tsx';
import {ScheduleGrid, scheduleGridOf} from './ScheduleGrid.tsx';
import type {CellCoords, GridColumn, ScheduleGridInstance} from './types.ts';
import {FAULT_SELECTION_DELAY_MS, useFaultFollowsSelection} from './useFaultFollowsSelection.ts';
import {useFaultPopoverHover} from './useFaultPopoverHover.ts';
import {giveGridsALayout} from './gridTestKit.ts';

giveGridsALayout();
afterEach(() => vi.useRealTimers());

const COLUMNS: GridColumn[] = [{data: 'circuitNumber'}, {data: 'description'}, {data: 'ins_L_E_MOhms'}, {data: 'maxZsMeasuredOhms'}];
const ROWS = [
  {id: 'a', circuitNumber: '1', description: 'Lights', ins_L_E_MOhms: '0.5', maxZsMeasuredOhms: '2.5'},
  {id: 'b', circuitNumber: '2', description: 'Sockets', ins_L_E_MOhms: '200', maxZsMeasuredOhms: '0.4'},
];
// Circuit 1's insulation and measured Zs break their limits; nothing else is marked.
const FAULTS: Record<string, string> = {'0:2': 'Low insulation', '0:3': 'Max Zs Exceeded'};
const faultOf = (row: number, col: number) => FAULTS[`${row}:${col}`] ?? null;

/** The step's wiring of the popover: hover through the hover manager, the selection through the follower. */
function Harness() {
  const gridRef = useRef<ScheduleGridInstance | null>(null);
  const [data, setData] = useState<FaultPopoverData | null>(null);
  const hover = useFaultPopoverHover(data, setData);
  const faultAt = useCallback((row: number, col: number, cell: HTMLElement): FaultPopoverData | null => {
    const title = faultOf(row, col);
    return title ? {target: cell, variant: 'destructive', title, measuredLabel: 'Measured', measuredValue: '', limitLabel: 'Max', limitValue: ''} : null;
  }, []);
  const followed = useFaultFollowsSelection({gridRef, touchMode: false, faultAt, show: hover.showAt});
  return (
    <>
      <ScheduleGrid
        gridRef={gridRef}
        data={ROWS}
        columns={COLUMNS}
        colWidths={[60, 200, 100, 100]}
        afterSelection={followed.select}
        afterDeselect={followed.clear}
        afterOnCellMouseOver={(event: MouseEvent, coords: CellCoords, cell: HTMLElement) => {
          const fault = faultAt(coords.row, coords.col, cell);
          if (fault) hover.enterCell(event, cell, fault);
        }}
        afterOnCellMouseOut={(event: MouseEvent) => hover.leaveCell(event)}
      />
      {data ? <FaultPopover data={data} overlayRef={hover.overlayRef} /> : null}
    </>
  );
}

const popover = () => document.querySelector<HTMLElement>('[data-fault-popover]');
const shown = () => popover()?.querySelector('h3')?.textContent ?? null;
const cellAt = (row: number, col: number) => {
  const cell = [...document.querySelectorAll('.slick-row')]
    .find((node) => node.querySelector('.slick-cell.l0')?.textContent === ROWS[row]!.circuitNumber)
    ?.querySelector<HTMLElement>(`.slick-cell.l${col}`);
  if (!cell) throw new Error(`cell ${row},${col} not drawn`);
  return cell;
};
const press = (key: 'ArrowLeft' | 'ArrowRight') =>
  act(() => {
    const keyCode = key === 'ArrowLeft' ? 37 : 39;
    document.querySelector('.slick-cell.active')?.dispatchEvent(new KeyboardEvent('keydown', {key, keyCode, which: keyCode, bubbles: true, cancelable: true}));
  });
const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe('the fault popover follows the selected cell', () => {
  it('opens on a faulty cell reached by the keyboard once the selection rests, moves with it, and closes on a cell without a fault', () => {
    vi.useFakeTimers();
    render(<Harness />);
    act(() => {
      cellAt(0, 1).dispatchEvent(new MouseEvent('click', {bubbles: true}));
    });
    wait(FAULT_SELECTION_DELAY_MS);
    expect(document.querySelector('.slick-cell.active')).toBe(cellAt(0, 1));
    expect(popover()).toBeNull();

    press('ArrowRight');
    wait(FAULT_SELECTION_DELAY_MS - 1);
    expect(popover()).toBeNull();
    wait(1);
    expect(shown()).toBe('Low insulation');

    press('ArrowRight');
    // Until the new selection rests the popover stays where it was.
    expect(shown()).toBe('Low insulation');
    wait(FAULT_SELECTION_DELAY_MS);
    expect(shown()).toBe('Max Zs Exceeded');
    expect(popover()?.getAttribute('role')).toBe('dialog');

    // Passing over a faulty cell on the way does not open it; a cell without a fault closes it.
    press('ArrowLeft');
    wait(FAULT_SELECTION_DELAY_MS / 2);
    press('ArrowLeft');
    expect(shown()).toBe('Max Zs Exceeded');
    wait(FAULT_SELECTION_DELAY_MS);
    expect(document.querySelector('.slick-cell.active')).toBe(cellAt(0, 1));
    expect(popover()).toBeNull();
  });

  it('still opens under the pointer without a selection, and closes when the selection is dropped', () => {
    vi.useFakeTimers();
    render(<Harness />);
    act(() => {
      cellAt(0, 3).dispatchEvent(new MouseEvent('mouseover', {bubbles: true, clientX: 5, clientY: 5}));
    });
    expect(shown()).toBe('Max Zs Exceeded');
    wait(FAULT_SELECTION_DELAY_MS * 2);
    expect(shown()).toBe('Max Zs Exceeded');
    expect(document.querySelector('.slick-cell.active')).toBeNull();

    act(() => {
      cellAt(0, 2).dispatchEvent(new MouseEvent('click', {bubbles: true}));
    });
    wait(FAULT_SELECTION_DELAY_MS);
    expect(shown()).toBe('Low insulation');
    act(() => scheduleGridOf(cellAt(0, 2))?.deselectCell());
    expect(popover()).toBeNull();
  });
});
