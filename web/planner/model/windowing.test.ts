import {describe, expect, it} from 'vitest';
import {cardLayoutAnimation, cardPreloadRequests, isWindowedColumn} from './windowing.ts';

// Cards of 120 px with 8 px between them, as a column lays them out.
const cards = Array.from({length: 60}, (_, i) => ({id: `r${i}`, reportType: i % 2 ? 'MW' : 'EICR'}));
const positions = cards.map((_, index) => ({index, start: index * 128, end: index * 128 + 120}));
const ids = (offset: number, height: number, from = positions) => cardPreloadRequests(from, cards, offset, height).map((r) => r.reportId);

describe('isWindowedColumn', () => {
  it.each([
    [39, false],
    [40, true],
  ])('%i cards: %s', (n, windowed) => expect(isWindowedColumn(n)).toBe(windowed));
});

describe('cardPreloadRequests', () => {
  it.each([
    // At the top: the cards in a 664 px view, then the one starting within 120 px below it.
    [0, 664, ['r0', 'r1', 'r2', 'r3', 'r4', 'r5', 'r6']],
    // Scrolled: the view first, then the card ending just above it and the one starting just below.
    [1280, 664, ['r10', 'r11', 'r12', 'r13', 'r14', 'r15', 'r9', 'r16']],
    // An unmeasured view (height 0) falls back to the default viewport.
    [0, 0, ['r0', 'r1', 'r2', 'r3', 'r4', 'r5', 'r6']],
  ])('scrolled %i px in a %i px view: %j', (offset, height, expected) => {
    expect(ids(offset, height)).toEqual(expected);
  });

  it('names each report with its own type, and skips positions past the column', () => {
    expect(cardPreloadRequests([positions[1]!, {index: 99, start: 200, end: 320}], cards, 0, 664)).toEqual([{reportType: 'MW', reportId: 'r1'}]);
  });
});

describe('cardLayoutAnimation', () => {
  it.each([
    [false, false, 'position'],
    [null, false, 'position'],
    [true, false, false],
    [false, true, false],
  ])('reduced motion %s, keyboard drag %s: %s', (reduced, keyboard, expected) => {
    expect(cardLayoutAnimation(reduced, keyboard)).toBe(expected);
  });

  it('waits for the board to be shown', () => {
    expect(cardLayoutAnimation(false, false, false)).toBe(false);
  });
});
