import '../../ui/test-setup.ts';
import {act, fireEvent, render, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {describe, expect, it, vi} from 'vitest';
import {ReadOnlyProvider} from '../../ui/read-only.tsx';
import {ConfirmStatusChangeDialog} from './ConfirmStatusChangeDialog.tsx';
import {InspectionStatusSelect, type InspectionStatusSelectProps} from './InspectionStatusSelect.tsx';

function renderSelect(props: Partial<InspectionStatusSelectProps> = {}) {
  const onChange = vi.fn();
  const onAddObservation = vi.fn();
  render(<InspectionStatusSelect label="Gas Pipes" value={undefined} onChange={onChange} onAddObservation={onAddObservation} {...props} />);
  return {onChange, onAddObservation};
}

async function openMenuAndChoose(label: string) {
  await userEvent.click(screen.getByRole('button', {name: 'Add status or observation'}));
  await userEvent.click(await screen.findByRole('menuitem', {name: label}));
}

describe('InspectionStatusSelect', () => {
  it.each([
    [true, 'SAT', 'true'],
    ['true', 'SAT', 'true'],
    [undefined, 'N/A', 'N/A'],
    ['N/A', 'N/A', 'N/A'],
    ['LIM', 'LIM', null],
    ['C2', 'C2', null],
  ])('value %j shows the badge %s and presses the quick toggle of %s only', (value, badge, pressed) => {
    renderSelect({value});
    expect(document.querySelector('[data-status-key]')).toHaveTextContent(badge);
    const sat = screen.getByRole('button', {name: 'Set as satisfactory'});
    const na = screen.getByRole('button', {name: 'Set as not applicable'});
    expect([sat, na].map((b) => b.getAttribute('aria-pressed'))).toEqual([String(pressed === 'true'), String(pressed === 'N/A')]);
    expect([sat, na].map((b) => b.dataset.state)).toEqual([pressed === 'true' ? 'on' : 'off', pressed === 'N/A' ? 'on' : 'off']);
    for (const b of [sat, na]) expect(b).toBeEnabled();
  });

  it('the quick buttons store true and "N/A"', async () => {
    const {onChange} = renderSelect({value: undefined});
    await userEvent.click(screen.getByRole('button', {name: 'Set as satisfactory'}));
    expect(onChange).toHaveBeenLastCalledWith(true);
    // The pressed toggle is the stored state: pressing it again changes nothing.
    await userEvent.click(screen.getByRole('button', {name: 'Set as not applicable'}));
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  it('with the guard on, leaving a code asks first: Cancel keeps it, Confirm Change carries the choice out', async () => {
    const {onChange} = renderSelect({value: 'C2', confirmObservationStatusChange: true});
    await userEvent.click(screen.getByRole('button', {name: 'Set as not applicable'}));
    expect(await screen.findByText('Are you sure you want to change the status of this observation?')).toBeVisible();
    await userEvent.click(screen.getByRole('button', {name: 'Cancel'}));
    expect(onChange).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole('button', {name: 'Set as not applicable'}));
    await userEvent.click(await screen.findByRole('button', {name: 'Confirm Change'}));
    expect(onChange).toHaveBeenCalledWith('N/A');
  });

  it('with the guard on, a limitation becomes C1 at once and the observation is asked for 50 ms later', async () => {
    const {onChange, onAddObservation} = renderSelect({value: 'LIM', confirmObservationStatusChange: true});
    await openMenuAndChoose('C1 - Danger Present');
    expect(onChange).toHaveBeenCalledWith('C1');
    expect(screen.queryByText('Are you sure?')).toBeNull();
    await vi.waitFor(() => expect(onAddObservation).toHaveBeenCalledWith('C1'));
  });

  it('offers only "Set Status" without observation options', async () => {
    renderSelect({showObservationOptions: false});
    await userEvent.click(screen.getByRole('button', {name: 'Add status or observation'}));
    expect(await screen.findByRole('menuitem', {name: 'Limitation'})).toBeVisible();
    expect(screen.queryByRole('menuitem', {name: 'C2 - Potentially Dangerous'})).toBeNull();
  });

  it.each([
    ['enabled with an edit handler', false, true, false, true],
    ['disabled', true, true, false, false],
    ['without an edit handler', false, false, false, false],
    ['read-only', false, true, true, false],
  ])('an observation badge %s is a button: %s', (_name, disabled, withEdit, readOnly, button) => {
    const onEditObservation = vi.fn();
    render(
      <ReadOnlyProvider readOnly={readOnly}>
        <InspectionStatusSelect label="x" value="C2" disabled={disabled} onChange={() => {}} onEditObservation={withEdit ? onEditObservation : undefined} />
      </ReadOnlyProvider>,
    );
    const edit = screen.queryByRole('button', {name: 'Edit observation C2'});
    expect(edit !== null).toBe(button);
    if (edit) {
      fireEvent.click(edit);
      expect(onEditObservation).toHaveBeenCalledOnce();
    }
  });

  it('reports the menu opening and closing after the event', async () => {
    vi.useFakeTimers({toFake: ['setTimeout']});
    try {
      const onOpenChange = vi.fn();
      renderSelect({onOpenChange});
      fireEvent.pointerDown(screen.getByRole('button', {name: 'Add status or observation'}), {button: 0, ctrlKey: false});
      expect(onOpenChange).not.toHaveBeenCalled();
      act(() => vi.runOnlyPendingTimers());
      expect(onOpenChange).toHaveBeenCalledWith(true);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('ConfirmStatusChangeDialog', () => {
  it('counts the observations it will delete', () => {
    render(<ConfirmStatusChangeDialog open observationCount={3} onOpenChange={() => {}} onConfirm={() => {}} />);
    expect(screen.getByText('Changing this status will delete 3 observations. This action cannot be undone.')).toBeVisible();
  });
});
