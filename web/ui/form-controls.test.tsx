import './test-setup.ts';
import {act, fireEvent, render, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {describe, expect, it, vi} from 'vitest';
import {Checkbox} from './checkbox.tsx';
import {OtpInput} from './otp-input.tsx';
import {PasswordInput} from './password-input.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from './select.tsx';

describe('Checkbox', () => {
  it('shows the bar and the primary box when indeterminate', () => {
    const {rerender} = render(<Checkbox aria-label="All" checked="indeterminate" />);
    const box = screen.getByRole('checkbox', {name: 'All'});
    expect(box).toHaveAttribute('data-state', 'indeterminate');
    expect(box).toHaveAttribute('aria-checked', 'mixed');
    rerender(<Checkbox aria-label="All" checked />);
    expect(box).toHaveAttribute('data-state', 'checked');
  });

  it('keeps its own state when uncontrolled and reports every change', async () => {
    const onCheckedChange = vi.fn();
    render(<Checkbox aria-label="Agree" onCheckedChange={onCheckedChange} />);
    const box = screen.getByRole('checkbox', {name: 'Agree'});
    await userEvent.click(box);
    await userEvent.click(box);
    await userEvent.click(box);
    expect(onCheckedChange.mock.calls.map(([state]) => state)).toEqual([true, false, true]);
    expect(box).toHaveAttribute('data-state', 'checked');
    expect(document.querySelector('[data-slot="checkbox-indicator"]')).not.toBeNull();
  });
});

describe('OtpInput', () => {
  it.each([
    {pasted: '123 456', value: '123456'},
    {pasted: '123-456', value: '123456'},
    {pasted: '12\t34\n56', value: '123456'},
    {pasted: '12a456', value: ''},
  ])('pasting $pasted gives "$value"', async ({pasted, value}) => {
    const onChange = vi.fn();
    render(<OtpInput aria-label="Code" onChange={onChange} />);
    const input = screen.getByLabelText('Code') as HTMLInputElement;
    input.focus();
    await userEvent.paste(pasted);
    expect(input.value).toBe(value);
    expect(document.querySelectorAll('[data-slot="otp-slot"]')).toHaveLength(6);
    expect(input).toHaveAttribute('autocomplete', 'one-time-code');
    expect(input).toHaveAttribute('inputmode', 'numeric');
  });
});

describe('PasswordInput', () => {
  it('shows the password and keeps the focus in the field with the caret at the end', async () => {
    vi.useFakeTimers({toFake: ['requestAnimationFrame']});
    render(<PasswordInput aria-label="Password" defaultValue="hunter22" />);
    const field = screen.getByLabelText('Password') as HTMLInputElement;
    field.focus();
    field.setSelectionRange(3, 3);
    const toggle = screen.getByRole('button', {name: 'Show password'});
    // Pressing the mouse on the toggle must not move the focus.
    expect(fireEvent.mouseDown(toggle)).toBe(false);
    fireEvent.click(toggle);
    act(() => vi.advanceTimersToNextFrame());
    vi.useRealTimers();
    expect(field).toHaveAttribute('type', 'text');
    expect(field).toHaveFocus();
    expect(field.selectionStart).toBe(8);
    expect(screen.getByRole('button', {name: 'Hide password'})).toHaveAttribute('aria-pressed', 'true');
  });
});

describe('Select', () => {
  it('moves one highlight with the pointer from item to item and drops it when the pointer leaves', () => {
    render(
      <Select defaultOpen>
        <SelectTrigger aria-label="Earthing">
          <SelectValue placeholder="Earthing" />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value="tncs">TN-C-S</SelectItem>
          <SelectItem value="tt">TT</SelectItem>
        </SelectContent>
      </Select>,
    );
    const highlights = () => document.querySelectorAll('[data-slot="select-highlight"]');
    const item = (name: string) => screen.getByRole('option', {name});
    fireEvent.pointerMove(item('TN-C-S'));
    expect(highlights()).toHaveLength(1);
    expect(item('TN-C-S')).toContainElement(highlights()[0] as HTMLElement);
    fireEvent.pointerMove(item('TT'));
    expect(highlights()).toHaveLength(1);
    expect(item('TT')).toContainElement(highlights()[0] as HTMLElement);
    fireEvent.pointerLeave(item('TT').parentElement as HTMLElement);
    expect(highlights()).toHaveLength(0);
  });
});
