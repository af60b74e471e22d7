export const LIST_QUERY_OPTIONS = {ttl: '10m'} as const;
export const DETAIL_QUERY_OPTIONS = {ttl: '30s'} as const;
export function useSyncQuery(): [unknown[], {type: 'complete'}] {
  return [[], {type: 'complete'}];
}
