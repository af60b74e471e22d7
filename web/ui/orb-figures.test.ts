import {describe, expect, it} from 'vitest';
import {buildScene, FIGURE_OF_STATE, hash, inkColour, prepareScene, resolveFigure, scaleByCount, type OrbPixelSize, type OrbState} from './orb-figures.ts';

const STATES = Object.keys(FIGURE_OF_STATE) as OrbState[];
const SIZES: OrbPixelSize[] = [64, 32, 20];

describe('figure options', () => {
  it('resolves each (state, size) once and scales counts and radii by the tuning', () => {
    const globe = resolveFigure('searching', 64);
    expect(resolveFigure('searching', 64)).toBe(globe);
    expect(globe.speed).toBe(2.015);
    // sqrt(0.42) × (17, 44), rounded; radii × 1.15; extras merged last.
    expect(globe.options).toMatchObject({latRings: 11, lonDensity: 29, scanMul: 4.08, dimBase: 0.45});
    expect(globe.options.rBase).toBeCloseTo(0.69);
    expect(resolveFigure('working', 20).options).toMatchObject({orbitN: 3, ghostN: 10, particles: 3});
    expect(resolveFigure('breathing', 64).options.ghostN).toBe(0);
    expect(resolveFigure('shaping', 64).options.iconD).toBeCloseTo(0.702);
  });

  it('keeps counts at their floors', () => {
    expect(scaleByCount({lanes: 5, segs: 88, strandN: 52}, 0.0001)).toMatchObject({lanes: 2, segs: 2, strandN: 1});
    expect(scaleByCount({iconD: 1}, 0.001).iconD).toBe(0.02);
  });
});

describe('scenes', () => {
  it.each(STATES.flatMap((state) => SIZES.map((size) => ({state, size}))))('$state at $size px draws finite dots inside the canvas', ({state, size}) => {
    const {figure, options} = resolveFigure(state, size);
    for (const t of [0, 0.6, 7.3, 123.4]) {
      const scene = prepareScene(buildScene(figure, t, size, options), options.rMin ?? 0.3);
      expect(scene.dots.length).toBeGreaterThan(0);
      for (const dot of scene.dots) {
        expect(Number.isFinite(dot.x + dot.y + dot.z + dot.r + dot.white + dot.a)).toBe(true);
        expect(dot.x).toBeGreaterThanOrEqual(-size * 0.1);
        expect(dot.x).toBeLessThanOrEqual(size * 1.1);
        expect(dot.r).toBeGreaterThanOrEqual(options.rMin ?? 0.3);
      }
    }
  });

  it('spaces the morph figure with its dot count', () => {
    const {figure, options} = resolveFigure('shaping', 64);
    expect(buildScene(figure, 0, 64, options).dots).toHaveLength(Math.max(6, Math.round(34 * 0.702)));
  });

  it('drops nearly transparent parts, raises small radii and paints far dots first', () => {
    const scene = prepareScene(
      {
        dots: [
          {x: 0, y: 0, z: 0.5, r: 0.1, white: 0, a: 1},
          {x: 0, y: 0, z: -0.5, r: 2, white: 0, a: 1},
          {x: 0, y: 0, z: 0, r: 2, white: 0, a: 0.01},
        ],
        lines: [{x1: 0, y1: 0, x2: 1, y2: 1, white: 0, a: 0.019, w: 1}],
      },
      0.3,
    );
    expect(scene.dots.map((dot) => [dot.z, dot.r])).toEqual([
      [-0.5, 2],
      [0.5, 0.3],
    ]);
    expect(scene.lines).toEqual([]);
  });
});

describe('ink colour', () => {
  it.each([
    {m: 0.25, dark: false, colour: null, expected: 'rgba(64, 64, 64, 1)'},
    {m: 0.25, dark: true, colour: null, expected: 'rgba(191, 191, 191, 1)'},
    {m: 0.5, dark: false, colour: [200, 100, 0], expected: 'rgba(228, 178, 128, 1)'},
    {m: 0.5, dark: true, colour: [200, 100, 0], expected: 'rgba(100, 50, 0, 1)'},
    {m: 1.7, dark: false, colour: null, expected: 'rgba(255, 255, 255, 1)'},
    {m: -1, dark: true, colour: null, expected: 'rgba(255, 255, 255, 1)'},
  ] as const)('mixes $m toward the background (dark $dark, colour $colour)', ({m, dark, colour, expected}) => {
    expect(inkColour(m, 1, dark, colour ? [...colour] : null)).toBe(expected);
  });

  it('hashes as fract(sin(12.9898x + 78.233y) × 43758.5453)', () => {
    const value = Math.sin(12.9898 * 3 + 78.233 * 1.7) * 43758.5453;
    expect(hash(3, 1.7)).toBeCloseTo(value - Math.floor(value), 12);
  });
});
