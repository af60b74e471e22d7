import 'fake-indexeddb/auto';
import {act} from 'react';
import {createRoot, type Root} from 'react-dom/client';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {resetNetworkState} from '../platform/networkState.ts';
import {deleteJournalDatabase} from '../offline/journalTestKit.ts';
import {AuthProvider, useAuth, type AuthContextValue} from './AuthProvider.tsx';
import {AUTH_TOKEN_KEY, readDurableToken, storeToken} from './tokenStore.ts';

vi.mock('sonner', () => ({toast: {info: () => undefined, error: () => undefined}}));

(globalThis as {IS_REACT_ACT_ENVIRONMENT?: boolean}).IS_REACT_ACT_ENVIRONMENT = true;

const API = 'http://api.test';

function b64(value: unknown): string {
  return btoa(JSON.stringify(value)).replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_');
}

function token(sub = 'u1'): string {
  const exp = Math.floor(Date.now() / 1000) + 3_600;
  return `${b64({alg: 'HS256'})}.${b64({sub, name: 'Ann Lee', role: 'admin', companyId: 'c1', exp})}.sig-${Math.random().toString(36).slice(2)}`;
}

/** Chromium writes localStorage to disk late; a browser killed before that comes back without it. */
function loseLocalStorage(): void {
  localStorage.clear();
}

let root: Root | null = null;
let auth: AuthContextValue;
const navigate = vi.fn();

let renders: {isLoading: boolean; user: string | null}[] = [];

function Probe() {
  auth = useAuth();
  renders.push({isLoading: auth.isLoading, user: auth.user?.id ?? null});
  return null;
}

async function mount(): Promise<void> {
  root = createRoot(document.createElement('div'));
  await act(async () => {
    root!.render(
      <AuthProvider navigate={navigate} apiBaseUrl={API}>
        <Probe />
      </AuthProvider>,
    );
  });
}

async function until(check: () => boolean): Promise<void> {
  for (let i = 0; i < 200 && !check(); i++) await act(() => new Promise((r) => setTimeout(r, 10)));
}

beforeEach(async () => {
  renders = [];
  window.history.replaceState(null, '', '/');
  localStorage.clear();
  navigate.mockReset();
  await deleteJournalDatabase();
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => new Response(JSON.stringify({status: 'ok'}), {status: 200})),
  );
  resetNetworkState({apiBaseUrl: API});
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  resetNetworkState();
  vi.unstubAllGlobals();
});

describe('the durable copy of the token', () => {
  // The copy is written behind the call; a read made after the writes sees all of them.
  it('follows every store and removal in order', async () => {
    const first = token();
    const second = token();
    storeToken(first);
    storeToken(second);
    expect(await readDurableToken()).toBe(second);
    storeToken(second);
    storeToken(null);
    expect(await readDurableToken()).toBeNull();
  });

  it.each([
    {history: 'signed in', members: ['u1'], expected: 'u1'},
    {history: 'signed in, then another member', members: ['u1', 'u2'], expected: 'u2'},
    {history: 'signed in, then signed out', members: ['u1', null], expected: null},
    {history: 'never signed in', members: [], expected: null},
  ] as const)('after a crash that lost localStorage ($history), a page load signs in $expected', async ({members, expected}) => {
    let last: string | null = null;
    for (const member of members) {
      last = member === null ? null : token(member);
      storeToken(last);
    }
    await readDurableToken();
    loseLocalStorage();

    await mount();
    await until(() => !auth.isLoading);

    expect(auth.isLoading).toBe(false);
    expect(auth.apiToken).toBe(last);
    expect(auth.user?.id ?? null).toBe(expected);
    // Restored for the other tabs too.
    expect(localStorage.getItem(AUTH_TOKEN_KEY)).toBe(last);
  });

  // The sign-in form is painted without waiting for the look; elsewhere the
  // first render waits, so that a restored session opens where it was.
  it.each([
    {path: '/login', stored: 'u1', first: {isLoading: false, user: null}, finally: 'u1'},
    {path: '/login', stored: null, first: {isLoading: false, user: null}, finally: null},
    {path: '/dashboard', stored: 'u1', first: {isLoading: true, user: null}, finally: 'u1'},
  ] as const)('at $path with the durable copy holding $stored, the first render is $first and the member in the end $finally', async (row) => {
    if (row.stored) storeToken(token(row.stored));
    await readDurableToken();
    loseLocalStorage();
    window.history.replaceState(null, '', row.path);

    await mount();
    await until(() => !auth.isLoading && (row.finally === null || auth.user !== null));
    // Time for a late copy to land, where none should.
    if (row.finally === null) await act(() => new Promise((r) => setTimeout(r, 100)));

    expect(renders[0]).toEqual(row.first);
    expect(auth.user?.id ?? null).toBe(row.finally);
    expect(auth.isLoading).toBe(false);
  });

  it('lets a token in localStorage win over an older durable copy', async () => {
    storeToken(token());
    await readDurableToken();
    const newer = token();
    localStorage.setItem(AUTH_TOKEN_KEY, newer);

    await mount();

    expect(auth.isLoading).toBe(false);
    expect(auth.apiToken).toBe(newer);
  });
});
