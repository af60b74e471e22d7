import {describe, expect, it} from 'vitest';
import {eraseRules} from './tools.ts';

describe('ruled lines', () => {
  // A rule one pixel high drawn black, smeared over two grey rows by a
  // levelling, or over three by JPEG: none of the smeared rows is dark alone.
  it.each([
    ['crisp', [0]],
    ['smeared over two rows', [130, 130]],
    ['smeared over three rows', [190, 129, 190]],
  ])('erases a rule %s and keeps the figure beside it', (_, profile) => {
    const width = 400;
    const height = 40;
    const grey = new Uint8Array(width * height).fill(255);
    profile.forEach((value, i) => grey.fill(value, (20 + i) * width, (21 + i) * width));
    // A glyph-sized stroke just above the rule.
    for (let y = 8; y < 19; y++) grey.fill(0, y * width + 100, y * width + 103);
    eraseRules(grey, width, height);
    const inked = (y: number) => [...grey.subarray(y * width, (y + 1) * width)].filter((v) => v < 230).length;
    expect([20, 21, 22].map(inked)).toEqual([0, 0, 0]);
    expect(grey[10 * width + 101]).toBe(0);
  });
});
