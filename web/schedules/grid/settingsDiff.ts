/**
 * The keys whose values changed between two settings objects, compared by
 * reference. Callers keep their settings memoised, so "same reference" is
 * what "unchanged" means here.
 */
export function changedSettingKeys<T extends object>(previous: T | null, next: T): (keyof T)[] {
  if (!previous) return Object.keys(next) as (keyof T)[];
  const keys = new Set([...Object.keys(previous), ...Object.keys(next)] as (keyof T)[]);
  return [...keys].filter((key) => !Object.is(previous[key], next[key]));
}

/** The indexes of rows whose objects differ by reference (and rows added or removed at the end). */
export function changedRowIndexes(previous: readonly unknown[], next: readonly unknown[]): number[] {
  const changed: number[] = [];
  const length = Math.max(previous.length, next.length);
  for (let i = 0; i < length; i++) if (previous[i] !== next[i]) changed.push(i);
  return changed;
}
