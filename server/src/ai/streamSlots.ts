/**
 * Counts the Builder streams each member has open, so one member cannot tie
 * up the provider. A slot is released exactly once, however the stream ends.
 */
export class StreamSlots {
  readonly #open = new Map<string, number>();
  readonly #limit: number;

  constructor(limit: number) {
    this.#limit = limit;
  }

  /** A release function, or null when the member already has `limit` streams open. */
  take(memberId: string): (() => void) | null {
    const open = this.#open.get(memberId) ?? 0;
    if (open >= this.#limit) return null;
    this.#open.set(memberId, open + 1);
    let released = false;
    return () => {
      if (released) return;
      released = true;
      const now = (this.#open.get(memberId) ?? 1) - 1;
      if (now <= 0) this.#open.delete(memberId);
      else this.#open.set(memberId, now);
    };
  }
}
