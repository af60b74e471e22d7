import {act, renderHook} from '@testing-library/react';
import {afterEach, describe, expect, it, vi} from 'vitest';
import {keepEditedCellVisible, useKeepEditedCellVisible} from './keepEditedCellVisible.ts';
import type {ScheduleGridInstance} from './types.ts';

// jsdom has no layout: boxes are given by hand. The window is 800 px high;
// the grid sits in a scrolling panel from 100 to 700 px.

const rect = (top: number, height: number) => ({top, bottom: top + height, height, left: 0, right: 300, width: 300, x: 0, y: top, toJSON: () => ''}) as DOMRect;

function layout(cellTop: number, options: {editorOpen?: boolean; panel?: boolean; badgeBottom?: number} = {}) {
  document.body.replaceChildren();
  window.innerHeight = 800;
  const panel = document.createElement('div');
  const root = document.createElement('div');
  const cell = document.createElement('div');
  const input = document.createElement('input');
  cell.append(input);
  root.append(cell);
  panel.append(root);
  document.body.append(panel);
  if (options.panel !== false) {
    panel.style.overflowY = 'auto';
    Object.defineProperty(panel, 'scrollHeight', {value: 3000});
    Object.defineProperty(panel, 'clientHeight', {value: 600});
    panel.getBoundingClientRect = () => rect(100, 600);
  }
  if (options.badgeBottom !== undefined) {
    const glow = document.createElement('div');
    glow.dataset.meterGlow = 'true';
    glow.dataset.active = 'true';
    const badge = document.createElement('div');
    badge.className = 'meter-viewport-glow__badge';
    badge.getBoundingClientRect = () => rect(0, options.badgeBottom!);
    glow.append(badge);
    document.body.append(glow);
  }
  // The cell moves with the panel's scroll.
  cell.getBoundingClientRect = () => rect(cellTop - panel.scrollTop, 32);
  input.focus();
  const grid = {
    rootElement: root,
    getActiveEditor: () => (options.editorOpen === false ? undefined : {input, row: 4, col: 2, isOpened: () => true}),
    getCell: () => cell,
  } as unknown as ScheduleGridInstance;
  return {grid, panel, cell};
}

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('keepEditedCellVisible', () => {
  it('scrolls the panel so the edited cell sits in the middle of the visible band', () => {
    const {grid, panel, cell} = layout(1000);
    keepEditedCellVisible(grid);
    const box = cell.getBoundingClientRect();
    expect(box.top + box.height / 2).toBe(400);
    expect(panel.scrollTop).toBe(616);
  });

  it('keeps the cell below the tester badge, and hands the window what no panel can take', () => {
    const scrolled = vi.spyOn(window, 'scrollBy').mockImplementation(() => undefined);
    const {grid} = layout(900, {panel: false, badgeBottom: 200});
    keepEditedCellVisible(grid);
    // Band 200..800, middle 500; cell middle 916.
    expect(scrolled).toHaveBeenCalledWith({top: 416, behavior: 'instant'});
  });

  it('does nothing without an open editor', () => {
    const {grid, panel} = layout(1000, {editorOpen: false});
    keepEditedCellVisible(grid);
    expect(panel.scrollTop).toBe(0);
  });
});

describe('useKeepEditedCellVisible', () => {
  it('moves the cell 180 ms after the viewport shrinks by more than 80 px while editing, and not after a small shrink or a cleared edit', () => {
    vi.useFakeTimers();
    const {grid, panel} = layout(1000);
    const ref = {current: grid};
    const {result} = renderHook(() => useKeepEditedCellVisible(ref, true));
    const resize = (height: number) => {
      window.innerHeight = height;
      window.dispatchEvent(new Event('resize'));
    };
    act(() => result.current.handleAfterBeginEditing());
    resize(740);
    act(() => void vi.advanceTimersByTime(200));
    expect(panel.scrollTop).toBe(0);

    resize(500);
    act(() => void vi.advanceTimersByTime(170));
    expect(panel.scrollTop).toBe(0);
    act(() => void vi.advanceTimersByTime(20));
    expect(panel.scrollTop).toBeGreaterThan(0);

    panel.scrollTop = 0;
    act(() => result.current.clearEditingState());
    resize(450);
    act(() => void vi.advanceTimersByTime(200));
    expect(panel.scrollTop).toBe(0);
  });
});
