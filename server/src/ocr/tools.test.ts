import {describe, expect, it} from 'vitest';
import {eraseRules, rotateGrey, skewAngle} from './tools.ts';

const W = 400;
const H = 200;

function blank(): Uint8Array {
  return new Uint8Array(W * H).fill(255);
}
function paint(grey: Uint8Array, x0: number, y0: number, x1: number, y1: number, value = 0): void {
  for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) grey[y * W + x] = value;
}
function darkIn(grey: Uint8Array, x0: number, y0: number, x1: number, y1: number, below = 200): number {
  let n = 0;
  for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) if (grey[y * W + x]! < below) n++;
  return n;
}

describe('erasing ruled lines', () => {
  it.each([
    {
      name: 'a rule broken by two-pixel gaps goes as one rule',
      draw: (g: Uint8Array) => {
        for (let x = 10; x < 390; x += 40) paint(g, x, 100, x + 38, 102);
      },
      kept: [] as [number, number, number, number][],
      gone: [[10, 98, 390, 104]] as [number, number, number, number][],
    },
    {
      name: 'the pale edge of a rule goes with it, so no grey stroke is left beside a figure',
      draw: (g: Uint8Array) => {
        paint(g, 10, 100, 390, 102);
        paint(g, 10, 102, 390, 103, 180);
        paint(g, 10, 99, 390, 100, 190);
      },
      kept: [],
      gone: [[10, 97, 390, 105]],
    },
    {
      name: 'a "1" beside a column rule keeps its stroke while the rule goes',
      draw: (g: Uint8Array) => {
        paint(g, 20, 0, 22, H);
        paint(g, 28, 60, 32, 92);
      },
      kept: [[28, 60, 32, 92]],
      gone: [[18, 0, 24, 55]],
    },
    {
      name: 'a line of text (short marks four pixels apart) is not a rule',
      draw: (g: Uint8Array) => {
        for (let x = 10; x < 390; x += 12) paint(g, x, 100, x + 8, 102);
      },
      kept: [[10, 100, 390, 102]],
      gone: [],
    },
  ])('$name', ({draw, kept, gone}) => {
    const grey = blank();
    draw(grey);
    const before = kept.map(([a, b, c, d]) => darkIn(grey, a, b, c, d));
    eraseRules(grey, W, H);
    kept.forEach(([a, b, c, d], i) => expect(darkIn(grey, a, b, c, d)).toBe(before[i]));
    for (const [a, b, c, d] of gone) expect(darkIn(grey, a, b, c, d)).toBe(0);
  });
});

describe('levelling a turned photo', () => {
  const turned = (degrees: number) => {
    const grey = blank();
    const slope = Math.tan((degrees * Math.PI) / 180);
    for (const row of [40, 80, 120, 160])
      for (let x = 10; x < 390; x++) paint(grey, x, Math.round(row + (x - W / 2) * slope), x + 1, Math.round(row + (x - W / 2) * slope) + 2);
    return grey;
  };

  it.each([0, 1.5, -2.5])('finds rows turned %d degrees and turns them level', (degrees) => {
    const grey = turned(degrees);
    const angle = skewAngle(grey, W, H);
    expect((angle * 180) / Math.PI).toBeCloseTo(degrees, 0);
    const level = rotateGrey(grey, W, H, angle);
    // Every row now lies within a few pixel lines across the page.
    for (const row of [80, 120]) {
      expect(darkIn(level, 30, row - 4, 370, row + 6, 160)).toBeGreaterThan(340);
      expect(darkIn(level, 30, row + 10, 370, row + 30, 160)).toBe(0);
    }
  });

  it('leaves a blank page alone', () => {
    expect(skewAngle(blank(), W, H)).toBe(0);
  });
});
