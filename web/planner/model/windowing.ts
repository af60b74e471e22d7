// Which cards of a planner column are drawn and preloaded. DOM-free.
import {selectWindowedItems} from '../../certificates/core/windowedItems.ts';

/** From this many cards on, a column draws only the cards in and near its view. */
export const WINDOWED_COLUMN_FROM = 40;
export const ESTIMATED_CARD_HEIGHT = 120;
/** The card list's greatest height: a long column scrolls within it. */
export const CARD_LIST_HEIGHT = 680;
/** The card list's box before it is measured (a column's width inside its border): a long column's first pass draws as many cards as its view holds. */
export const CARD_LIST_INITIAL_RECT = {width: 286, height: CARD_LIST_HEIGHT};
export const CARD_OVERSCAN = 6;

export const isWindowedColumn = (cardCount: number) => cardCount >= WINDOWED_COLUMN_FROM;

export interface PositionedCard {
  index: number;
  start: number;
  end: number;
}

/**
 * The reports to load ahead for a column: the cards in its view first, then those just
 * above and below it, so that the one the user opens next is already on the device.
 */
export function cardPreloadRequests(
  positions: readonly PositionedCard[],
  cards: readonly {id: string; reportType: string}[],
  scrollOffset: number,
  viewportHeight: number,
): {reportType: string; reportId: string}[] {
  return selectWindowedItems(positions, scrollOffset, viewportHeight || undefined)
    .map((p) => cards[p.index])
    .filter((card): card is {id: string; reportType: string} => card !== undefined)
    .map((card) => ({reportType: card.reportType, reportId: card.id}));
}

/**
 * Cards glide to their new places, except for users who asked for less motion and while a card is
 * carried from the keyboard. Nothing has a place to glide from before the board's first frame, so
 * the (measuring) animation is switched on only after it: opening a board stays as fast as a list.
 */
export const CARD_LAYOUT_TRANSITION = {duration: 0.18, ease: [0.22, 1, 0.36, 1] as [number, number, number, number]};

export function cardLayoutAnimation(reducedMotion: boolean | null, keyboardDrag: boolean, boardShown = true): 'position' | false {
  return reducedMotion || keyboardDrag || !boardShown ? false : 'position';
}
