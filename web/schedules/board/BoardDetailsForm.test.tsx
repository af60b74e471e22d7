import '../../ui/test-setup.ts';
import {cleanup, render, screen, waitFor, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {describe, expect, it, vi} from 'vitest';
import type {ReportBoard} from '../../data/boardRecords.ts';
import {BoardDetailsForm, calculateBoardIpf, pullFromOrigin, type BoardDetailsFormProps} from './BoardDetailsForm.tsx';
import {BoardNavigator} from './BoardNavigator.tsx';
import {CheckTile} from './CheckTile.tsx';

function makeBoard(id: string, extra: Partial<ReportBoard> = {}): ReportBoard {
  return {id, circuits: [], circuit_tests: [], ...extra};
}

function notifier() {
  return {success: vi.fn(), error: vi.fn(), warning: vi.fn()};
}

function renderForm(board: ReportBoard, extra: Partial<BoardDetailsFormProps> = {}) {
  const props: BoardDetailsFormProps = {
    activeBoard: board,
    activeBoardId: board.id,
    report: {boards: [board]},
    isLocked: false,
    setActiveBoardId: vi.fn(),
    setActiveField: vi.fn(),
    handleBoardFieldChange: vi.fn(),
    handleBoardFieldChangeBatch: vi.fn(),
    addNewBoard: vi.fn(),
    onDuplicateBoard: vi.fn(),
    onDeleteBoard: vi.fn(),
    notify: notifier(),
    ...extra,
  };
  render(<BoardDetailsForm {...props} />);
  return props;
}

describe('pull from origin and Ipf from Zdb', () => {
  it('pulls only the values the origin has, in one write', () => {
    const notify = notifier();
    const write = vi.fn();
    pullFromOrigin({zeOhms: 0.35, ipfKA: ''}, write, notify);
    expect(write).toHaveBeenCalledWith({zdbOhms: '0.35'});
    expect(notify.success).toHaveBeenCalledWith('Values pulled from origin', {description: 'Zdb = 0.35Ω'});
    pullFromOrigin({zeOhms: '0.2', ipfKA: 1.6}, write, notify);
    expect(write).toHaveBeenLastCalledWith({zdbOhms: '0.2', ipfAtDbkA: '1.6'});
    expect(notify.success).toHaveBeenLastCalledWith('Values pulled from origin', {description: 'Zdb = 0.2Ω, Ipf = 1.6kA'});
  });

  it.each([
    [null, 'Supply parameters not available', 'Complete Part 7 (EICR) or Part 5 (EIC) supply characteristics first'],
    [{zeOhms: null, ipfKA: ' '}, 'No origin values found', 'Ze and Ipf are not set in supply parameters'],
  ])('refuses %j', (supply, title, description) => {
    const notify = notifier();
    const write = vi.fn();
    pullFromOrigin(supply, write, notify);
    expect(write).not.toHaveBeenCalled();
    expect(notify.error).toHaveBeenCalledWith(title, {description});
  });

  it.each([
    ['0.35', null, '0.66', null, 'Formula: 230V ÷ 0.35Ω ÷ 1000'],
    ['0.35', {nominalVoltageV: '240V'}, '0.69', null, 'Formula: 240V ÷ 0.35Ω ÷ 1000'],
    ['12', null, '0.02', 'Impedance seems unusually high (>10Ω)', 'Formula: 230V ÷ 12Ω ÷ 1000'],
  ])('Zdb %s with %j writes %s', (zdb, supply, written, warning, formula) => {
    const notify = notifier();
    const write = vi.fn();
    calculateBoardIpf(zdb, supply, write, notify);
    expect(write).toHaveBeenCalledWith(written);
    if (warning) expect(notify.warning).toHaveBeenCalledWith('Zdb validation', {description: warning});
    else expect(notify.warning).not.toHaveBeenCalled();
    expect(notify.success).toHaveBeenCalledWith(`Ipf calculated: ${written} kA`, {description: formula});
  });

  it('warns on a non-number Zdb and then fails; an empty Zdb asks for one', () => {
    const notify = notifier();
    const write = vi.fn();
    calculateBoardIpf('abc', null, write, notify);
    expect(notify.warning).toHaveBeenCalledWith('Zdb validation', {description: 'Invalid impedance value'});
    expect(notify.error).toHaveBeenCalledWith('Cannot calculate Ipf', {description: 'Invalid Zdb value'});
    calculateBoardIpf('  ', null, write, notify);
    expect(notify.error).toHaveBeenLastCalledWith('Enter Zdb value first', {description: 'A valid impedance value is required to calculate Ipf'});
    expect(write).not.toHaveBeenCalled();
  });
});

// Radix dialogs and menus are slow on a loaded machine; the limit guards against hangs only.
describe('BoardDetailsForm', {timeout: 20_000}, () => {
  it('offers the origin pull on the main board only', async () => {
    renderForm(makeBoard('sub', {zdbOhms: '12', dbSupplyDetails: {supplyFrom: 'DB-1'}}), {supplyParameters: {zeOhms: 0.35}});
    const sub = screen.getByRole('button', {name: 'Only available for main board'});
    expect(sub).toBeDisabled();
    // The tooltip still explains the disabled button.
    await userEvent.hover(sub.parentElement!);
    expect(await screen.findByRole('tooltip')).toHaveTextContent('Only available for main board');
  });

  it('pulls on the main board through the batch write and calculates Ipf field by field', async () => {
    const user = userEvent.setup();
    const props = renderForm(makeBoard('main', {zdbOhms: '12'}), {supplyParameters: {zeOhms: 0.35}});
    await user.click(screen.getByRole('button', {name: 'Pull Ze & Ipf from origin'}));
    expect(props.handleBoardFieldChangeBatch).toHaveBeenCalledWith({zdbOhms: '0.35'});
    await user.click(screen.getByRole('button', {name: 'Calculate Ipf from Zdb'}));
    expect(props.handleBoardFieldChange).toHaveBeenCalledWith('ipfAtDbkA', '0.02');
  });

  const WARNING = 'View Zdb (Ω) validation warning';
  it.each([
    ['0.81 on TN-S', true, {tns: true}, '0.81', 'main'],
    ['0.8 on TN-S, at the limit', false, {tns: true}, '0.8', 'main'],
    ['0.36 on TN-C-S', true, {tncs: true}, '0.36', 'main'],
    ['0.35 on TN-C-S, at the limit', false, {tncs: true}, '0.35', 'main'],
    ['201 on TT', true, {tt: true}, '201', 'main'],
    ['150 on TT', false, {tt: true}, '150', 'main'],
    ['99 on TN-C', false, {tnc: true}, '99', 'main'],
    ['0.81 on TN-S on a sub-board', false, {tns: true}, '0.81', 'sub'],
  ])('Zdb %s warns: %s', (_name, warns, system, zdbOhms, kind) => {
    const board = makeBoard(kind, {zdbOhms, ...(kind === 'sub' ? {dbSupplyDetails: {supplyFrom: 'DB-1 / Circuit 4'}} : {})});
    renderForm(board, {systemTypeAndEarthing: system});
    const input = screen.getByLabelText('Zdb (Ω)');
    if (warns) {
      expect(input).toHaveAttribute('aria-invalid', 'true');
      expect(screen.getByRole('button', {name: WARNING})).toBeInTheDocument();
    } else {
      expect(input).not.toHaveAttribute('aria-invalid');
      expect(screen.queryByRole('button', {name: WARNING})).toBeNull();
    }
  });

  it('logs the Zdb warning with its code and observation text, and offers no log without a logger', async () => {
    const user = userEvent.setup();
    const onLogLoopObservation = vi.fn();
    renderForm(makeBoard('main', {zdbOhms: '0.9'}), {systemTypeAndEarthing: {tns: true}, onLogLoopObservation});
    await user.click(screen.getByRole('button', {name: WARNING}));
    expect(await screen.findByText('Origin Zdb Too High')).toBeVisible();
    await user.click(screen.getByRole('button', {name: 'Log as Observation (C2)'}));
    expect(onLogLoopObservation).toHaveBeenCalledExactlyOnceWith({
      code: 'C2',
      observationText:
        "The TN-S earthing system origin distribution board earth fault loop impedance (Zdb) of 0.9Ω exceeds the distributor's typical maximum value of 0.8Ω. This requires investigation and reporting to the DNO.",
    });
    cleanup();
    renderForm(makeBoard('main', {zdbOhms: '0.9'}), {systemTypeAndEarthing: {tns: true}});
    await user.click(screen.getByRole('button', {name: WARNING}));
    expect(await screen.findByText('Origin Zdb Too High')).toBeVisible();
    expect(screen.queryByRole('button', {name: /Log as Observation/})).toBeNull();
  });

  it('reports the active field and writes texts and booleans at their board paths', async () => {
    const user = userEvent.setup();
    const props = renderForm(makeBoard('main', {designation: 'DB-1', spdDetails: {typeT2: true}}));
    const designation = screen.getByLabelText('DB Designation');
    await user.click(designation);
    expect(props.setActiveField).toHaveBeenLastCalledWith('boards.designation');
    await user.type(designation, 'A');
    expect(props.handleBoardFieldChange).toHaveBeenLastCalledWith('designation', 'DB-1A');
    await user.click(screen.getByText('Type T1'));
    expect(props.handleBoardFieldChange).toHaveBeenLastCalledWith('spdDetails.typeT1', true);
    await user.click(screen.getByTestId('check-tile-board-spdDetails-typeT2'));
    expect(props.handleBoardFieldChange).toHaveBeenLastCalledWith('spdDetails.typeT2', false);
    await user.type(screen.getByLabelText('IΔn (mA)'), '3');
    expect(props.handleBoardFieldChange).toHaveBeenLastCalledWith('dbSupplyDetails.associatedRcd.operatingCurrentMa', '3');
    expect(screen.queryByText('N/A')).toBeNull();
    expect(screen.queryByLabelText('Source of board-level maximum Zs')).toBeNull();
  });

  it('locks every field', () => {
    renderForm(makeBoard('main', {zdbOhms: '0.3'}), {isLocked: true, supplyParameters: {zeOhms: 0.3}});
    const form = screen.getByTestId('board-details-form');
    for (const input of within(form).getAllByRole('textbox')) expect(input).toBeDisabled();
    for (const box of within(form).getAllByRole('checkbox')) expect(box).toBeDisabled();
    expect(screen.getByRole('button', {name: 'Calculate Ipf from Zdb'})).toBeDisabled();
    expect(screen.getByRole('button', {name: 'Pull Ze & Ipf from origin'})).toBeDisabled();
  });
});

describe('CheckTile', () => {
  it('toggles once per press on the tile, the box or the label, and by keyboard', async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(<CheckTile id="t" label="Label" description="Desc" checked={false} onChange={onChange} />);
    await user.click(screen.getByRole('checkbox'));
    await user.click(screen.getByText('Label'));
    await user.click(screen.getByText('Desc'));
    expect(onChange.mock.calls).toEqual([[true], [true], [true]]);
    screen.getByTestId('check-tile-t').focus();
    await user.keyboard('{Enter}');
    await user.keyboard(' ');
    expect(onChange).toHaveBeenCalledTimes(5);
  });
});

