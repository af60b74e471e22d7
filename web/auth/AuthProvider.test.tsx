import {act} from 'react';
import {createRoot, type Root} from 'react-dom/client';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {resetNetworkState} from '../platform/networkState.ts';
import {AUTH_TOKEN_KEY, AuthProvider, SESSION_END_GRACE_MS, useAuth, type AuthContextValue} from './AuthProvider.tsx';
import {KNOWN_USERS_KEY} from './knownUsers.ts';
import type {RecoveryStatus} from './SessionEndedDialog.tsx';

const toastInfo = vi.fn();
const toastError = vi.fn();
vi.mock('sonner', () => ({toast: {info: (m: string) => toastInfo(m), error: (m: string) => toastError(m)}}));

(globalThis as {IS_REACT_ACT_ENVIRONMENT?: boolean}).IS_REACT_ACT_ENVIRONMENT = true;

const API = 'http://api.test';

function b64(value: unknown): string {
  return btoa(JSON.stringify(value)).replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_');
}

function token(claims: {sub?: string; companyId?: string; expiresInMs?: number; name?: string} = {}): string {
  const exp = Math.floor((Date.now() + (claims.expiresInMs ?? 3_600_000)) / 1000);
  const payload = {sub: claims.sub ?? 'u1', name: claims.name ?? 'Ann Lee', role: 'admin', companyId: claims.companyId ?? 'c1', exp};
  return `${b64({alg: 'HS256'})}.${b64(payload)}.sig-${Math.random().toString(36).slice(2)}`;
}

type Handler = (url: string, init: RequestInit) => Response | Promise<Response>;
let refreshHandler: Handler;
let refreshCalls: number[];
let fetchMock: ReturnType<typeof vi.fn>;
const json = (status: number, body: unknown) => new Response(JSON.stringify(body), {status, headers: {'Content-Type': 'application/json'}});

let root: Root | null = null;
let auth: AuthContextValue;
const navigate = vi.fn();

function Probe() {
  auth = useAuth();
  return null;
}

async function mount(guardSignOut?: () => boolean, recovery?: RecoveryStatus) {
  const container = document.createElement('div');
  root = createRoot(container);
  await act(async () => {
    root!.render(
      <AuthProvider navigate={navigate} apiBaseUrl={API} guardSignOut={guardSignOut} recovery={recovery}>
        <Probe />
      </AuthProvider>,
    );
  });
}

