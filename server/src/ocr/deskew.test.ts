import {describe, expect, it} from 'vitest';
import {deskewed, rotateGrey, skewOfImage} from './deskew.ts';

const WIDTH = 1200;
const HEIGHT = 700;
const degrees = (slope: number) => (Math.atan(slope) * 180) / Math.PI;

/** A ruled table with word-like blocks in its rows, every printed line at the given angle. */
function page(angle: number): Uint8Array {
  const grey = new Uint8Array(WIDTH * HEIGHT).fill(250);
  const slope = Math.tan((angle * Math.PI) / 180);
  const ink = (x: number, y: number) => {
    const yy = Math.round(y + slope * (x - WIDTH / 2));
    if (yy >= 0 && yy < HEIGHT) grey[yy * WIDTH + x] = 20;
  };
  for (let row = 0; row < 12; row++) {
    const top = 100 + row * 40;
    for (let x = 80; x < 1120; x++) ink(x, top);
    for (let word = 0; word < 8; word++) {
      for (let x = 100 + word * 130; x < 160 + word * 130; x++) for (let y = top + 12; y < top + 28; y += 3) ink(x, y);
    }
  }
  return grey;
}

describe('levelling a turned page', () => {
  it.each([-3, -1.5, -0.4, 0, 1.5, 2.5])('finds the slope of rows printed at %s degrees', (angle) => {
    expect(degrees(skewOfImage(page(angle), WIDTH, HEIGHT))).toBeCloseTo(angle, 1);
  });

  it('turns a page back level and leaves a level or blank page as it is', () => {
    const turned = page(1.5);
    const level = rotateGrey(turned, WIDTH, HEIGHT, skewOfImage(turned, WIDTH, HEIGHT));
    expect(Math.abs(degrees(skewOfImage(level, WIDTH, HEIGHT)))).toBeLessThan(0.05);

    const straight = page(0);
    expect(deskewed(straight, WIDTH, HEIGHT)).toBe(straight);
    const blank = new Uint8Array(WIDTH * HEIGHT).fill(255);
    expect(skewOfImage(blank, WIDTH, HEIGHT)).toBe(0);
  });
});
