import '../../ui/test-setup.ts';
import {fireEvent, render, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {describe, expect, it, vi} from 'vitest';
import {ImpedanceInput} from './ImpedanceInput.tsx';

describe('ImpedanceInput', () => {
  it('marks a Ze above the maximum and logs it from the warning card', async () => {
    const onLogObservation = vi.fn();
    render(<ImpedanceInput label="Ze" value="0,81" onChange={() => {}} systemTypeAndEarthing={{tns: true}} onLogObservation={onLogObservation} />);
    expect(screen.getByLabelText('Ze')).toHaveAttribute('aria-invalid', 'true');
    await userEvent.click(screen.getByRole('button', {name: 'View Ze validation warning'}));
    expect(await screen.findByText('0,81Ω')).toBeVisible();
    await userEvent.click(screen.getByRole('button', {name: 'Log as Observation (C2)'}));
    expect(onLogObservation).toHaveBeenCalledWith(expect.objectContaining({code: 'C2', measuredLabel: '0,81'}));
  });

  it.each([
    ['at the maximum', '0.8', true],
    ['with validation off', '5', false],
  ])('does not warn %s', (_name, value, validationEnabled) => {
    render(<ImpedanceInput label="Ze" value={value} onChange={() => {}} systemTypeAndEarthing={{tns: true}} validationEnabled={validationEnabled} />);
    expect(screen.queryByRole('button', {name: 'View Ze validation warning'})).toBeNull();
  });

  it('passes typed text on as typed', () => {
    const onChange = vi.fn();
    render(<ImpedanceInput label="Ze" value="" onChange={onChange} systemTypeAndEarthing={null} />);
    fireEvent.change(screen.getByLabelText('Ze'), {target: {value: '0,4'}});
    expect(onChange).toHaveBeenCalledWith('0,4');
  });
});
