/** The retry rule of one token refresh and the lock that lets one tab at a time rotate the cookie. */

export const REFRESH_LOCK_PREFIX = 'kelvanor-session-refresh:';
export const REFRESH_LOCK_WAIT_MS = 15_000;
export const REFRESH_REQUEST_TIMEOUT_MS = 15_000;
const RACE_WAITS_MS = [250, 500];
const RACE_BACKOFF_MS = 2_000;
const MAX_TRIES = 3;

export type RefreshAttemptResult = {status: 'success'; token: string} | {status: 'ended'} | {status: 'retryable'; retryAfterMs?: number};

export interface RefreshAnswer {
  status: number;
  /** The parsed JSON body; undefined when there was none or it did not parse. */
  body: unknown;
}

function field(body: unknown, name: string): unknown {
  return typeof body === 'object' && body !== null ? (body as Record<string, unknown>)[name] : undefined;
}

export async function refreshWithRetries(sendRefresh: () => Promise<RefreshAnswer>, sleep: (ms: number) => Promise<void>): Promise<RefreshAttemptResult> {
  for (let attempt = 1; attempt <= MAX_TRIES; attempt++) {
    let answer: RefreshAnswer;
    try {
      answer = await sendRefresh();
    } catch {
      return {status: 'retryable'};
    }
    if (answer.status === 401 || answer.status === 403) return {status: 'ended'};
    if (answer.status >= 200 && answer.status < 300) {
      const token = field(answer.body, 'access_token');
      return typeof token === 'string' && token ? {status: 'success', token} : {status: 'retryable'};
    }
    const race = answer.status === 409 && field(answer.body, 'code') === 'refresh_rotation_race' && field(answer.body, 'retryable') === true;
    if (!race) return {status: 'retryable'};
    if (attempt === MAX_TRIES) return {status: 'retryable', retryAfterMs: RACE_BACKOFF_MS};
    await sleep(RACE_WAITS_MS[attempt - 1]!);
  }
  return {status: 'retryable'};
}

/** POST "/api/refresh" with the cookie only, aborted (body included) after 15 s. */
export async function sendRefreshRequest(apiBase: string, send: (input: string, init: RequestInit) => Promise<Response>): Promise<RefreshAnswer> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), REFRESH_REQUEST_TIMEOUT_MS);
  try {
    const response = await send(`${apiBase}/api/refresh`, {method: 'POST', credentials: 'include', signal: controller.signal});
    const text = await response.text();
    let body: unknown;
    try {
      body = text ? JSON.parse(text) : undefined;
    } catch (error) {
      // A success without a readable body is a failure of this try; refusals need no body.
      if (response.ok) throw error;
    }
    return {status: response.status, body};
  } finally {
    clearTimeout(timer);
  }
}

/**
 * Runs `fn` under the exclusive Web Lock of the API base, shared by every tab
 * and window of the origin. Only the wait is limited (15 s), not `fn`.
 */
export async function withSessionRefreshLock<T>(apiBase: string, fn: () => Promise<T>): Promise<T> {
  const locks = typeof navigator !== 'undefined' ? navigator.locks : undefined;
  if (!locks) return fn();
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), REFRESH_LOCK_WAIT_MS);
  try {
    return await locks.request(REFRESH_LOCK_PREFIX + apiBase, {mode: 'exclusive', signal: controller.signal}, async () => {
      clearTimeout(timer);
      return fn();
    });
  } finally {
    clearTimeout(timer);
  }
}
