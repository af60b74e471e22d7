import '../../ui/test-setup.ts';
import {act, render, screen} from '@testing-library/react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';

const restart = vi.hoisted(() => vi.fn(async () => undefined));
vi.mock('../../platform/restart.ts', () => ({restartAppFromMenu: restart}));

import {isPullActive, pullStep, PullToRefresh, PULL_THRESHOLD} from './PullToRefresh.tsx';

describe('pull gesture rules', () => {
  it.each([
    ['/dashboard', true, true],
    ['/certificates/', true, true],
    ['/admin/dashboard', true, true],
    ['/eicr/abc/step/1', true, false],
    ['/dashboard', false, false],
  ])('%s in the mobile shell %s is active: %s', (path, mobile, expected) => {
    expect(isPullActive(path, mobile)).toBe(expected);
  });

  it.each([
    ['straight down', 0, 50, true, 38],
    ['far down, capped at 1.5 thresholds', 0, 400, true, PULL_THRESHOLD * 1.5],
    ['inside the slack', 0, 10, true, 0],
    ['upwards past 8 px', 0, -9, true, 'cancel'],
    ['sideways more than 60 % of the drop', 31, 50, true, 'cancel'],
    ['a 4 px wobble at the start', 4, 1, true, 0],
    ['down on a move that cannot stop the scroll', 0, 50, false, 'cancel'],
  ] as const)('%s', (_name, dx, dy, cancelable, expected) => {
    expect(pullStep(dx, dy, cancelable)).toBe(expected);
  });
});

describe('PullToRefresh in the mobile shell', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    restart.mockClear();
    window.history.replaceState(null, '', '/dashboard');
  });
  afterEach(() => vi.useRealTimers());

  function touch(target: Element, type: string, y: number, x = 10, fingers = 1) {
    const point = {identifier: 1, clientX: x, clientY: y, target} as unknown as Touch;
    const list = type === 'touchend' ? [] : Array.from({length: fingers}, () => point);
    const event = new Event(type, {bubbles: true, cancelable: true}) as TouchEvent;
    Object.defineProperties(event, {touches: {value: list}, changedTouches: {value: [point]}});
    act(() => {
      target.dispatchEvent(event);
    });
    return event;
  }

  function page() {
    render(
      <>
        <PullToRefresh mobile />
        <main data-app-refresh-surface>
          <p>Reports</p>
          <button type="button">New Report</button>
        </main>
      </>,
    );
    return {text: screen.getByText('Reports'), button: screen.getByRole('button', {name: 'New Report'})};
  }

  it('reloads after a pull of the threshold, then rests 800 ms after the restart settles', async () => {
    const {text} = page();
    touch(text, 'touchstart', 100);
    const move = touch(text, 'touchmove', 100 + PULL_THRESHOLD + 12);
    expect(move.defaultPrevented).toBe(true);
    expect(screen.getByRole('status')).toHaveTextContent('Release to refresh');
    touch(text, 'touchend', 0);
    expect(restart).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('status')).toHaveTextContent('Reloading Kelvanor…');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(799);
    });
    expect(screen.getByRole('status')).toHaveTextContent('Reloading Kelvanor…');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(screen.getByRole('status')).toHaveTextContent('');
  });

  it.each([
    ['one pixel short', (t: Element) => touch(t, 'touchmove', 100 + PULL_THRESHOLD + 11), 'text'],
    ['a second finger', (t: Element) => touch(t, 'touchmove', 300, 10, 2), 'text'],
    ['a sideways drift', (t: Element) => touch(t, 'touchmove', 300, 200), 'text'],
    ['a start on a button', (t: Element) => touch(t, 'touchmove', 300), 'button'],
    [
      'another address mid-pull',
      (t: Element) => {
        window.history.replaceState(null, '', '/dashboard?tab=2');
        touch(t, 'touchmove', 300);
      },
      'text',
    ],
  ] as const)('does not reload on %s', (_name, moveBy, on) => {
    const els = page();
    const target = els[on];
    touch(target, 'touchstart', 100);
    moveBy(target);
    touch(target, 'touchend', 0);
    expect(restart).not.toHaveBeenCalled();
  });

  it('does nothing outside the list pages or outside the mobile shell', () => {
    window.history.replaceState(null, '', '/eicr/abc/step/2');
    const {text} = page();
    touch(text, 'touchstart', 100);
    expect(touch(text, 'touchmove', 400).defaultPrevented).toBe(false);
    touch(text, 'touchend', 0);
    expect(restart).not.toHaveBeenCalled();
  });
});