describe('BoardNavigator', {timeout: 20_000}, () => {
  const threePhase = makeBoard('b1', {designation: 'Main', location: 'Garage', numWays: 36, phaseConfiguration: '3'});
  const sockets = makeBoard('b2', {
    circuits: [
      {id: 'c1', boardId: 'b2', description: 'Lights', testComplete: true},
      {id: 'c2', boardId: 'b2', description: 'Sockets', testComplete: false},
    ],
  });

  function open(boards: ReportBoard[], active = 'b1') {
    const handlers = {onSelectBoard: vi.fn(), onAddBoard: vi.fn(), onDuplicateBoard: vi.fn(), onDeleteBoard: vi.fn()};
    render(<BoardNavigator boards={boards} activeBoardId={active} isLocked={false} {...handlers} />);
    return handlers;
  }

  it('shows each board and the totals, and selects one', async () => {
    const user = userEvent.setup();
    const handlers = open([threePhase, sockets]);
    expect(screen.getByText('2 boards')).toBeInTheDocument();
    await user.click(screen.getByRole('button', {name: 'Open board navigator. Current board: Main.'}));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('0 of 2 ready')).toBeInTheDocument();
    expect(within(dialog).getByText('1 of 2 testable circuits complete')).toBeInTheDocument();
    expect(within(dialog).getByRole('progressbar', {name: 'Overall board completion'})).toHaveAttribute('aria-valuenow', '50');
    expect(within(dialog).getByText(/12 ways \/ Three phase/)).toBeInTheDocument();
    expect(within(dialog).getByText(/^2 ways \/ Phase unconfirmed · 1\/2 tested$/)).toBeInTheDocument();
    expect(within(dialog).getByText('Garage')).toBeInTheDocument();
    expect(within(dialog).getByText('In progress')).toBeInTheDocument();
    await user.click(within(dialog).getByText('Board 2'));
    expect(handlers.onSelectBoard).toHaveBeenCalledWith('b2');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('deletes only after the dialog has closed, and never the only board', async () => {
    const user = userEvent.setup();
    const handlers = open([threePhase, sockets]);
    // What was on screen when the delete ran: the timer may fire before the
    // click's promise settles on a busy machine, so the moment is recorded.
    const dialogAtDelete: boolean[] = [];
    handlers.onDeleteBoard.mockImplementation(() => dialogAtDelete.push(document.querySelector('[role="dialog"]') !== null));
    await user.click(screen.getByRole('button', {name: /Open board navigator/}));
    await user.click(await screen.findByRole('button', {name: 'Actions for Board 2'}));
    await user.click(await screen.findByRole('menuitem', {name: 'Delete board'}));
    await waitFor(() => expect(handlers.onDeleteBoard).toHaveBeenCalledWith('b2'));
    expect(dialogAtDelete).toEqual([false]);
  });

  it('disables delete with a single board', async () => {
    const user = userEvent.setup();
    open([threePhase]);
    expect(screen.getByText('1 board')).toBeInTheDocument();
    await user.click(screen.getByRole('button', {name: /Open board navigator/}));
    await user.click(await screen.findByRole('button', {name: 'Actions for Main'}));
    expect(await screen.findByRole('menuitem', {name: 'Delete board'})).toHaveAttribute('data-disabled');
  });
});
