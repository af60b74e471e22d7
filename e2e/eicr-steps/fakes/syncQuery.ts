// Named queries answer at once: one company member and no saved checklists.
export const DETAIL_QUERY_OPTIONS = {};
export const LIST_QUERY_OPTIONS = {};
const members = [{id: 'u1', name: 'Ada Admin'}];
export function useSyncQuery(query: unknown): [unknown, {type: 'complete'}] {
  const name = JSON.stringify(query ?? '');
  return [name.includes('user') ? members : [], {type: 'complete'}];
}
