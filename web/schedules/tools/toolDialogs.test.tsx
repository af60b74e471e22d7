import '../../ui/test-setup.ts';
import {render, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {useState} from 'react';
import {describe, expect, it} from 'vitest';
import type {PlainObject} from '../../base/merge.ts';
import {EicNotesEditor, EicrNotesEditor} from './NotesCard.tsx';

function Eic({initial = {}}: {initial?: PlainObject}) {
  const [value, setValue] = useState<PlainObject>(initial);
  return (
    <>
      <EicNotesEditor value={value} onChange={setValue} disabled={false} />
      <output data-testid="notes">{String(value.additionalNotes ?? '')}</output>
      <output data-testid="count">{Array.isArray(value.ventilationEntries) ? value.ventilationEntries.length : 0}</output>
    </>
  );
}

function Eicr({initial = {}}: {initial?: PlainObject}) {
  const [value, setValue] = useState<PlainObject>(initial);
  return (
    <>
      <EicrNotesEditor value={value} onChange={(update) => setValue((current) => update(current))} disabled={false} />
      <output data-testid="notes">{String(value.additionalNotes ?? '')}</output>
    </>
  );
}

describe('notes editors', () => {
  it('an EIC switched to the ventilation schedule gets one point whose summary becomes the notes, and switching back restores the text', async () => {
    const user = userEvent.setup();
    render(<Eic initial={{additionalNotes: 'Loft not accessed', generalAdditionalNotes: 'Loft not accessed'}} />);
    await user.click(screen.getByRole('radio', {name: 'Ventilation schedule'}));
    expect(screen.getByTestId('count').textContent).toBe('1');
    expect(screen.getByTestId('notes').textContent).toBe('');
    await user.type(screen.getByPlaceholderText('Type room'), 'Kitchen');
    await user.type(screen.getByLabelText('Boost airflow'), '13');
    expect(screen.getByTestId('notes').textContent).toBe(
      'Ventilation Characteristics\n\n1. Kitchen - System not specified\n   Boost: 13 l/s | Trickle: Not specified',
    );
    await user.click(screen.getByRole('radio', {name: 'General notes'}));
    expect(screen.getByTestId('notes').textContent).toBe('Loft not accessed');
    expect(screen.getByTestId('count').textContent).toBe('1');
  });

  it('EICR general text survives a trip to the materials checklist, and Keep toggles off', async () => {
    const user = userEvent.setup();
    render(<Eicr />);
    await user.type(screen.getByLabelText('Notes'), 'Bathroom fan noisy');
    await user.click(screen.getByRole('radio', {name: 'Materials checklist'}));
    expect(screen.getByTestId('notes').textContent).toBe('');
    const keep = screen.getAllByRole('button', {name: 'Keep Cooker switch: not checked'})[0]!;
    await user.click(keep);
    expect(screen.getByText('1 rows completed')).toBeTruthy();
    await user.click(screen.getAllByRole('button', {name: 'Keep Cooker switch: checked'})[0]!);
    expect(screen.getByText('0 rows completed')).toBeTruthy();
    await user.click(screen.getByRole('radio', {name: 'General notes'}));
    expect(screen.getByTestId('notes').textContent).toBe('Bathroom fan noisy');
  });
});

describe('RCD group fill dialog', () => {
  const rcd = {rcd_bsEn: '61008', rcd_type: 'A', rcd_ratingA: '63', rcd_operatingCurrentMa: '30'};
  const board = [
    {id: 'a', circuitNumber: '1', description: 'Sockets', ...rcd},
    {id: 'b', circuitNumber: '2', description: 'Lights'},
    {id: 'c', circuitNumber: '3', description: 'Cooker', rcd_type: 'AC'},
    {id: 'd', circuitNumber: '4', description: 'Shower', opd_bsEn: '61009'},
    {id: 'e', circuitNumber: '5', description: 'Spare'},
    {id: 'f', circuitNumber: '6', description: 'Hob', rcd_ratingA: '63.0'},
  ];

  it('starts with the one recorded combination on the matching rows, and counts a conflict once every row is in scope', async () => {
    const {RcdGroupFillDialog, rcdFillContext} = await import('./RcdGroupFillDialog.tsx');
    const fills: unknown[] = [];
    render(<RcdGroupFillDialog context={rcdFillContext('db1', 'TN', board)} onOpenChange={() => undefined} onFill={(...args) => fills.push(args)} />);
    expect((screen.getByLabelText('Type') as HTMLInputElement).value).toBe('A');
    expect(screen.getByText('1 circuit selected')).toBeTruthy();
    const user = userEvent.setup();
    await user.click(screen.getByRole('checkbox', {name: 'Matching circuits only'}));
    expect(screen.getByText('6 circuits selected · 1 conflicting')).toBeTruthy();
    // Blank rows, the spare, the RCBO and the 63.0 A row take the missing fields; replacing also rewrites AC and 63.0.
    expect(screen.getByRole('button', {name: 'Replace values (5)'})).toBeTruthy();
    await user.click(screen.getByRole('button', {name: 'Fill blanks (4)'}));
    expect(fills).toEqual([[rcd, false, {boardId: 'db1', mode: 'all', selectedCircuitIds: []}]]);
  });

  it('plans a fill of the rows in scope, skipping conflicts, and writes nothing for incomplete details', async () => {
    const {planRcdGroupFill, rcdFillContext} = await import('./RcdGroupFillDialog.tsx');
    const context = rcdFillContext('db1', 'TN', board);
    const all = {boardId: 'db1', mode: 'all', selectedCircuitIds: []} as const;
    expect(planRcdGroupFill(context, rcd, false, {...all, mode: 'matching'})).toEqual({
      changes: [
        [1, 'rcd_bsEn', '61008'],
        [1, 'rcd_type', 'A'],
        [1, 'rcd_ratingA', '63'],
        [1, 'rcd_operatingCurrentMa', '30'],
      ],
      rows: 1,
    });
    const blanks = planRcdGroupFill(context, rcd, false, all);
    expect(blanks.rows).toBe(4);
    expect(blanks.changes.some(([row]) => row === 2)).toBe(false);
    const replaced = planRcdGroupFill(context, rcd, true, {...all, mode: 'custom', selectedCircuitIds: ['c', 'f']});
    expect(replaced.changes).toEqual([
      [2, 'rcd_bsEn', '61008'],
      [2, 'rcd_type', 'A'],
      [2, 'rcd_ratingA', '63'],
      [2, 'rcd_operatingCurrentMa', '30'],
      [5, 'rcd_bsEn', '61008'],
      [5, 'rcd_type', 'A'],
      [5, 'rcd_ratingA', '63'],
      [5, 'rcd_operatingCurrentMa', '30'],
    ]);
    expect(planRcdGroupFill(context, {...rcd, rcd_type: ''}, true, all)).toEqual({changes: [], rows: 0});
  });
});

describe('schedule banners', () => {
  it('says how many testable circuits the complete board has, and the table guide opens its four sections', async () => {
    const {BoardCompleteBanner, TableGuideBanner} = await import('./ScheduleBanners.tsx');
    const {rerender} = render(<BoardCompleteBanner count={1} />);
    expect(screen.getByRole('status').textContent).toBe('Board complete. 1 testable circuit verified.');
    rerender(<BoardCompleteBanner count={12} />);
    expect(screen.getByRole('status').textContent).toBe('Board complete. 12 testable circuits verified.');
    rerender(<TableGuideBanner />);
    await userEvent.setup().click(screen.getByRole('button', {name: 'Table guide'}));
    expect(screen.getAllByRole('heading').map((heading) => heading.textContent)).toEqual([
      'Table basics',
      'Header actions',
      'Keyboard shortcuts',
      'Right-click menu',
    ]);
    expect(screen.getByText('Use Tab or Enter to move through cells. Arrow keys move the selection.')).toBeTruthy();
  });
});
