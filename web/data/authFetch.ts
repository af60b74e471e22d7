/**
 * The transport of every REST call, and the authenticated fetch that signed-in
 * screens use: it adds the access token and, on a 401, refreshes the token once
 * and repeats the request.
 */

export const SESSION_EXPIRED_MESSAGE = 'Session expired';
export const SESSION_REFRESH_UNAVAILABLE_MESSAGE = 'Session refresh temporarily unavailable. Please retry.';

/** What fetch takes as its first argument. */
export type FetchInput = string | URL | Request;

export type TokenRefreshResult =
  | {status: 'refreshed'; token: string}
  | {status: 'ended'}
  | {status: 'retryable'; retryAfterMs?: number};

/**
 * Plain fetch in the desktop shell and the browser. (Only the mobile shell on
 * iOS, which this build never runs in, routes sign-in calls natively.)
 */
export function authFetch(input: FetchInput, init?: RequestInit): Promise<Response> {
  return fetch(input, init);
}

export interface AuthenticatedFetchSession {
  /** Base address of the REST API; only requests to its origin carry the token. */
  apiBaseUrl: string;
  apiToken: string | null;
  sessionEnding: boolean;
  refreshToken: (options?: {force?: boolean}) => Promise<TokenRefreshResult>;
}

function requestUrl(input: FetchInput): string {
  if (typeof input === 'string') return input;
  if (input instanceof URL) return input.href;
  return input.url;
}

function originOf(url: string): string | null {
  try {
    // Relative addresses resolve against the page; this module also loads where there is none.
    const page = (globalThis as {location?: {href: string}}).location;
    const base = page?.href;
    return new URL(url, base).origin;
  } catch {
    return null;
  }
}

/**
 * The token and the cookies go only to the API's own origin: a request to any
 * other host goes out as the caller wrote it, and its 401 is that host's
 * business, not a reason to refresh our session.
 */
export function createAuthenticatedFetch(session: AuthenticatedFetchSession) {
  const apiOrigin = originOf(session.apiBaseUrl);
  return async function authenticatedFetch(input: FetchInput, init?: RequestInit): Promise<Response> {
    if (session.sessionEnding) throw new Error(SESSION_EXPIRED_MESSAGE);
    const toApi = apiOrigin !== null && originOf(requestUrl(input)) === apiOrigin;
    if (!toApi) return authFetch(input, init);
    const headers = new Headers(init?.headers ?? (input instanceof Request ? input.headers : undefined));
    if (session.apiToken) headers.set('Authorization', `Bearer ${session.apiToken}`);
    // A Request's body can be read once; keep a copy for the repeat.
    const repeatInput = input instanceof Request ? input.clone() : input;
    const first = await authFetch(input, {...init, headers, credentials: 'include'});
    if (first.status !== 401) return first;
    const refreshed = await session.refreshToken();
    if (refreshed.status === 'refreshed') {
      const retryHeaders = new Headers(headers);
      retryHeaders.set('Authorization', `Bearer ${refreshed.token}`);
      return authFetch(repeatInput, {...init, headers: retryHeaders, credentials: 'include'});
    }
    if (refreshed.status === 'retryable') throw new Error(SESSION_REFRESH_UNAVAILABLE_MESSAGE);
    throw new Error(SESSION_EXPIRED_MESSAGE);
  };
}
