import {describe, expect, it} from 'vitest';
import {cardSwipeStep} from './cardSwipe.ts';

describe('cardSwipeStep', () => {
  it.each([
    ['a slow drag left past 72 px', -80, 5, 2000, 400, 1],
    ['a slow drag right past 72 px', 80, 5, 2000, 400, -1],
    ['a slow drag of 60 px on a wide card', -60, 0, 2000, 400, 0],
    ['a slow drag of 60 px past a fifth of a narrow card', -60, 0, 2000, 280, 1],
    ['a fast flick of 20 px', -20, 2, 30, 400, 1],
    ['a fast flick of only 10 px', -10, 0, 5, 400, 0],
    ['a drag more down than across', -100, 120, 300, 400, 0],
    ['a drag exactly as far down as across', 90, -90, 300, 400, 0],
    ['a slow 40 px drag (under 500 px/s)', -40, 0, 200, 400, 0],
  ])('%s', (_what, dx, dy, ms, width, step) => {
    expect(cardSwipeStep(dx, dy, ms, width)).toBe(step);
  });
});
