import './test-setup.ts';
import {render, renderHook, screen} from '@testing-library/react';
import type {ReactNode} from 'react';
import {describe, expect, it} from 'vitest';
import {Checkbox} from './checkbox.tsx';
import {DatePicker} from './date-picker.tsx';
import {IconSwitch, IconSwitchThumb} from './icon-switch.tsx';
import {Input} from './input.tsx';
import {PasswordInput} from './password-input.tsx';
import {ReadOnlyProvider, useFieldDisabled, useReadOnly} from './read-only.tsx';
import {Select, SelectTrigger, SelectValue} from './select.tsx';
import {Switch} from './switch.tsx';
import {Textarea} from './textarea.tsx';

function Controls() {
  return (
    <>
      <Input aria-label="input" disabled={false} />
      <Textarea aria-label="textarea" disabled={false} />
      <PasswordInput aria-label="password" />
      <Checkbox aria-label="checkbox" disabled={false} />
      <Switch aria-label="switch" disabled={false} />
      <Select disabled={false}>
        <SelectTrigger aria-label="select">
          <SelectValue placeholder="Pick" />
        </SelectTrigger>
      </Select>
      <IconSwitch aria-label="icon switch">
        <IconSwitchThumb />
      </IconSwitch>
      <DatePicker value="" onChange={() => {}} />
    </>
  );
}

const SELF_DISABLING = ['input', 'textarea', 'password', 'checkbox', 'switch', 'select'];

describe('read-only certificates', () => {
  it('disables inputs, text areas, checkboxes, selects and switches but not icon switches or date pickers', () => {
    render(
      <ReadOnlyProvider readOnly>
        <Controls />
      </ReadOnlyProvider>,
    );
    for (const name of SELF_DISABLING) expect(screen.getByLabelText(name)).toBeDisabled();
    expect(screen.getByLabelText('icon switch')).toBeEnabled();
    expect(screen.getByPlaceholderText('DD/MM/YYYY')).toBeEnabled();
    expect(screen.getByRole('button', {name: 'Choose date'})).toBeEnabled();
  });

  it('leaves every control editable without a provider, and under a nested editable one', () => {
    const {unmount} = render(<Controls />);
    for (const name of SELF_DISABLING) expect(screen.getByLabelText(name)).toBeEnabled();
    unmount();
    render(
      <ReadOnlyProvider readOnly>
        <ReadOnlyProvider readOnly={false}>
          <Controls />
        </ReadOnlyProvider>
      </ReadOnlyProvider>,
    );
    for (const name of SELF_DISABLING) expect(screen.getByLabelText(name)).toBeEnabled();
  });

  it.each([
    {readOnly: undefined, disabled: undefined, expected: false},
    {readOnly: undefined, disabled: true, expected: true},
    {readOnly: false, disabled: false, expected: false},
    {readOnly: true, disabled: false, expected: true},
    {readOnly: true, disabled: undefined, expected: true},
  ])('useFieldDisabled($disabled) under readOnly=$readOnly is $expected', ({readOnly, disabled, expected}) => {
    const wrapper =
      readOnly === undefined ? undefined : ({children}: {children: ReactNode}) => <ReadOnlyProvider readOnly={readOnly}>{children}</ReadOnlyProvider>;
    const {result} = renderHook(() => ({field: useFieldDisabled(disabled), readOnly: useReadOnly()}), {wrapper});
    expect(result.current.field).toBe(expected);
    expect(result.current.readOnly).toBe(readOnly ?? false);
  });
});
