// Deadlines for local storage work that count only the time the page could
// run. A page whose main thread is busy for seconds (a large step rendering,
// the first sync of a big report) delivers neither timers nor IndexedDB
// events meanwhile; when it frees up, a plain 4 s timer and the finished
// transaction's event are both due, and the timer may win. A write that was
// about to complete would then be aborted or reported as failed, and storage
// paused, though the disk was fine. Here time is counted in short slices, and
// a gap longer than two slices (the page could not run) counts as one, so a
// stall cannot use up the deadline while a stuck disk still meets it.

const SLICE_MS = 250;
const MAX_COUNTED_GAP_MS = 2 * SLICE_MS;

/** Runs `onExpire` once `ms` of time the page could run has passed; returns a cancel function. */
export function setPageTimeout(onExpire: () => void, ms: number): () => void {
  let remaining = ms;
  let last = Date.now();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const tick = () => {
    const now = Date.now();
    // A clock set back counts as nothing; a long gap, as one busy slice.
    remaining -= Math.min(Math.max(now - last, 0), MAX_COUNTED_GAP_MS);
    last = now;
    if (remaining <= 0) {
      timer = undefined;
      onExpire();
    } else timer = setTimeout(tick, Math.min(SLICE_MS, remaining));
  };
  timer = setTimeout(tick, Math.min(SLICE_MS, ms));
  return () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };
}
