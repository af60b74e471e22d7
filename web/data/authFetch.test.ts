import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {
  SESSION_EXPIRED_MESSAGE,
  SESSION_REFRESH_UNAVAILABLE_MESSAGE,
  createAuthenticatedFetch,
  type TokenRefreshResult,
} from './authFetch.ts';

const API = 'http://api.test';
let fetchMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => vi.unstubAllGlobals());

function session(apiToken: string | null, refresh: TokenRefreshResult, sessionEnding = false) {
  const refreshToken = vi.fn(async () => refresh);
  return {refreshToken, fetch: createAuthenticatedFetch({apiBaseUrl: API, apiToken, sessionEnding, refreshToken})};
}

const sent = (call: number) => {
  const [, init] = fetchMock.mock.calls[call] as [unknown, RequestInit];
  return {auth: new Headers(init.headers).get('Authorization'), credentials: init.credentials, body: init.body};
};

describe('the authenticated fetch', () => {
  it('refreshes once on a 401 and repeats the request with the new token', async () => {
    fetchMock.mockResolvedValueOnce(new Response('', {status: 401})).mockResolvedValueOnce(new Response('ok', {status: 200}));
    const {fetch, refreshToken} = session('old', {status: 'refreshed', token: 'new'});
    const res = await fetch(`${API}/api/me`, {method: 'POST', body: '{"a":1}', headers: {'Content-Type': 'application/json'}});
    expect(res.status).toBe(200);
    expect(refreshToken).toHaveBeenCalledOnce();
    expect(sent(0)).toEqual({auth: 'Bearer old', credentials: 'include', body: '{"a":1}'});
    expect(sent(1)).toEqual({auth: 'Bearer new', credentials: 'include', body: '{"a":1}'});
    expect(new Headers((fetchMock.mock.calls[1] as [unknown, RequestInit])[1].headers).get('Content-Type')).toBe('application/json');
  });

  it('returns a second 401 to the caller without another refresh', async () => {
    fetchMock.mockResolvedValue(new Response('', {status: 401}));
    const {fetch, refreshToken} = session(null, {status: 'refreshed', token: 'new'});
    expect((await fetch(`${API}/api/me`)).status).toBe(401);
    expect(sent(0).auth).toBeNull();
    expect(sent(0).credentials).toBe('include');
    expect(refreshToken).toHaveBeenCalledOnce();
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it.each([
    [{status: 'retryable'} as const, SESSION_REFRESH_UNAVAILABLE_MESSAGE],
    [{status: 'ended'} as const, SESSION_EXPIRED_MESSAGE],
  ])('fails when the refresh answers %o', async (result, message) => {
    fetchMock.mockResolvedValue(new Response('', {status: 401}));
    await expect(session('t', result).fetch(`${API}/api/me`)).rejects.toThrow(message);
  });

  it('sends nothing while the session is ending', async () => {
    await expect(session('t', {status: 'ended'}, true).fetch(`${API}/api/me`)).rejects.toThrow(SESSION_EXPIRED_MESSAGE);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('passes other statuses back untouched', async () => {
    fetchMock.mockResolvedValue(new Response('', {status: 500}));
    const {fetch, refreshToken} = session('t', {status: 'ended'});
    expect((await fetch(`${API}/api/me`)).status).toBe(500);
    expect(refreshToken).not.toHaveBeenCalled();
  });

  it('never sends the token or cookies to another host', async () => {
    fetchMock.mockResolvedValue(new Response('', {status: 401}));
    const {fetch, refreshToken} = session('secret-token', {status: 'refreshed', token: 'new'});
    const res = await fetch('https://elsewhere.example/api/x', {headers: {'X-Kind': 'a'}});
    expect(res.status).toBe(401);
    expect(refreshToken).not.toHaveBeenCalled();
    const [, init] = fetchMock.mock.calls[0] as [unknown, RequestInit];
    expect(new Headers(init.headers).get('Authorization')).toBeNull();
    expect(init.credentials).toBeUndefined();
  });
});
