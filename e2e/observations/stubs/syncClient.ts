export function useSyncClient() {
  return {};
}

/** No sync client on this page: screens that can do without one take their offline path. */
export function useOptionalSyncClient() {
  return null;
}
