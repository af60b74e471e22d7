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
  it.each([
    {typed: '03052024', reported: '2024-05-03', shown: '03/05/2024'},
    {typed: '31022024', reported: '', shown: '31/02/2024'},
    {typed: '29022024', reported: '2024-02-29', shown: '29/02/2024'},
    {typed: '290220', reported: '', shown: '29/02/20'},
  ])('reads $typed as dd/MM/yyyy and reports "$reported"', async ({typed, reported, shown}) => {
    const onChange = vi.fn();
    render(<Controlled onChange={onChange} />);
    await userEvent.type(field(), typed);
    expect(field().value).toBe(shown);
    expect(onChange).toHaveBeenLastCalledWith(reported);
  });

  it('keeps a date being typed while the value stays empty, and drops it on leaving', async () => {
    const onChange = vi.fn();
    render(<Controlled onChange={onChange} />);
    await userEvent.type(field(), '0305');
    expect(field().value).toBe('03/05');
    fireEvent.blur(field());
    expect(field().value).toBe('');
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
  });
});
