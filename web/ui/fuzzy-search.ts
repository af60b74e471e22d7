const REMOVED = /[.,\-_'"]/g;

function compact(text: string): string {
  return text.toLowerCase().replace(REMOVED, '').replace(/\s+/g, '');
}

function words(text: string): string {
  return text.toLowerCase().replace(REMOVED, '').replace(/\s+/g, ' ').trim();
}

/**
 * Scores one query against one text in [0, 1]. The tiers never overlap:
 * exact 1, substring 0.9–0.99, punctuation-free substring 0.8–0.89, every
 * query word somewhere in the text 0.79, otherwise 0.
 */
export function fuzzyMatchScore(query: string, text: string): number {
  if (!query || !text) return 0;
  const q = query.toLowerCase().trim();
  const x = text.toLowerCase().trim();
  if (x === q) return 1;
  if (x.includes(q)) return 0.9 + (0.09 * q.length) / x.length;
  const cq = compact(query);
  const cx = compact(text);
  if (cx.includes(cq)) return 0.8 + (0.09 * cq.length) / cx.length;
  const queryWords = words(query).split(' ').filter(Boolean);
  if (queryWords.length > 0) {
    const haystack = words(text);
    const matched = queryWords.filter((word) => haystack.includes(word)).length;
    if (matched === queryWords.length) return 0.75 + (0.04 * matched) / queryWords.length;
  }
  return 0;
}

/**
 * Keeps the items whose best field scores at least `threshold`, best first;
 * equal scores keep their input order. A blank query returns the items as given.
 */
export function fuzzyFilter<T>(items: readonly T[], query: string, fieldsOf: (item: T) => readonly (string | null | undefined)[], threshold = 0.3): T[] {
  if (!query.trim()) return [...items];
  return items
    .map((item, index) => {
      const fields = fieldsOf(item);
      const score = fields.length === 0 ? -Infinity : Math.max(...fields.map((field) => fuzzyMatchScore(query, field ?? '')));
      return {item, index, score};
    })
    .filter((entry) => entry.score >= threshold)
    .sort((a, b) => b.score - a.score || a.index - b.index)
    .map((entry) => entry.item);
}
