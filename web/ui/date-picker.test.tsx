import './test-setup.ts';
import {fireEvent, render, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {useState} from 'react';
import {describe, expect, it, vi} from 'vitest';
import {DatePicker, maskDateText} from './date-picker.tsx';

function Controlled({initial = '', commitOnBlur = false, onChange}: {initial?: string; commitOnBlur?: boolean; onChange: (v: string) => void}) {
  const [value, setValue] = useState(initial);
  return (
    <DatePicker
      value={value}
      commitOnBlur={commitOnBlur}
      onChange={(next) => {
        setValue(next);
        onChange(next);
      }}
    />
  );
}

const field = () => screen.getByPlaceholderText('DD/MM/YYYY') as HTMLInputElement;

describe('DatePicker', () => {
  // typed: what the user enters; shown: the field afterwards (kept on leaving);
  // problem: the message once the field is left (null: none), early: already shown while typing.
  it.each([
    {typed: '03052024', shown: '03/05/2024', reported: '2024-05-03', problem: null, early: false},
    {typed: '19/12/2026', shown: '19/12/2026', reported: '2026-12-19', problem: null, early: false},
    {typed: '29022024', shown: '29/02/2024', reported: '2024-02-29', problem: null, early: false},
    {typed: '2026-12-19', shown: '19/12/2026', reported: '2026-12-19', problem: null, early: false},
    {typed: '2026-1-05', shown: '05/01/2026', reported: '2026-01-05', problem: null, early: false},
    {typed: '31/02/2026', shown: '31/02/2026', reported: '', problem: 'There is no such date.', early: true},
    {typed: '2026-02-31', shown: '31/02/2026', reported: '', problem: 'There is no such date.', early: true},
    {typed: '12/1', shown: '12/1', reported: '', problem: 'Enter the full date as DD/MM/YYYY.', early: false},
    {typed: '290220', shown: '29/02/20', reported: '', problem: 'Enter the full date as DD/MM/YYYY.', early: false},
    {typed: '2026-12', shown: '2026-12', reported: '', problem: 'Enter the full date as DD/MM/YYYY.', early: false},
  ])('reads $typed as $shown, reports "$reported" and flags $problem', async ({typed, shown, reported, problem, early}) => {
    const onChange = vi.fn();
    render(<Controlled onChange={onChange} />);
    await userEvent.type(field(), typed);
    expect(field().value).toBe(shown);
    expect(onChange).toHaveBeenLastCalledWith(reported);
    expect(field().getAttribute('aria-invalid') === 'true').toBe(early);
    fireEvent.blur(field());
    expect(field().value).toBe(shown);
    if (problem === null) {
      expect(field()).not.toHaveAttribute('aria-invalid');
      expect(field()).not.toHaveAttribute('aria-describedby');
    } else {
      expect(field()).toHaveAttribute('aria-invalid', 'true');
      expect(field()).toHaveAccessibleDescription(problem);
    }
  });

  it('reads a pasted ISO date as the day it names', async () => {
    const onChange = vi.fn();
    render(<Controlled onChange={onChange} />);
    await userEvent.click(field());
    await userEvent.paste('2026-12-19');
    expect(field().value).toBe('19/12/2026');
    expect(onChange).toHaveBeenLastCalledWith('2026-12-19');
  });

  it('keeps a flagged date until the user changes it, and an emptied field is no problem', async () => {
    const onChange = vi.fn();
    render(<Controlled onChange={onChange} />);
    await userEvent.type(field(), '121');
    fireEvent.blur(field());
    expect(screen.getByText('Enter the full date as DD/MM/YYYY.')).toBeInTheDocument();
    await userEvent.type(field(), '2026');
    expect(field().value).toBe('12/12/026');
    await userEvent.type(field(), '{backspace}{backspace}{backspace}2026');
    expect(field().value).toBe('12/12/2026');
    expect(onChange).toHaveBeenLastCalledWith('2026-12-12');
    expect(screen.queryByText('Enter the full date as DD/MM/YYYY.')).toBeNull();
    await userEvent.clear(field());
    fireEvent.blur(field());
    expect(onChange).toHaveBeenLastCalledWith('');
    expect(field()).not.toHaveAttribute('aria-invalid');
    expect(screen.queryByText(/DD\/MM\/YYYY\./)).toBeNull();
  });

  it('with commitOnBlur reports nothing until the field is left', async () => {
    const onChange = vi.fn();
    render(<Controlled commitOnBlur onChange={onChange} />);
    await userEvent.type(field(), '03052024');
    expect(onChange).not.toHaveBeenCalled();
    fireEvent.blur(field());
    expect(onChange).toHaveBeenCalledExactlyOnceWith('2024-05-03');
  });

  it('with commitOnBlur reports nothing for an invalid date and "" for a cleared field', async () => {
    const onChange = vi.fn();
    render(<Controlled initial="2024-05-03" commitOnBlur onChange={onChange} />);
    await userEvent.clear(field());
    fireEvent.blur(field());
    expect(onChange).toHaveBeenLastCalledWith('');
    onChange.mockClear();
    await userEvent.type(field(), '31022024');
    fireEvent.blur(field());
    expect(onChange).not.toHaveBeenCalled();
  });

  it.each([
    {value: '2024-05-03', shown: '03/05/2024'},
    {value: '2024-13-01', shown: ''},
    {value: 'garbage', shown: ''},
    {value: '', shown: ''},
  ])('shows the value $value as "$shown"', ({value, shown}) => {
    const {rerender} = render(<DatePicker value="" onChange={() => {}} />);
    rerender(<DatePicker value={value} onChange={() => {}} />);
    expect(field().value).toBe(shown);
  });

  it('reports a day picked in the calendar and closes it', async () => {
    const onChange = vi.fn();
    const onCalendarSelect = vi.fn();
    render(<DatePicker value="2024-05-03" onChange={onChange} onCalendarSelect={onCalendarSelect} calendarToYear={2024} />);
    await userEvent.click(screen.getByRole('button', {name: 'Choose date'}));
    const day = await screen.findByRole('button', {name: /May 10th, 2024/});
    await userEvent.click(day);
    expect(onChange).toHaveBeenLastCalledWith('2024-05-10');
    expect(onCalendarSelect).toHaveBeenLastCalledWith('2024-05-10');
    expect(field().value).toBe('10/05/2024');
    expect(screen.queryByRole('grid')).toBeNull();
  });

  it('masks typed text into dd/MM/yyyy', () => {
    expect(maskDateText('1')).toBe('1');
    expect(maskDateText('12a3')).toBe('12/3');
    expect(maskDateText('12/03/20245')).toBe('12/03/2024');
    expect(maskDateText('2026-')).toBe('2026-');
    expect(maskDateText('2026-121')).toBe('2026-12-1');
    expect(maskDateText('2026-12-19T10:30')).toBe('19/12/2026');
  });
});
