import '../../ui/test-setup.ts';
import {render, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {useState} from 'react';
import {describe, expect, it, vi} from 'vitest';
import type {ReportBoard} from '../../data/boardRecords.ts';
import {BoardLayoutChooser} from './BoardLayoutChooser.tsx';
import {BoardLayoutDialog} from './BoardLayoutDialog.tsx';
import {magnetise, rulerKeyTarget} from './WaysRuler.tsx';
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
    expect(b1.circuits.map((c) => [c.id, c.order])).toEqual([
      ['b1c0', 1],
      ['b1c1', 2],
      ['b1c3', 3],
      ['b1c4', 4],
    ]);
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
    b.circuit_tests = [
      {id: 'b1c0', circuitId: 'stale'},
      {id: 'x', circuitId: 'b1c1'},
      {id: 'y', circuitId: 'b1c0'},
    ];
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

describe('BoardLayoutDialog', {timeout: 20_000}, () => {
  function Harness({onGenerate, b = board('b1', 0)}: {onGenerate: (c: unknown) => void; b?: ReportBoard}) {
    const [open, setOpen] = useState(false);
    return <BoardLayoutDialog board={b} open={open} onOpenChange={setOpen} onGenerate={onGenerate} />;
  }

  async function openForm(onGenerate = vi.fn()) {
    const user = userEvent.setup();
    render(<Harness onGenerate={onGenerate} />);
    await user.click(screen.getByRole('button', {name: 'Setup Board Layout'}));
    await screen.findByText('Phase Config');
    return {user, onGenerate};
  }

  it('lowers the ways to the three-phase maximum and generates the settled choice', async () => {
    const {user, onGenerate} = await openForm();
    expect(screen.getByText('12 circuit rows')).toBeInTheDocument();
    await user.click(screen.getByRole('button', {name: 'Edit number of ways, 12'}));
    await user.clear(screen.getByRole('textbox', {name: 'Number of ways'}));
    await user.type(screen.getByRole('textbox', {name: 'Number of ways'}), '40{Enter}');
    expect(screen.getByRole('button', {name: 'Edit number of ways, 40'})).toBeInTheDocument();
    await user.click(screen.getByRole('tab', {name: '3P, three phase'}));
    expect(screen.getByText('72 circuit rows · 3 rows per way')).toBeInTheDocument();
    expect(screen.getByText('1–24')).toBeInTheDocument();
    await user.click(screen.getByRole('button', {name: 'Generate Layout'}));
    expect(onGenerate).toHaveBeenCalledWith({phase: '3', ways: 24});
  });

  it.each(['0', '25', '12a'])('refuses a typed count of %j on three phase and keeps the field', async (typed) => {
    const {user, onGenerate} = await openForm();
    await user.click(screen.getByRole('tab', {name: '3P, three phase'}));
    await user.click(screen.getByRole('button', {name: /Edit number of ways/}));
    const field = screen.getByRole('textbox', {name: 'Number of ways'});
    await user.clear(field);
    await user.type(field, `${typed}{Enter}`);
    expect(screen.getByRole('alert')).toHaveTextContent('Enter a whole number from 1 to 24.');
    await user.click(screen.getByRole('button', {name: 'Generate Layout'}));
    expect(onGenerate).not.toHaveBeenCalled();
    screen.getByRole('textbox', {name: 'Number of ways'}).focus();
    await user.keyboard('{Escape}');
    expect(screen.getByRole('button', {name: 'Edit number of ways, 12'})).toBeInTheDocument();
    expect(screen.getByText('Phase Config')).toBeInTheDocument();
  });

  it('moves the ruler by keys within the range', async () => {
    const {user} = await openForm();
    const ruler = screen.getByRole('slider', {name: 'Number of ways'});
    ruler.focus();
    await user.keyboard('{End}');
    expect(ruler).toHaveAttribute('aria-valuetext', '72 ways');
    await user.keyboard('{Home}');
    expect(ruler).toHaveAttribute('aria-valuetext', '1 way');
    await user.keyboard('{ArrowRight}{ArrowUp}{ArrowUp}{ArrowUp}{ArrowUp}{PageDown}');
    expect(ruler).toHaveAttribute('aria-valuenow', '1');
    await user.keyboard('{PageUp}{ArrowLeft}');
    expect(ruler).toHaveAttribute('aria-valuenow', '10');
    expect(screen.getByText('10 circuit rows')).toBeInTheDocument();
  });
});

describe('ruler helpers', () => {
  it.each([
    ['End', 5, 72, 72],
    ['Home', 5, 72, 1],
    ['PageDown', 5, 72, 1],
    ['PageUp', 20, 24, 24],
    ['ArrowDown', 1, 24, 1],
    ['Tab', 5, 24, null],
  ])('%s at %i of %i → %j', (key, value, max, target) => {
    expect(rulerKeyTarget(key, value, max)).toBe(target);
  });

  it('pulls the dragged position toward whole ways', () => {
    expect(magnetise(3)).toBeCloseTo(3);
    expect(Math.abs(magnetise(3.2) - 3)).toBeLessThan(0.2);
    expect(magnetise(3.5)).toBeCloseTo(3.5);
  });
});
