import '../../ui/test-setup.ts';
import {render, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {describe, expect, it, vi} from 'vitest';
import type {ReportBoard} from '../boardRecords.ts';
import {BoardLayoutChooser} from './BoardLayoutChooser.tsx';
import {deleteCircuitRows} from './deleteCircuitRows.ts';

function board(id: string, rows: number): ReportBoard {
  const circuits = Array.from({length: rows}, (_, i) => ({id: `${id}c${i}`, boardId: id, order: i + 1, circuitNumber: String(i + 1)}));
  return {id, circuits, circuit_tests: circuits.map((c) => ({id: `${c.id}t`, circuitId: c.id}))};
}

describe('deleteCircuitRows', () => {
  it('removes listed rows once each, renumbers the rest and drops their tests', () => {
    const other = board('b2', 2);
    const result = deleteCircuitRows([board('b1', 6), other], 'b1', [5, 2, 2, 99, 1.5], 1);
    expect(result.deletedCircuitIds.sort()).toEqual(['b1c2', 'b1c5']);
    const b1 = result.boards[0]!;
    expect(b1.circuits.map((c) => [c.id, c.order])).toEqual([['b1c0', 1], ['b1c1', 2], ['b1c3', 3], ['b1c4', 4]]);
    expect(b1.circuit_tests.map((t) => t.circuitId)).toEqual(['b1c0', 'b1c1', 'b1c3', 'b1c4']);
    expect(result.boards[1]).toBe(other);
  });

  it('removes a range, clipped to the board', () => {
    const result = deleteCircuitRows([board('b1', 4)], 'b1', 2, 5);
    expect(result.deletedCircuitIds).toEqual(['b1c2', 'b1c3']);
    expect(result.boards[0]!.circuits).toHaveLength(2);
  });

  it('drops a test row keyed by the circuit id as well as one pointing at it', () => {
    const b = board('b1', 2);
    b.circuit_tests = [{id: 'b1c0', circuitId: 'stale'}, {id: 'x', circuitId: 'b1c1'}, {id: 'y', circuitId: 'b1c0'}];
    expect(deleteCircuitRows([b], 'b1', 0, 1).boards[0]!.circuit_tests.map((t) => t.id)).toEqual(['x']);
  });

  it.each([
    ['count 0', 0, 0],
    ['negative count with a list', [1], -1],
    ['negative start', -1, 2],
    ['only invalid indexes', [7, -2], 1],
  ] as const)('%s changes nothing', (_name, start, count) => {
    const boards = [board('b1', 3)];
    const result = deleteCircuitRows(boards, 'b1', start, count);
    expect(result.deletedCircuitIds).toEqual([]);
    expect(result.boards).toEqual(boards);
    expect(result.boards).not.toBe(boards);
  });
});

describe('BoardLayoutChooser', {timeout: 20_000}, () => {
  it('generates a quick layout in the chosen phase, once, while it waits', async () => {
    const user = userEvent.setup();
    let finish!: () => void;
    const onGenerate = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    render(<BoardLayoutChooser board={board('b1', 0)} onGenerate={onGenerate} />);
    expect(screen.getByText('Single phase · 1 circuit row per way')).toBeInTheDocument();
    await user.click(screen.getByRole('tab', {name: '3P, three phase'}));
    expect(screen.getByText('Three phase · 3 circuit rows per way')).toBeInTheDocument();
    const twelve = screen.getByRole('button', {name: '12 ways'});
    await user.click(twelve);
    expect(onGenerate).toHaveBeenCalledWith({ways: 12, phase: '3'});
    expect(screen.getByRole('status')).toHaveTextContent('Creating 12-way layout');
    expect(screen.getByRole('button', {name: '4 ways'})).toBeDisabled();
    await user.click(twelve);
    expect(onGenerate).toHaveBeenCalledTimes(1);
    finish();
    await waitFor(() => expect(screen.getByRole('button', {name: '4 ways'})).toBeEnabled());
    expect(screen.getByRole('status')).toHaveTextContent('');
  });

  it('starts from the phase the board already shows, and offers nothing when disabled', () => {
    const threePhase: ReportBoard = {id: 'b', phaseConfiguration: '3', circuits: [], circuit_tests: []};
    render(<BoardLayoutChooser board={threePhase} disabled onGenerate={vi.fn()} />);
    expect(screen.getByRole('tab', {name: '3P, three phase'})).toHaveAttribute('aria-selected', 'true');
    for (const ways of [4, 6, 8, 12, 16]) expect(screen.getByRole('button', {name: `${ways} ways`})).toBeDisabled();
  });
});
