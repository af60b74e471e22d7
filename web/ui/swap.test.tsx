import {act} from 'react';
import {createRoot, type Root} from 'react-dom/client';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {Swap} from './swap.tsx';

(globalThis as {IS_REACT_ACT_ENVIRONMENT?: boolean}).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let container: HTMLElement;

function render(key: string, text: string) {
  act(() =>
    root.render(
      <Swap swapKey={key} motion="slide" durationMs={150}>
        {text}
      </Swap>,
    ),
  );
}

const shown = () => ({text: container.textContent, className: container.firstElementChild!.className});

beforeEach(() => {
  vi.useFakeTimers();
  container = document.createElement('div');
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('Swap', () => {
  it('shows the first content without an animation, and follows its props between swaps', () => {
    render('idle', 'Sign in');
    render('idle', 'Sign in now');
    expect(shown()).toEqual({text: 'Sign in now', className: ''});
  });

  it('lets the old content leave before the new one comes in, then rests', () => {
    render('idle', 'Sign in');
    render('busy', 'Signing in...');
    expect(shown()).toEqual({text: 'Sign in', className: 'ui-swap-slide-out'});
    act(() => vi.advanceTimersByTime(150));
    expect(shown()).toEqual({text: 'Signing in...', className: 'ui-swap-slide-in'});
    act(() => vi.advanceTimersByTime(150));
    expect(shown()).toEqual({text: 'Signing in...', className: ''});
  });

  it('keeps the old content, visible, when the key goes back before it has left', () => {
    render('idle', 'Sign in');
    render('busy', 'Signing in...');
    render('idle', 'Sign in');
    act(() => vi.advanceTimersByTime(400));
    expect(shown()).toEqual({text: 'Sign in', className: ''});
  });

  it('swaps at once when the system asks for reduced motion', () => {
    vi.stubGlobal('matchMedia', (query: string) => ({matches: query.includes('reduce')}));
    render('idle', 'Sign in');
    render('busy', 'Signing in...');
    expect(shown()).toEqual({text: 'Signing in...', className: ''});
  });
});
