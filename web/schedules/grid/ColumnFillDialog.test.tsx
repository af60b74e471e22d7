import '../../ui/test-setup.ts';
import {render, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {describe, expect, it, vi} from 'vitest';
import {circuitColumnIndex} from '../circuitGridColumns.ts';
import {buildFillContext, getFillColumn, type BoardFillRow, type FillColumnConfig} from '../columnFill.ts';
import type {EarthingFamily} from '../earthingSystem.ts';
import {ColumnFillDialog, type ColumnFillDialogProps} from './ColumnFillDialog.tsx';

const column = (key: string) => getFillColumn(circuitColumnIndex(key)) as FillColumnConfig;

function rowsOf(list: Record<string, unknown>[]): BoardFillRow[] {
  return list.map((row, index) => ({index, row: {id: `c${index + 1}`, circuitNumber: String(index + 1), description: '', ...row}}));
}

function open(config: FillColumnConfig, list: Record<string, unknown>[], extra: Partial<ColumnFillDialogProps> = {}, earthingSystem: EarthingFamily = 'TN') {
  const onFill = vi.fn();
  const onOpenChange = vi.fn();
  const context = buildFillContext({boardId: 'db1', earthingSystem, rows: rowsOf(list)}, config, extra.zdbValue ?? '');
  render(<ColumnFillDialog open onOpenChange={onOpenChange} columnConfig={config} onFill={onFill} scopeContext={context} {...extra} />);
  return {onFill, onOpenChange};
}

const board = [{description: ''}, {description: 'Spare'}, {description: 'Lights'}, {description: 'Sockets', wiringType: 'A'}, {description: 'Cooker'}];

// Dialog renders with Radix and motion are slow on a loaded machine; the limit guards against hangs only.
describe('ColumnFillDialog', {timeout: 20_000}, () => {
  it('fills blanks of the matching rows with a preset and closes', async () => {
    const {onFill, onOpenChange} = open(column('wiringType'), board);
    expect(screen.getByRole('heading', {name: 'Fill Wiring Type'})).toBeInTheDocument();
    expect(screen.getByText('3 rows selected · 2 blank cells')).toBeInTheDocument();
    expect(screen.getByText('Only circuits with a description. Blank and spare rows are skipped.')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', {name: 'C'}));
    await userEvent.click(screen.getByRole('button', {name: 'Fill blanks (2)'}));
    expect(onFill).toHaveBeenCalledWith('C', {overrideExisting: false, scope: {boardId: 'db1', mode: 'matching', selectedCircuitIds: ['c3', 'c4', 'c5']}});
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it('widens to every row and clears filled values in clear mode', async () => {
    const {onFill} = open(column('wiringType'), board);
    await userEvent.click(screen.getByRole('checkbox', {name: 'Matching circuits only'}));
    expect(screen.getByText('5 rows selected · 4 blank cells')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', {name: 'Clear wiring type'}));
    await userEvent.click(screen.getByRole('button', {name: 'Clear values (1)'}));
    expect(onFill).toHaveBeenCalledWith('', {overrideExisting: true, scope: expect.objectContaining({mode: 'all'})});
  });

  it('starts a custom list from the matching rows and offers search only above 8 rows', async () => {
    open(column('wiringType'), board);
    await userEvent.click(screen.getByRole('button', {name: /Choose circuits/}));
    const boxes = screen.getAllByRole('group', {name: 'Choose circuits'})[0]!.querySelectorAll('[role="checkbox"][data-state="checked"]');
    expect(boxes).toHaveLength(3);
    expect(screen.queryByRole('textbox', {name: 'Search circuits'})).toBeNull();
    await userEvent.click(screen.getByRole('button', {name: 'Select all'}));
    expect(screen.getByText('5 selected')).toBeInTheDocument();
  });

  it('shows the search field for a board of 9 rows', async () => {
    open(
      column('wiringType'),
      Array.from({length: 9}, (_, i) => ({description: `Circuit ${i}`})),
    );
    await userEvent.click(screen.getByRole('button', {name: /Choose circuits/}));
    await userEvent.type(screen.getByRole('textbox', {name: 'Search circuits'}), 'zzz');
    expect(screen.getByText('No circuits found. Try another number or description.')).toBeInTheDocument();
  });

  it('checks every row in scope of a tick column', async () => {
    const {onFill} = open(column('polarityOk'), [{description: 'Lights', polarityOk: true}, {description: 'Sockets'}, {description: ''}]);
    await userEvent.click(screen.getByRole('button', {name: 'Check (2)'}));
    expect(onFill).toHaveBeenCalledWith(true, {overrideExisting: true, scope: expect.objectContaining({mode: 'matching'})});
  });

  it('calculates Max Zs at 100 % and offers no 80 % on TT', async () => {
    const onCalculateCircuitColumn = vi.fn();
    const rows = [{description: 'Sockets', opd_bsEn: '60898', opd_type: 'B', opd_ratingA: '32', rcd_operatingCurrentMa: '30'}];
    open(column('opd_maxZsOhms'), rows, {onCalculateCircuitColumn}, 'TT');
    expect(screen.getByRole('button', {name: 'Calculate 80%'})).toBeDisabled();
    expect(screen.getByText('TT uses the 100% RCD limit; the 80% correction does not apply.')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', {name: 'Calculate 100%'}));
    expect(onCalculateCircuitColumn).toHaveBeenCalledWith('opd_maxZsOhms', expect.objectContaining({boardId: 'db1'}), 100);
  });

  it('calculates measured Zs only with a valid Zdb', async () => {
    const onCalculateZs = vi.fn();
    open(column('maxZsMeasuredOhms'), [{description: 'Lights', cont_R1R2: '0.47'}], {onCalculateZs, zdbValue: '0.35'});
    expect(screen.getByText('Zdb 0.35 Ω')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', {name: 'Calculate empty rows (1)'}));
    expect(onCalculateZs).toHaveBeenCalledTimes(1);
  });

  it('asks for a Zdb first when the board has none', () => {
    open(column('maxZsMeasuredOhms'), [{description: 'Lights', cont_R1R2: '0.47'}], {onCalculateZs: vi.fn(), zdbValue: ''});
    expect(screen.getByRole('button', {name: 'Calculate empty rows (0)'})).toBeDisabled();
    expect(screen.getByText('Add a valid Zdb in board details first.')).toBeInTheDocument();
  });
});
