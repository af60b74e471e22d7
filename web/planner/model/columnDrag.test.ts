import {describe, expect, it} from 'vitest';
import {columnBeforeId, columnDragTarget, getColumnShift} from './dragRules.ts';

const STEP = 304;

describe('column drag', () => {
  it.each([
    // [index, target, shifts of positions 0..3]
    [1, 1, [0, 0, 0, 0]],
    [0, 2, [2 * STEP, -STEP, -STEP, 0]],
    [3, 1, [0, STEP, STEP, -2 * STEP]],
    [2, 3, [0, 0, STEP, -STEP]],
  ])('carrying position %i to %i shifts the columns by %j', (index, target, expected) => {
    expect([0, 1, 2, 3].map((p) => getColumnShift(p, index, target, STEP))).toEqual(expected);
  });

  // A board of four columns whose first place is centred at 160; the board has not scrolled.
  const geometry = (index: number, firstSlotCentre = 160) => ({startCentre: 160, index, step: STEP, count: 4, firstSlotCentre});
  it.each([
    ['no movement keeps the place', 1, 0, 160, 1],
    ['under half a step keeps the place', 1, STEP * 0.49, 160, 1],
    ['over half a step takes the next', 1, STEP * 0.51, 160, 2],
    ['far left clamps to the first', 2, -5 * STEP, 160, 0],
    ['far right clamps to the last', 0, 9 * STEP, 160, 3],
    ['a board scrolled one step along counts as one step more', 1, 0, 160 - STEP, 2],
  ])('%s', (_name, index, dx, firstSlotCentre, target) => {
    expect(columnDragTarget(geometry(index, firstSlotCentre), dx)).toBe(target);
  });

  it('stays put when the step cannot be measured', () => {
    expect(columnDragTarget({...geometry(2), step: 0}, 500)).toBe(2);
  });

  it.each([
    [0, 'b'],
    [1, 'c'],
    [2, null],
  ])('placed at %i, column a goes before %s', (target, before) => {
    expect(columnBeforeId(['a', 'b', 'c'], 'a', target)).toBe(before);
  });
});
