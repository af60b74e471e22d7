// When a sideways drag of the Builder's top progress card counts as a swipe.
// Mostly-vertical drags never do, so the stack never fights a page scroll; a
// short flick counts when it is fast, a slow drag when it goes far enough.

const SWIPE_DISTANCE_PX = 72;
const SWIPE_DISTANCE_SHARE = 0.2;
const FLICK_MIN_PX = 12;
const FLICK_SPEED_PX_PER_S = 500;

/** +1 brings the next card to the top (a drag to the left), -1 the previous one, 0 snaps back. */
export function cardSwipeStep(dx: number, dy: number, elapsedMs: number, cardWidth: number): -1 | 0 | 1 {
  const across = Math.abs(dx);
  if (across <= Math.abs(dy)) return 0;
  const far = across >= Math.min(SWIPE_DISTANCE_PX, SWIPE_DISTANCE_SHARE * cardWidth);
  const fast = across > FLICK_MIN_PX && elapsedMs > 0 && (across / elapsedMs) * 1000 > FLICK_SPEED_PX_PER_S;
  if (!far && !fast) return 0;
  return dx < 0 ? 1 : -1;
}
