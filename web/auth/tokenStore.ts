// The one place where the access token is kept between page loads and shared
// between the tabs of the origin. Every read, write, removal and subscription
// goes through here, so that the store can move (for example to memory plus a
// BroadcastChannel) by changing this file alone. Nothing here logs a token.
//
// localStorage alone is not enough: Chromium writes it to disk behind the
// page, first after a few seconds and then at most about once a minute, so a
// browser killed outright (a crash, a pulled lead) can come back without the
// token it stored a minute earlier, and an electrician who is offline cannot
// sign in again. Every change is therefore copied to IndexedDB as well, which
// is on disk when its transaction completes, and a page load that finds no
// token in localStorage looks there.
import {keyvalTransaction, requestValue} from '../offline/keyval.ts';

export const AUTH_TOKEN_KEY = 'kelvanor-auth-token';
// Nothing waits for the copy, so a slow disk gets long before the write is given up.
const DURABLE_WRITE_TIMEOUT_MS = 60_000;
/** How long a page load waits for the durable copy before it goes on signed out. */
export const DURABLE_READ_WAIT_MS = 10_000;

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
  // Readwrite transactions on one store run in the order they were made, so
  // the durable copy follows the calls in order, removals included.
  keyvalTransaction(
    {
      mode: 'readwrite',
      timeoutMs: DURABLE_WRITE_TIMEOUT_MS,
      timeoutMessage: 'Session copy was not saved in time.',
      abortMessage: 'Session copy was not saved.',
    },
    async (store) => {
      if (token === null) await requestValue(store.delete(AUTH_TOKEN_KEY));
      else await requestValue(store.put(token, AUTH_TOKEN_KEY));
    },
  ).catch(() => undefined);
}

/**
 * The durable copy of the token, for a page load that finds none in
 * localStorage; null when there is none or IndexedDB cannot be read.
 */
export async function readDurableToken(): Promise<string | null> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  // Opening the database has no deadline of its own, so the whole read gets one.
  const giveUp = new Promise<null>((resolve) => {
    timer = setTimeout(() => resolve(null), DURABLE_READ_WAIT_MS);
  });
  const read = keyvalTransaction(
    {mode: 'readonly', timeoutMs: DURABLE_READ_WAIT_MS, timeoutMessage: 'Session copy was not read in time.', abortMessage: 'Session copy was not read.'},
    (store) => requestValue(store.get(AUTH_TOKEN_KEY)),
  ).then(
    (value) => (typeof value === 'string' && value !== '' ? value : null),
    () => null,
  );
  try {
    return await Promise.race([read, giveUp]);
  } finally {
    clearTimeout(timer);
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
    let area: Storage | null;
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
