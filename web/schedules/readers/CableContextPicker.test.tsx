import '../../ui/test-setup.ts';
import {act, fireEvent, render, screen} from '@testing-library/react';
import {describe, expect, it} from 'vitest';
import type {CableContext} from './boardScan.ts';
import {CHOOSE_CABLE_FIRST, useCableContextPrompt} from './CableContextPicker.tsx';

let prompt: ReturnType<typeof useCableContextPrompt>;
function Host() {
  prompt = useCableContextPrompt();
  return prompt.dialog;
}

describe('useCableContextPrompt', () => {
  it('resolves the chosen family with a changed method, once', async () => {
    render(<Host />);
    let first!: Promise<CableContext | null>;
    act(() => void (first = prompt.requestContext()));
    expect(prompt.requestContext()).toBe(first);
    fireEvent.click(screen.getByRole('button', {name: 'Use for this board'}));
    expect(screen.getByRole('alert').textContent).toBe(CHOOSE_CABLE_FIRST);
    fireEvent.click(screen.getByRole('radio', {name: /Armoured/}));
    expect(screen.getByText('Assumed unless changed')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', {name: 'Change settings'}));
    fireEvent.change(screen.getByLabelText('Installation method'), {target: {value: 'C'}});
    expect(screen.getByText('Includes your changes')).toBeTruthy();
    expect(screen.getByLabelText('Installation method').querySelectorAll('option')).toHaveLength(7);
    fireEvent.click(screen.getByRole('button', {name: 'Use for this board'}));
    await expect(first).resolves.toEqual({cable_type: 'G', reference_method: 'C', cpc_arrangement: 'armour_only', use_twin_and_earth: false, source: 'user'});
  });

  it('answers mixed cables with the default context, and closing with null', async () => {
    render(<Host />);
    let mixed!: Promise<CableContext | null>;
    act(() => void (mixed = prompt.requestContext()));
    fireEvent.click(screen.getByRole('button', {name: 'Mixed cables / I’m not sure'}));
    await expect(mixed).resolves.toMatchObject({skip_prediction: true, source: 'user', cable_type: 'G'});
    let closed!: Promise<CableContext | null>;
    act(() => void (closed = prompt.requestContext()));
    fireEvent.keyDown(screen.getByRole('dialog'), {key: 'Escape'});
    await expect(closed).resolves.toBeNull();
  });
});
