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

function Probe() {
  auth = useAuth();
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
