import {describe, expect, it} from 'vitest';
import {hintDelays} from './CircuitDescriptionRail.tsx';

describe('description hint delays', () => {
  it.each([
    [
      'all on screen',
      [true, true, true],
      [
        [0, 0, 100],
        [1, 50, 50],
        [2, 100, 0],
      ],
    ],
    [
      'off-screen hints take no place in the order',
      [false, true, false, true, true],
      [
        [1, 0, 100],
        [3, 50, 50],
        [4, 100, 0],
      ],
    ],
    ['one alone', [true], [[0, 0, 0]]],
    ['none on screen', [false, false], []],
  ])('%s', (_name, onScreen, expected) => {
    const delays = hintDelays(onScreen.map((on, row) => ({row, onScreen: on})));
    expect([...delays].map(([row, d]) => [row, d.enter, d.exit])).toEqual(expected);
  });
});
