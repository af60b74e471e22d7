import '../../ui/test-setup.ts';
import {act, render, screen} from '@testing-library/react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {DEFERRED_MIN_DELAY_MS, DeferredSection} from './DeferredSection.tsx';

type Callback = (entries: {isIntersecting: boolean}[]) => void;
let observed: {callback: Callback; margin: string | undefined}[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  observed = [];
  vi.stubGlobal(
    'IntersectionObserver',
    class {
      constructor(callback: Callback, options?: {rootMargin?: string}) {
        observed.push({callback, margin: options?.rootMargin});
      }
      observe() {}
      disconnect() {}
    },
  );
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const section = (eager = false) => (
  <DeferredSection label="circuit schedule" minHeight={480} eager={eager}>
    <p>the grid</p>
  </DeferredSection>
);

describe('DeferredSection', () => {
  it('shows a busy placeholder until it is near the viewport and the delay has passed, whichever is later', () => {
    const {container} = render(section());
    const placeholder = container.querySelector('[data-deferred-section="circuit schedule"]');
    expect(placeholder?.getAttribute('aria-busy')).toBe('true');
    expect((placeholder as HTMLElement).style.minHeight).toBe('480px');
    expect(screen.getByRole('status').textContent).toBe('Loading circuit schedule…');
    expect(observed[0]?.margin).toBe('250px 0px');

    act(() => observed[0]!.callback([{isIntersecting: true}]));
    expect(screen.queryByText('the grid')).toBeNull();
    act(() => vi.advanceTimersByTime(DEFERRED_MIN_DELAY_MS));
    expect(screen.getByText('the grid')).toBeTruthy();
  });

  it('stays a placeholder while far from the viewport, and renders at once when eager', () => {
    render(section());
    act(() => vi.advanceTimersByTime(5_000));
    expect(screen.queryByText('the grid')).toBeNull();
    render(section(true));
    expect(screen.getByText('the grid')).toBeTruthy();
  });

  it('without intersection support, mounts after the delay alone', () => {
    vi.stubGlobal('IntersectionObserver', undefined);
    render(section());
    act(() => vi.advanceTimersByTime(DEFERRED_MIN_DELAY_MS));
    expect(screen.getByText('the grid')).toBeTruthy();
  });
});
