import './test-setup.ts';
import {act, render, screen} from '@testing-library/react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {AiOrb, colourValue} from './ai-orb.tsx';
import {MeterViewportGlow} from './meter-viewport-glow.tsx';
import {parseOrbColour} from './thinking-orb.tsx';

// jsdom has no canvas; the orb is observed through the props it hands the renderer.
vi.mock('./thinking-orb.tsx', async (importOriginal) => {
  const actual = await importOriginal<typeof import('./thinking-orb.tsx')>();
  return {
    ...actual,
    ThinkingOrb: (props: {state: string; paused: boolean; speed: number; size: number}) => (
      <span data-testid="renderer" data-state={props.state} data-paused={String(props.paused)} data-size={props.size} />
    ),
  };
});

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const renderers = () => screen.getAllByTestId('renderer');

describe('AiOrb', () => {
  it('breathes when done, then settles on a still frame; a new state starts at once', () => {
    const {rerender} = render(<AiOrb state="done" settleMs={5000} />);
    const orb = screen.getByRole('img', {name: 'Assistant has finished'});
    expect(orb).toHaveAttribute('data-orb', 'breathing');
    expect(renderers()[0]).toHaveAttribute('data-paused', 'false');
    act(() => vi.advanceTimersByTime(4999));
    expect(renderers()[0]).toHaveAttribute('data-paused', 'false');
    act(() => vi.advanceTimersByTime(1));
    expect(renderers()[0]).toHaveAttribute('data-paused', 'true');
    rerender(<AiOrb state="thinking" settleMs={5000} />);
    const thinking = renderers().find((node) => node.dataset.state === 'working');
    expect(thinking).toHaveAttribute('data-paused', 'false');
    act(() => vi.advanceTimersByTime(60_000));
    expect(thinking).toHaveAttribute('data-paused', 'false');
  });

  it.each([
    {state: 'error', orb: 'breathing', paused: 'true', label: 'Assistant ran into an error'},
    {state: 'streaming', orb: 'composing', paused: 'false', label: 'Assistant is writing the answer'},
    {state: 'waiting-approval', orb: 'shaping', paused: 'false', label: 'Assistant is waiting for your answer'},
  ] as const)('shows $state as $orb', ({state, orb, paused, label}) => {
    render(<AiOrb state={state} size="sm" />);
    expect(screen.getByRole('img', {name: label})).toHaveAttribute('data-orb', orb);
    expect(renderers()[0]).toHaveAttribute('data-paused', paused);
    expect(renderers()[0]).toHaveAttribute('data-size', '20');
  });

  it('is hidden from assistive technology when decorative', () => {
    render(<AiOrb state="idle" decorative label="ignored" />);
    expect(screen.queryByRole('img')).toBeNull();
    expect(document.querySelector('[data-slot="ai-orb"]')).toHaveAttribute('aria-hidden', 'true');
  });

  it('builds the colour from the first defined token', () => {
    expect(colourValue(['--color-warning', '--color-chart-5', '--chart-5'])).toBe('var(--color-warning, var(--color-chart-5, var(--chart-5, transparent)))');
    expect(parseOrbColour('#f80')).toEqual([255, 136, 0]);
    expect(parseOrbColour('rgba(10, 20, 30, 0.5)')).toEqual([10, 20, 30]);
    expect(parseOrbColour('oklch(60% 0.1 30)')).toBeNull();
  });
});

const glow = () => document.querySelector('.meter-viewport-glow') as HTMLElement | null;

describe('MeterViewportGlow', () => {
  it('mounts on connecting, and unmounts within 850 ms of a drop', () => {
    const {rerender} = render(<MeterViewportGlow connected deviceName="" readingKey={null} />);
    expect(glow()).toHaveAttribute('data-active', 'true');
    expect(screen.getByRole('status')).toHaveTextContent('MFT-X1 Connected');
    rerender(<MeterViewportGlow connected={false} deviceName="" readingKey={null} />);
    expect(glow()).toHaveAttribute('data-active', 'false');
    act(() => vi.advanceTimersByTime(849));
    expect(glow()).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(glow()).toBeNull();
  });

  it('pulses on every new reading for 240 ms, but not in a hidden tab', () => {
    const {rerender} = render(<MeterViewportGlow connected deviceName="MFT 1741" readingKey={null} />);
    rerender(<MeterViewportGlow connected deviceName="MFT 1741" readingKey={1} />);
    expect(glow()).toHaveAttribute('data-receiving', 'true');
    act(() => vi.advanceTimersByTime(240));
    expect(glow()).toHaveAttribute('data-receiving', 'false');
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    rerender(<MeterViewportGlow connected deviceName="MFT 1741" readingKey={2} />);
    expect(glow()).toHaveAttribute('data-receiving', 'false');
  });

  it('starts an idle pulse only after four quiet seconds', () => {
    vi.spyOn(Math, 'random').mockReturnValue(0);
    const {rerender} = render(<MeterViewportGlow connected deviceName="" readingKey={null} />);
    expect(glow()).toHaveAttribute('data-entering', 'true');
    act(() => vi.advanceTimersByTime(5000));
    rerender(<MeterViewportGlow connected deviceName="" readingKey="r1" />);
    // The first wait ends 3 s after that reading: too soon, so it waits again.
    act(() => vi.advanceTimersByTime(3000));
    expect(glow()).toHaveAttribute('data-idle-pulse', 'false');
    act(() => vi.advanceTimersByTime(8000));
    expect(glow()).toHaveAttribute('data-idle-pulse', 'true');
    expect(glow()?.style.getPropertyValue('--meter-idle-rise')).toBe('1000ms');
    expect(glow()?.style.getPropertyValue('--meter-idle-opacity')).toBe('0.070');
    act(() => vi.advanceTimersByTime(1250));
    expect(glow()).toHaveAttribute('data-idle-pulse', 'false');
  });
});
