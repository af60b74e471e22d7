import {act, renderHook} from '@testing-library/react';
import {afterEach, describe, expect, it, vi} from 'vitest';
import type {FaultPopoverData} from './FaultPopover.tsx';
import {FAULT_POPOVER_CLOSE_DELAY_MS, pathToPopover, useFaultPopoverHover} from './useFaultPopoverHover.ts';

const cell = {left: 100, right: 200, top: 100, bottom: 140};
const popover = {left: 212, right: 468, top: 20, bottom: 220};

describe('pathToPopover', () => {
  const exit = {x: 200, y: 120};

  it.each([
    [{x: 205, y: 118}, null, 'inside-progressing'],
    [{x: 205, y: 30}, null, 'outside'],
    [{x: 195, y: 120}, null, 'outside'],
    [{x: 210, y: 40}, {x: 209, y: 45}, 'inside-progressing'],
    [{x: 209, y: 30}, {x: 209, y: 45}, 'outside'],
    [{x: 209, y: 47}, {x: 209, y: 45}, 'inside'],
  ] as const)('a pointer at %o (last progress %o) is %s', (point, progress, verdict) => {
    expect(pathToPopover({point, exit, progress, cell, popover})).toBe(verdict);
  });

  it('works the same way for a popover on the left', () => {
    const left = {left: -168, right: 88, top: 20, bottom: 220};
    expect(pathToPopover({point: {x: 95, y: 118}, exit: {x: 100, y: 120}, progress: null, cell, popover: left})).toBe('inside-progressing');
    expect(pathToPopover({point: {x: 105, y: 118}, exit: {x: 100, y: 120}, progress: null, cell, popover: left})).toBe('outside');
  });
});

describe('useFaultPopoverHover', () => {
  afterEach(() => vi.useRealTimers());

  function element(rect: typeof cell): HTMLElement {
    const node = document.createElement('div');
    node.getBoundingClientRect = () => ({
      ...rect,
      x: rect.left,
      y: rect.top,
      width: rect.right - rect.left,
      height: rect.bottom - rect.top,
      toJSON: () => ({}),
    });
    document.body.append(node);
    return node;
  }

  it('opens on a cell, closes a short while after the pointer leaves, and stays open on the way to the popover', () => {
    vi.useFakeTimers();
    const target = element(cell);
    const data = {target, title: 'Zs'} as FaultPopoverData;
    let current: FaultPopoverData | null = null;
    const setActive = vi.fn((next: FaultPopoverData | null) => {
      current = next;
    });
    const {result, rerender} = renderHook(() => useFaultPopoverHover(current, setActive));
    act(() => result.current.enterCell({clientX: 190, clientY: 120}, target, data));
    rerender();
    expect(current).toBe(data);
    result.current.overlayRef.current = element(popover) as HTMLDivElement;

    act(() => result.current.leaveCell({clientX: 201, clientY: 120, target}));
    act(() => {
      document.dispatchEvent(new PointerEvent('pointermove', {clientX: 206, clientY: 115}));
      vi.advanceTimersByTime(FAULT_POPOVER_CLOSE_DELAY_MS + 20);
    });
    expect(current).toBe(data);

    act(() => {
      document.dispatchEvent(new PointerEvent('pointermove', {clientX: 150, clientY: 400}));
      vi.advanceTimersByTime(FAULT_POPOVER_CLOSE_DELAY_MS + 20);
    });
    expect(current).toBeNull();
  });
});
