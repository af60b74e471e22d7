// The one place where the access token is kept between page loads and shared
// between the tabs of the origin. Every read, write, removal and subscription
// goes through here, so that the store can move (for example to memory plus a
// BroadcastChannel) by changing this file alone. Nothing here logs a token.

export const AUTH_TOKEN_KEY = 'kelvanor-auth-token';

export function readStoredToken(): string | null {
  try {
    return localStorage.getItem(AUTH_TOKEN_KEY);
  } catch {
    return null;
  }
}

/** Stores the token for this and the other tabs; null removes it. */
export function storeToken(token: string | null): void {
  try {
    if (token === null) localStorage.removeItem(AUTH_TOKEN_KEY);
    else localStorage.setItem(AUTH_TOKEN_KEY, token);
  } catch {
    // Blocked storage: the session lives in memory for this page.
  }
}

/** Removes the stored token only when it is still `token`: a newer one from another tab stays. */
export function removeStoredTokenIf(token: string | null): void {
  if (token !== null && readStoredToken() === token) storeToken(null);
}

/** What another tab did to the stored token. */
export type StoredTokenChange = {kind: 'removed'} | {kind: 'stored'; token: string};

/**
 * Calls `listener` for each change another tab makes to the stored token.
 * Only the current value counts: an event whose new value is no longer what
 * the store holds is stale (a later change is on its way) and is dropped.
 */
export function subscribeStoredToken(listener: (change: StoredTokenChange) => void): () => void {
  const onStorage = (event: StorageEvent) => {
    if (event.key !== AUTH_TOKEN_KEY) return;
    let area: Storage | null = null;
    try {
      area = localStorage;
    } catch {
      return;
    }
    if (event.storageArea !== area) return;
    if (event.newValue !== readStoredToken()) return;
    listener(event.newValue === null ? {kind: 'removed'} : {kind: 'stored', token: event.newValue});
  };
  window.addEventListener('storage', onStorage);
  return () => window.removeEventListener('storage', onStorage);
}