async function flush(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  navigate.mockReset();
  toastInfo.mockReset();
  toastError.mockReset();
  refreshCalls = [];
  refreshHandler = () => json(200, {access_token: token()});
  const start = Date.now();
  fetchMock = vi.fn(async (input: string, init: RequestInit) => {
    const url = String(input);
    if (url.includes('/health')) return json(200, {status: 'ok'});
    if (url.endsWith('/api/refresh')) {
      refreshCalls.push(Date.now() - start);
      return refreshHandler(url, init);
    }
    if (url.endsWith('/api/logout')) return json(200, {});
    throw new Error(`unexpected ${url}`);
  });
  vi.stubGlobal('fetch', fetchMock);
  resetNetworkState({apiBaseUrl: API});
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  resetNetworkState();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('start-up and the expiry check', () => {
  it('shows an expired stored token as signed in and refreshes it at once', async () => {
    const old = token({expiresInMs: -60_000});
    localStorage.setItem(AUTH_TOKEN_KEY, old);
    const fresh = token();
    refreshHandler = () => json(200, {access_token: fresh});
    await mount();
    expect(auth.isLoading).toBe(false);
    expect(auth.user?.id).toBe('u1');
    await flush();
    expect(refreshCalls).toHaveLength(1);
    expect(auth.apiToken).toBe(fresh);
    expect(localStorage.getItem(AUTH_TOKEN_KEY)).toBe(fresh);
  });

  it('discards a stored token that cannot be decoded', async () => {
    localStorage.setItem(AUTH_TOKEN_KEY, 'garbage');
    await mount();
    expect(auth.user).toBeNull();
    expect(localStorage.getItem(AUTH_TOKEN_KEY)).toBeNull();
  });

  it('refreshes at ten minutes before expiry, not at eleven', async () => {
    localStorage.setItem(AUTH_TOKEN_KEY, token({expiresInMs: 11 * 60_000}));
    await mount();
    await flush();
    expect(refreshCalls).toHaveLength(0);
    await flush(30_000);
    expect(refreshCalls).toHaveLength(0);
    await flush(30_000);
    expect(refreshCalls).toHaveLength(1);
  });
});

describe('refreshToken', () => {
  async function signedIn(expiresInMs = 3_600_000) {
    localStorage.setItem(AUTH_TOKEN_KEY, token({expiresInMs}));
    await mount();
    await flush();
    return auth.apiToken!;
  }

  it('sends one request for simultaneous callers', async () => {
    await signedIn();
    let release!: () => void;
    refreshHandler = () => new Promise((r) => (release = () => r(json(200, {access_token: token()}))));
    const a = auth.refreshToken();
    const b = auth.refreshToken({force: true});
    expect(b).toBe(a);
    await flush();
    release();
    await flush();
    expect((await a).status).toBe('refreshed');
    expect(refreshCalls).toHaveLength(1);
  });

  it('changes nothing when a sign-out happens while it runs', async () => {
    await signedIn();
    let release!: () => void;
    refreshHandler = () => new Promise((r) => (release = () => r(json(200, {access_token: token()}))));
    const pending = auth.refreshToken();
    await flush();
    await act(async () => {
      await auth.logout();
    });
    release();
    await flush();
    expect(await pending).toEqual({status: 'retryable'});
    expect(auth.apiToken).toBeNull();
    expect(auth.user).toBeNull();
    expect(localStorage.getItem(AUTH_TOKEN_KEY)).toBeNull();
  });

  it('retries a rotation race after 250 and 500 ms, then backs off for 2 s', async () => {
    const original = await signedIn();
    refreshHandler = () => json(409, {detail: 'race', code: 'refresh_rotation_race', retryable: true});
    const start = refreshCalls.length;
    const result = auth.refreshToken();
    await flush(1_000);
    expect(await result).toEqual({status: 'retryable', retryAfterMs: 2_000});
    const times = refreshCalls.slice(start);
    expect(times).toHaveLength(3);
    expect(times[1]! - times[0]!).toBe(250);
    expect(times[2]! - times[1]!).toBe(500);
    expect(await auth.refreshToken()).toEqual({status: 'retryable'});
    await flush(2_000);
    refreshHandler = () => json(200, {access_token: token()});
    await act(async () => {
      expect((await auth.refreshToken()).status).toBe('refreshed');
    });
    expect(auth.apiToken).not.toBe(original);
  });

  it('backs off 30 s after a server error unless forced', async () => {
    await signedIn();
    refreshHandler = () => json(500, {detail: 'boom'});
    expect(await auth.refreshToken()).toEqual({status: 'retryable'});
    expect(refreshCalls).toHaveLength(1);
    expect(await auth.refreshToken()).toEqual({status: 'retryable'});
    expect(refreshCalls).toHaveLength(1);
    await auth.refreshToken({force: true});
    expect(refreshCalls).toHaveLength(2);
  });

  it.each([
    ['no access_token', () => json(200, {})],
    ['a token of another member', () => json(200, {access_token: token({sub: 'someone-else'})})],
  ])('keeps the old token for an answer with %s', async (_label, handler) => {
    const original = await signedIn();
    refreshHandler = handler;
    await act(async () => {
      expect(await auth.refreshToken()).toEqual({status: 'retryable'});
    });
    expect(auth.apiToken).toBe(original);
    expect(localStorage.getItem(AUTH_TOKEN_KEY)).toBe(original);
  });

  it('takes a newer token another tab stored, without a request', async () => {
    await signedIn();
    const fromOtherTab = token({expiresInMs: 3_000_000});
    localStorage.setItem(AUTH_TOKEN_KEY, fromOtherTab);
    let result;
    await act(async () => {
      result = await auth.refreshToken();
    });
    expect(result).toEqual({status: 'refreshed', token: fromOtherTab});
    expect(refreshCalls).toHaveLength(0);
    expect(auth.apiToken).toBe(fromOtherTab);
  });

  it('ends the session after a refused cookie, with a grace period', async () => {
    await signedIn();
    window.history.replaceState(null, '', '/reports/42');
    refreshHandler = () => json(401, {detail: 'expired'});
    await act(async () => {
      expect(await auth.refreshToken()).toEqual({status: 'ended'});
    });
    expect(auth.sessionEnding).toBe(true);
    expect(auth.apiToken).toBeNull();
    expect(auth.user?.id).toBe('u1');
    expect(localStorage.getItem(AUTH_TOKEN_KEY)).toBeNull();
    expect(await auth.refreshToken()).toEqual({status: 'ended'});
    await flush(SESSION_END_GRACE_MS);
    expect(auth.user).toBeNull();
    expect(navigate).toHaveBeenLastCalledWith('/login', {replace: true});
  });
});

describe('sign-in and sign-out', () => {
  function loginAnswer(body: unknown, status = 200) {
    fetchMock.mockImplementationOnce(async (input: string, init: RequestInit) => {
      expect(String(input)).toBe(`${API}/api/login`);
      expect(init.body).toBe('username=ann%40example.com&password=pw+1');
      expect(init.credentials).toBe('include');
      return json(status, body);
    });
  }

  it('returns an MFA step without signing in', async () => {
    await mount();
    loginAnswer({requiresMfa: true, challengeToken: 'ch'});
    let answer;
    await act(async () => {
      answer = await auth.login('  Ann@Example.com ', 'pw 1');
    });
    expect(answer).toEqual({requiresMfa: true, challengeToken: 'ch'});
    expect(auth.apiToken).toBeNull();
  });

  it('signs in, stores the token and remembers the account', async () => {
    await mount();
    const t = token();
    loginAnswer({access_token: t});
    await act(async () => {
      await auth.login('Ann@Example.com', 'pw 1');
    });
    expect(auth.apiToken).toBe(t);
    expect(localStorage.getItem(AUTH_TOKEN_KEY)).toBe(t);
    expect(JSON.parse(localStorage.getItem(KNOWN_USERS_KEY)!)).toEqual([
      expect.objectContaining({id: 'u1', email: 'ann@example.com', name: 'Ann Lee', companyId: 'c1'}),
    ]);
    expect(navigate).toHaveBeenLastCalledWith('/dashboard');
  });

  it('throws the server message for a refused sign-in', async () => {
    await mount();
    loginAnswer({detail: 'Email not verified. Check your inbox.'}, 403);
    await expect(auth.login('ann@example.com', 'pw 1')).rejects.toThrow('Email not verified. Check your inbox.');
  });

  it('returns to the kept page when the same member signs in after a session end', async () => {
    localStorage.setItem(AUTH_TOKEN_KEY, token());
    await mount();
    await flush();
    window.history.replaceState(null, '', '/reports/7?tab=2');
    await act(async () => auth.requireSignIn());
    await act(async () => auth.completeAuthWithToken(token(), 'ann@example.com'));
    expect(navigate).toHaveBeenLastCalledWith('/reports/7?tab=2', {replace: true});
    await act(async () => auth.requireSignIn());
    await act(async () => auth.completeAuthWithToken(token({sub: 'u2'}), 'bo@example.com'));
    expect(navigate).toHaveBeenLastCalledWith('/dashboard');
  });

  it('refuses to sign out while recovery work is unsaved', async () => {
    localStorage.setItem(AUTH_TOKEN_KEY, token());
    await mount(() => false);
    await act(async () => auth.logout());
    expect(toastError).toHaveBeenCalledWith('Your latest changes have not been saved. Recover them before signing out.');
    expect(auth.apiToken).not.toBeNull();
  });

  it('signs out locally and tells the server with the token', async () => {
    const t = token();
    localStorage.setItem(AUTH_TOKEN_KEY, t);
    await mount();
    await act(async () => auth.logout());
    expect(auth.user).toBeNull();
    expect(toastInfo).toHaveBeenCalledWith('You have been logged out.');
    const call = fetchMock.mock.calls.find(([url]) => String(url).endsWith('/api/logout')) as [string, RequestInit];
    expect(new Headers(call[1].headers).get('Authorization')).toBe(`Bearer ${t}`);
    expect(call[1].credentials).toBe('include');
  });

  it('opens a known account offline without a token', async () => {
    await mount();
    await act(async () =>
      auth.offlineLogin({
        id: 'u9',
        name: 'Cy Dee',
        email: 'cy@x.test',
        role: null,
        companyId: 'c1',
        position: null,
        mfaEnabled: false,
        companyRequiresMfa: false,
      }),
    );
    expect(auth.apiToken).toBeNull();
    expect(auth.user).toMatchObject({id: 'u9', name: 'Cy Dee'});
    expect(toastInfo).toHaveBeenCalledWith('Offline mode activated for Cy Dee.');
    expect(navigate).toHaveBeenLastCalledWith('/dashboard');
  });
});

describe('session end and other tabs', () => {
  const dialogText = () => document.querySelector('[data-testid="session-ended-dialog"]')?.textContent ?? null;

  async function signedIn(t = token(), recovery?: RecoveryStatus) {
    localStorage.setItem(AUTH_TOKEN_KEY, t);
    await mount(undefined, recovery);
    await flush();
    return t;
  }

  /** What another tab's change of the stored token looks like here. */
  async function otherTab(newValue: string | null, {stale = false} = {}) {
    if (!stale) {
      if (newValue === null) localStorage.removeItem(AUTH_TOKEN_KEY);
      else localStorage.setItem(AUTH_TOKEN_KEY, newValue);
    }
    await act(async () => {
      window.dispatchEvent(new StorageEvent('storage', {key: AUTH_TOKEN_KEY, newValue, storageArea: localStorage}));
    });
  }

  function unsavedWork(initial: boolean) {
    let unsaved = initial;
    const listeners = new Set<() => void>();
    return {
      recovery: {
        hasUnsavedRecovery: () => unsaved,
        subscribeRecovery: (l: () => void) => {
          listeners.add(l);
          return () => listeners.delete(l);
        },
      } satisfies RecoveryStatus,
      set(next: boolean) {
        unsaved = next;
        for (const l of listeners) l();
      },
    };
  }

  it('keeps the screen for 20 s after a refused refresh, then signs out and brings the member back to the same page', async () => {
    await signedIn();
    window.history.replaceState(null, '', '/reports/42?board=2#circuit-3');
    refreshHandler = () => json(401, {detail: 'expired'});
    await act(async () => {
      await auth.refreshToken({force: true});
    });
    expect(dialogText()).toBe('Your session has endedYou’ll be signed out in 20 seconds. Your saved drafts will be here when you sign back in.Sign in now');
    await flush(SESSION_END_GRACE_MS - 1);
    expect(navigate).not.toHaveBeenCalled();
    await flush(1);
    expect(navigate).toHaveBeenLastCalledWith('/login', {replace: true});
    expect(dialogText()).toBeNull();
    await act(async () => auth.completeAuthWithToken(token(), 'ann@example.com'));
    expect(navigate).toHaveBeenLastCalledWith('/reports/42?board=2#circuit-3', {replace: true});
  });

  it.each([
    ['/login', '/dashboard'],
    // A path that a browser would read as another host must not come back as one.
    [`${location.origin}//evil.example/x`, '/dashboard'],
    ['/clients?q=a', '/clients?q=a'],
  ])('a session end on %s returns to %s', async (path, expected) => {
    await signedIn();
    window.history.replaceState(null, '', path);
    await act(async () => auth.requireSignIn());
    await act(async () => document.querySelector<HTMLButtonElement>('[data-testid="session-ended-dialog"] button')!.click());
    expect(navigate).toHaveBeenLastCalledWith('/login', {replace: true});
    await act(async () => auth.completeAuthWithToken(token(), 'ann@example.com'));
    expect(navigate).toHaveBeenLastCalledWith(expected, {replace: true});
  });

  it('asks to sign in again to sync, and ends at the first focus after a stalled deadline', async () => {
    const t = await signedIn();
    await act(async () => auth.requireSignIn());
    expect(dialogText()).toMatch(/^Sign in again to sync/);
    expect(localStorage.getItem(AUTH_TOKEN_KEY)).toBeNull();
    expect(auth.user?.id).toBe('u1');
    // The tab slept: the clock passed the deadline without the timer firing.
    vi.setSystemTime(Date.now() + SESSION_END_GRACE_MS + 5_000);
    await act(async () => {
      window.dispatchEvent(new Event('focus'));
    });
    expect(auth.user).toBeNull();
    expect(navigate).toHaveBeenLastCalledWith('/login', {replace: true});
    expect(t).not.toBe(localStorage.getItem(AUTH_TOKEN_KEY));
  });

  it('says to keep the tab open while unsaved work exists, read live', async () => {
    const work = unsavedWork(false);
    await signedIn(token(), work.recovery);
    await act(async () => auth.requireSignIn());
    expect(dialogText()).toContain('Your saved drafts will be here when you sign back in.');
    await act(async () => work.set(true));
    expect(dialogText()).toContain(
      'You’ll be signed out in 20 seconds. Keep this tab open. Sign back in with the same account to recover your latest changes.',
    );
  });

  it('closes the dialog without navigating when the same member signs in in another tab during the grace', async () => {
    await signedIn();
    await act(async () => auth.requireSignIn());
    const again = token({expiresInMs: 3_000_000});
    await otherTab(again);
    expect(dialogText()).toBeNull();
    expect(auth.sessionEnding).toBe(false);
    expect(auth.apiToken).toBe(again);
    await flush(SESSION_END_GRACE_MS + 1_000);
    expect(navigate).not.toHaveBeenCalled();
  });

  it('signs out at once when another tab signs out and nothing is unsaved; with unsaved work it gives the grace', async () => {
    await signedIn();
    await otherTab(null);
    expect(auth.user).toBeNull();
    expect(navigate).toHaveBeenLastCalledWith('/login', {replace: true});
    await act(async () => root?.unmount());
    navigate.mockReset();

    await signedIn(token(), unsavedWork(true).recovery);
    await otherTab(null);
    expect(auth.user?.id).toBe('u1');
    expect(dialogText()).toContain('Keep this tab open.');
    expect(navigate).not.toHaveBeenCalled();
    await flush(SESSION_END_GRACE_MS);
    expect(navigate).toHaveBeenLastCalledWith('/login', {replace: true});
  });

  it("takes a refreshed token of the same member, refuses another member's and drops stale events", async () => {
    const mine = await signedIn();
    const refreshed = token({expiresInMs: 3_000_000});
    await otherTab(refreshed);
    expect(auth.apiToken).toBe(refreshed);

    await otherTab(token({sub: 'u2', name: 'Bo'}));
    expect(auth.apiToken).toBe(refreshed);
    expect(auth.user?.id).toBe('u1');

    // A removal that another change has already overtaken is stale.
    localStorage.setItem(AUTH_TOKEN_KEY, refreshed);
    await otherTab(null, {stale: true});
    expect(auth.user?.id).toBe('u1');
    expect(mine).not.toBe(refreshed);
  });
});

it('useAuth outside the provider throws', () => {
  const container = document.createElement('div');
  const r = createRoot(container);
  vi.spyOn(console, 'error').mockImplementation(() => {});
  expect(() =>
    act(() => {
      r.render(<Probe />);
    }),
  ).toThrow('useAuth must be used within an AuthProvider');
});
