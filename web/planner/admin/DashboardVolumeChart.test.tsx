import '../../ui/test-setup.ts';
import {act, render, screen} from '@testing-library/react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import type {VolumeBucket} from '../model/adminMetrics.ts';

// jsdom lays nothing out: every box reports a fixed size, and the motion preference is a
// query the test can flip.
let reduced = false;
const motionListeners = new Set<() => void>();
beforeEach(() => {
  reduced = false;
  motionListeners.clear();
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(480);
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(200);
  vi.spyOn(window, 'matchMedia').mockImplementation(
    (query: string) =>
      ({
        get matches() {
          return query.includes('reduced-motion') && reduced;
        },
        media: query,
        addEventListener: (_: string, fn: () => void) => motionListeners.add(fn),
        removeEventListener: (_: string, fn: () => void) => motionListeners.delete(fn),
        addListener: () => {},
        removeListener: () => {},
      }) as unknown as MediaQueryList,
  );
});
afterEach(() => {
  vi.restoreAllMocks();
});

const {default: DashboardVolumeChart} = await import('./DashboardVolumeChart.tsx');

const months: VolumeBucket[] = ['Oct', 'Nov', 'Dec', 'Jan', 'Feb', 'Mar'].map((name, i) => ({
  key: `2025-${String(i + 1).padStart(2, '0')}-01`,
  name,
  label: `${name} 2025`,
  reports: i === 5 ? 1200 : i,
}));
const weeks: VolumeBucket[] = Array.from({length: 8}, (_, i) => ({
  key: `2025-03-${String(i + 1).padStart(2, '0')}`,
  name: `${i + 1} Mar`,
  label: `Week of ${i + 1} Mar 2025`,
  reports: i,
}));

const bars = (container: HTMLElement) => [...container.querySelectorAll<SVGPathElement>('path.admin-volume-bar')];

describe('DashboardVolumeChart', () => {
  it('draws one bar per bucket in the series colour container, with compact counts and an accessible name', () => {
    const {container} = render(<DashboardVolumeChart volume={months} period="month" animateRange={false} />);
    expect(container.querySelector('[data-slot="chart"] style')!.textContent).toContain('--color-reports: var(--chart-3);');
    // The first bucket is empty, so five bars are drawn.
    expect(bars(container)).toHaveLength(5);
    expect(bars(container)[0]!.getAttribute('fill')).toMatch(/^url\(#admin-volume-[A-Za-z0-9_-]+\)$/);
    const chart = screen.getByRole('application', {name: 'New reports by month'});
    expect(chart.querySelector('desc')!.textContent).toBe('Use the left and right arrow keys to explore report counts.');
    expect(screen.getByText('Oct')).toBeInTheDocument();
    expect(screen.getByText('1.2K')).toBeInTheDocument();
  });

  it.each([
    ['a pointer change grows the bars in turn', true, false, true],
    ['a keyboard change does not', false, false, false],
    ['reduced motion does not', true, true, false],
  ])('%s', (_name, animateRange, prefersReduced, grows) => {
    reduced = prefersReduced;
    const {container, rerender} = render(<DashboardVolumeChart volume={months} period="month" animateRange={false} />);
    expect(bars(container).every((b) => !b.style.animation)).toBe(true);
    rerender(<DashboardVolumeChart volume={weeks} period="week" animateRange={animateRange} />);
    const animations = bars(container).map((b) => b.style.animation);
    expect(animations).toHaveLength(7);
    if (grows) {
      expect(animations).toEqual(weeks.slice(1).map((_, i) => `admin-volume-bar-grow 150ms var(--tabs-ease) ${20 * (i + 1)}ms both`));
      expect(bars(container)[0]!.style.transformOrigin).toBe('bottom');
    } else {
      expect(animations.every((a) => !a)).toBe(true);
    }
  });

  it('stops a growth when the motion preference changes, and ends it after the last bar', () => {
    vi.useFakeTimers();
    try {
      const {container, rerender} = render(<DashboardVolumeChart volume={months} period="month" animateRange={false} />);
      rerender(<DashboardVolumeChart volume={weeks} period="week" animateRange />);
      expect(bars(container)[0]!.style.animation).not.toBe('');
      reduced = true;
      act(() => motionListeners.forEach((fn) => fn()));
      expect(bars(container).every((b) => !b.style.animation)).toBe(true);

      reduced = false;
      act(() => motionListeners.forEach((fn) => fn()));
      rerender(<DashboardVolumeChart volume={months} period="month" animateRange />);
      expect(bars(container)[0]!.style.animation).not.toBe('');
      act(() => vi.advanceTimersByTime(150 + 20 * months.length));
      expect(bars(container).every((b) => !b.style.animation)).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});
