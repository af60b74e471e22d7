import '../../ui/test-setup.ts';
import {act, renderHook} from '@testing-library/react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {rowMotion, useListTransition} from './useListTransition.ts';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('useListTransition', () => {
  it('reveals the first rows once loaded, then lets old rows leave before the new set enters', () => {
    const {result, rerender} = renderHook(({key, ready}) => useListTransition(key, ready, false), {initialProps: {key: 'a', ready: false}});
    expect(result.current.motion).toBe('reveal');
    rerender({key: 'a', ready: true});
    act(() => void vi.advanceTimersByTime(749));
    expect(result.current.motion).toBe('reveal');
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current).toEqual({motion: 'idle', generation: 0});

    rerender({key: 'b', ready: true});
    expect(result.current).toEqual({motion: 'leaving', generation: 0});
    act(() => void vi.advanceTimersByTime(90));
    expect(result.current).toEqual({motion: 'entering', generation: 1});
    act(() => void vi.advanceTimersByTime(279));
    expect(result.current.motion).toBe('entering');
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current).toEqual({motion: 'idle', generation: 1});
  });

  it('a change during the leave restarts it, so only the last set enters', () => {
    const {result, rerender} = renderHook(({key}) => useListTransition(key, true, false), {initialProps: {key: 'a'}});
    rerender({key: 'b'});
    act(() => void vi.advanceTimersByTime(50));
    rerender({key: 'c'});
    act(() => void vi.advanceTimersByTime(89));
    expect(result.current.motion).toBe('leaving');
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current).toEqual({motion: 'entering', generation: 1});
  });

  it('changes at once with reduced motion', () => {
    const {result, rerender} = renderHook(({key}) => useListTransition(key, true, true), {initialProps: {key: 'a'}});
    expect(result.current.motion).toBe('idle');
    rerender({key: 'b'});
    expect(result.current).toEqual({motion: 'idle', generation: 1});
  });
});

describe('row motion', () => {
  it.each([
    ['reveal', 0, {duration: 0.25, delay: 0}],
    ['reveal', 9, {duration: 0.25, delay: 0.45}],
    ['entering', 3, {duration: 0.18, delay: 0.036}],
    ['entering', 40, {duration: 0.18, delay: 0.096}],
    ['leaving', 5, {duration: 0.09}],
    ['idle', 2, {duration: 0}],
  ] as const)('%s row %i', (motion, index, transition) => {
    const out = rowMotion(motion, index);
    expect(out.transition.duration).toBe(transition.duration);
    if ('delay' in transition) expect((out.transition as {delay: number}).delay).toBeCloseTo(transition.delay);
  });

  it('reveals only the first ten rows; later ones are simply there', () => {
    expect(rowMotion('reveal', 10).initial).toBe(false);
  });
});
