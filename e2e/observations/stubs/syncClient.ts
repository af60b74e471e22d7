export function useSyncClient() {
  return {};
}
