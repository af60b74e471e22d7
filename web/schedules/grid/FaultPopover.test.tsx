import '../../ui/test-setup.ts';
import {render, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {describe, expect, it, vi} from 'vitest';
import {FaultPopover, type FaultPopoverData} from './FaultPopover.tsx';
import {placeFaultPopover} from './faultPopoverPlacement.ts';

describe('placeFaultPopover', () => {
  const size = {width: 256, height: 200};
  const viewport = {width: 1280, height: 800};

  it('opens right of a cell with room, arrow at the cell centre', () => {
    expect(placeFaultPopover({left: 100, right: 200, top: 300, bottom: 340}, size, viewport)).toEqual({left: 212, top: 220, arrowSide: 'left', arrowTop: 100});
  });

  it('opens left of a cell near the right edge and still points at its centre', () => {
    const cell = {left: 1100, right: 1200, top: 20, bottom: 60};
    expect(placeFaultPopover(cell, size, viewport)).toEqual({left: 832, top: 8, arrowSide: 'right', arrowTop: 32});
  });

  it('stays inside a narrow window', () => {
    const placed = placeFaultPopover({left: 10, right: 300, top: 780, bottom: 800}, size, {width: 320, height: 800});
    expect(placed.left).toBe(8);
    expect(placed.top).toBe(592);
    expect(placed.arrowTop).toBe(188);
  });
});

// Portal renders are slow on a loaded machine; the limit guards against hangs only.
describe('FaultPopover', {timeout: 20_000}, () => {
  const base = (): FaultPopoverData => ({
    target: document.body,
    variant: 'destructive',
    title: 'Zs exceeds limit',
    measuredLabel: 'Measured',
    measuredValue: '1.6 Ω',
    limitLabel: 'Max Allowed',
    limitValue: '1.37 Ω',
    code: 'C2',
    alternativeCode: 'C3',
    alternativeMessage: 'RCD tests recorded.',
  });

  it('offers both codes and logs the chosen one', async () => {
    const onLog = vi.fn();
    render(<FaultPopover data={base()} onLog={onLog} />);
    expect(screen.getByRole('dialog', {name: 'Zs exceeds limit'})).toBeInTheDocument();
    expect(screen.getByText('Verification Failed')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', {name: 'Log as Observation (C3)'}));
    expect(onLog).toHaveBeenCalledWith('C3');
  });

  it('shows an advisory without log buttons when not actionable', () => {
    render(<FaultPopover data={{...base(), variant: 'warning', isActionable: false}} onLog={vi.fn()} />);
    expect(screen.getByText('Advisory Note')).toBeInTheDocument();
    expect(screen.queryByRole('button')).toBeNull();
  });
});
