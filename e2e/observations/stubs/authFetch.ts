export function useAuthenticatedFetch() {
  return fetch;
}
