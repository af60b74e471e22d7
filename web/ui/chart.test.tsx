import './test-setup.ts';
import {render, screen} from '@testing-library/react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {ChartContainer, useChart} from './chart.tsx';

function SeriesLabel() {
  return <span>{useChart().config.reports?.label}</span>;
}

describe('ChartContainer', () => {
  // jsdom lays nothing out; the chart box must have a size for its chart to render.
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(320);
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(200);
  });
  afterEach(() => vi.restoreAllMocks());

  it('defines each series colour for both themes and gives its config to the chart', () => {
    const {container} = render(
      <ChartContainer id="volume" config={{reports: {label: 'Reports', color: 'var(--chart-3)'}, share: {label: 'Share', theme: {light: 'red', dark: 'pink'}}}}>
        <SeriesLabel />
      </ChartContainer>,
    );
    const box = container.querySelector('[data-slot="chart"]')!;
    expect(box.getAttribute('data-chart')).toBe('chart-volume');
    const css = box.querySelector('style')!.textContent!;
    expect(css).toContain('[data-chart="chart-volume"] {\n  --color-reports: var(--chart-3);\n  --color-share: red;\n}');
    expect(css).toContain('.dark [data-chart="chart-volume"] {\n  --color-reports: var(--chart-3);\n  --color-share: pink;\n}');
    expect(screen.getByText('Reports')).toBeInTheDocument();
  });

  it('refuses useChart outside a container', () => {
    expect(() => render(<SeriesLabel />)).toThrow('useChart must be used within a <ChartContainer />');
  });
});
