// One edit between two texts as a single splice: what a keystroke changes in a
// draft's JSON text is a few characters somewhere inside it, so the text on
// disk can be brought up to date by writing those characters and where they
// go, instead of the whole text again.

export interface TextSplice {
  /** Where the changed span starts in the old text. */
  at: number;
  /** How many characters of the old text it replaces. */
  remove: number;
  /** What stands there in the new text. */
  insert: string;
  /** The length of the new text, checked when the splice is applied. */
  length: number;
}

// Comparing slices runs in native code; the loop below only walks the last
// differing block character by character.
const BLOCK = 4096;

function commonPrefix(a: string, b: string, limit: number): number {
  let n = 0;
  while (n + BLOCK <= limit && a.slice(n, n + BLOCK) === b.slice(n, n + BLOCK)) n += BLOCK;
  while (n < limit && a.charCodeAt(n) === b.charCodeAt(n)) n++;
  return n;
}

function commonSuffix(a: string, b: string, limit: number): number {
  let n = 0;
  while (n + BLOCK <= limit && a.slice(a.length - n - BLOCK, a.length - n) === b.slice(b.length - n - BLOCK, b.length - n)) n += BLOCK;
  while (n < limit && a.charCodeAt(a.length - 1 - n) === b.charCodeAt(b.length - 1 - n)) n++;
  return n;
}

/** The splice that turns `from` into `to`; null when they are the same text. */
export function spliceBetween(from: string, to: string): TextSplice | null {
  if (from === to) return null;
  const prefix = commonPrefix(from, to, Math.min(from.length, to.length));
  // The suffix may not reach into the prefix of either text.
  const suffix = commonSuffix(from, to, Math.min(from.length, to.length) - prefix);
  return {at: prefix, remove: from.length - prefix - suffix, insert: to.slice(prefix, to.length - suffix), length: to.length};
}

/** The text a splice makes of `text`; null when the splice does not fit it. */
export function applySplice(text: string, splice: TextSplice): string | null {
  if (splice.at < 0 || splice.remove < 0 || splice.at + splice.remove > text.length) return null;
  const next = text.slice(0, splice.at) + splice.insert + text.slice(splice.at + splice.remove);
  return next.length === splice.length ? next : null;
}

export function isTextSplice(value: unknown): value is TextSplice {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return Number.isInteger(v.at) && Number.isInteger(v.remove) && typeof v.insert === 'string' && Number.isInteger(v.length);
}
