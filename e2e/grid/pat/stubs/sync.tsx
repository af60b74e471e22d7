// No sync server behind the harness: queries answer empty and complete.
export const LIST_QUERY_OPTIONS = {ttl: '10m'} as const;
export const DETAIL_QUERY_OPTIONS = {ttl: '30s'} as const;
export const useSyncQuery = () => [[], {type: 'complete'}];
export const useSyncClient = () => ({});
export const useOptionalSyncClient = () => null;
