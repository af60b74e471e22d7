import './test-setup.ts';
import {act, fireEvent, render, renderHook, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {afterEach, describe, expect, it, vi} from 'vitest';
import {SegmentedControl} from './SegmentedControl.tsx';
import {usePointerCapabilities} from './usePointerCapabilities.tsx';

const options = [
  {value: 'a', label: 'A'},
  {value: 'b', label: 'B'},
  {value: 'c', label: 'C', ariaLabel: 'Option C'},
];

describe('SegmentedControl', () => {
  it.each([
    ['ArrowRight on the last wraps to the first', 'c', 'ArrowRight', 'a'],
    ['ArrowLeft on the first wraps to the last', 'a', 'ArrowLeft', 'c'],
    ['ArrowDown moves on', 'a', 'ArrowDown', 'b'],
    ['End chooses the last', 'a', 'End', 'c'],
    ['Home chooses the first', 'b', 'Home', 'a'],
  ])('%s', (_name, value, key, want) => {
    const onValueChange = vi.fn();
    render(<SegmentedControl value={value} options={options} onValueChange={onValueChange} ariaLabel="View" />);
    fireEvent.keyDown(screen.getByRole('tab', {selected: true}), {key});
    expect(onValueChange).toHaveBeenCalledWith(want, 'keyboard');
  });

  it('reports nothing for the selected option or while disabled, and tells pointer from keyboard clicks', async () => {
    const onValueChange = vi.fn();
    const {rerender} = render(<SegmentedControl value="a" options={options} onValueChange={onValueChange} panelId="panel" />);
    await userEvent.click(screen.getByRole('tab', {name: 'A'}));
    expect(onValueChange).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole('tab', {name: 'B'}));
    expect(onValueChange).toHaveBeenLastCalledWith('b', 'pointer');
    fireEvent.click(screen.getByRole('tab', {name: 'Option C'}), {detail: 0});
    expect(onValueChange).toHaveBeenLastCalledWith('c', 'keyboard');
    expect(screen.getByRole('tab', {name: 'B'})).toHaveAttribute('id', 'panel-b');
    expect(screen.getByRole('tab', {name: 'B'})).toHaveAttribute('aria-controls', 'panel');
    rerender(<SegmentedControl value="a" options={options} onValueChange={onValueChange} disabled />);
    onValueChange.mockClear();
    fireEvent.keyDown(screen.getByRole('tab', {selected: true}), {key: 'End'});
    expect(onValueChange).not.toHaveBeenCalled();
    expect(screen.getByRole('tablist')).toHaveAttribute('aria-disabled', 'true');
  });

  it('hides the pill and makes the first tab focusable when the value matches no option', () => {
    render(<SegmentedControl value="zz" options={options} onValueChange={() => {}} />);
    const tabs = screen.getAllByRole('tab');
    expect(tabs.map((t) => t.tabIndex)).toEqual([0, -1, -1]);
    expect(document.querySelector('.t-tabs-pill')).toHaveAttribute('hidden');
  });
});

describe('usePointerCapabilities', () => {
  const original = window.matchMedia;
  afterEach(() => {
    window.matchMedia = original;
  });

  function mockMedia(matches: Record<string, boolean>) {
    const listeners: (() => void)[] = [];
    window.matchMedia = ((query: string) => ({
      matches: matches[query] ?? false,
      media: query,
      addEventListener: (_: string, l: () => void) => listeners.push(l),
      removeEventListener: () => {},
    })) as unknown as typeof window.matchMedia;
    return {listeners, set: (next: Record<string, boolean>) => Object.assign(matches, next)};
  }

  it.each([
    ['a coarse pointer with a fine one too', {'(pointer: coarse)': true, '(pointer: fine)': true, '(hover: hover)': true}, true, true],
    ['no hover', {'(pointer: fine)': true}, true, false],
    ['a mouse', {'(pointer: fine)': true, '(hover: hover)': true}, false, true],
  ])('%s → touch %s, desktop %s', (_name, matches, touch, desktop) => {
    mockMedia({...matches});
    const {result} = renderHook(() => usePointerCapabilities());
    expect(result.current.useTouchUI).toBe(touch);
    expect(result.current.useDesktopUI).toBe(desktop);
  });

  it('re-evaluates when a query changes', () => {
    const media = mockMedia({'(pointer: fine)': true, '(hover: hover)': true});
    const {result} = renderHook(() => usePointerCapabilities());
    expect(result.current.useTouchUI).toBe(false);
    media.set({'(hover: hover)': false});
    act(() => media.listeners[0]!());
    expect(result.current.useTouchUI).toBe(true);
  });
});
