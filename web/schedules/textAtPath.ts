/** The value at a dotted path of a record as the text a form input shows, '' when absent. */
export function textAtPath(record: unknown, path: string): string {
  let value: unknown = record;
  for (const key of path.split('.')) {
    if (value === null || typeof value !== 'object') return '';
    value = (value as Record<string, unknown>)[key];
  }
  return value === null || value === undefined ? '' : String(value);
}
