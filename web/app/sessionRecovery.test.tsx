import 'fake-indexeddb/auto';
import '../ui/test-setup.ts';
import {act, render} from '@testing-library/react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {AUTH_TOKEN_KEY, AuthProvider, useAuth, type AuthContextValue} from '../auth/AuthProvider.tsx';
import {commitRecoveryDraft, hasUnsavedRecovery, retryUnsavedDrafts, SHOW_STORAGE_RECOVERY_EVENT} from '../offline/drafts.ts';
import {freshOfflineProfile, installWebLocks} from '../offline/journalTestKit.ts';
import {setOfflineOwner} from '../offline/rules/offlineOwner.ts';
import {resetStorageHealth} from '../platform/storageHealth.ts';
import {sessionRecovery} from './sessionRecovery.ts';

const toastError = vi.fn();
const toastInfo = vi.fn();
vi.mock('sonner', () => ({toast: {error: (...a: unknown[]) => toastError(...a), info: (...a: unknown[]) => toastInfo(...a)}}));

installWebLocks();
const owner = {userId: 'u1', companyId: 'c1'};
const report = {id: 'r1', serial_number: '26350-AB', observations: []};
const b64 = (value: unknown) => btoa(JSON.stringify(value)).replace(/=+$/, '');
const token = `${b64({alg: 'HS256'})}.${b64({sub: 'u1', name: 'Ann Lee', role: 'admin', companyId: 'c1', exp: Math.floor(Date.now() / 1000) + 3600})}.sig`;

let auth: AuthContextValue;
function Probe() {
  auth = useAuth();
  return null;
}

/** Input typed while IndexedDB refuses writes: it stays in memory, unsaved. */
async function typeWhileStorageFails() {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const full = vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(() => {
    throw Object.assign(new Error('The quota has been exceeded.'), {name: 'QuotaExceededError'});
  });
  await expect(commitRecoveryDraft({...report, siteAddress: 'Typed'}, {}, report)).rejects.toThrow('quota');
  full.mockRestore();
}

beforeEach(async () => {
  await freshOfflineProfile(owner);
  localStorage.setItem(AUTH_TOKEN_KEY, token);
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => new Response('{}', {status: 200, headers: {'Content-Type': 'application/json'}})),
  );
});
afterEach(() => {
  resetStorageHealth();
  setOfflineOwner(null);
  localStorage.clear();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  toastError.mockReset();
  toastInfo.mockReset();
});

describe('sign-out of the app session', () => {
  it('is refused while input is unsaved, opening the recovery panel, and goes ahead once the input is saved', async () => {
    const navigate = vi.fn();
    render(
      <AuthProvider navigate={navigate} {...sessionRecovery}>
        <Probe />
      </AuthProvider>,
    );
    await typeWhileStorageFails();
    expect(hasUnsavedRecovery()).toBe(true);
    const panelAsked = vi.fn();
    window.addEventListener(SHOW_STORAGE_RECOVERY_EVENT, panelAsked);

    await act(async () => auth.logout());
    expect(toastError).toHaveBeenCalledWith('Your latest changes have not been saved. Recover them before signing out.');
    expect(panelAsked).toHaveBeenCalledTimes(1);
    expect(auth.apiToken).toBe(token);
    expect(localStorage.getItem(AUTH_TOKEN_KEY)).toBe(token);
    expect(navigate).not.toHaveBeenCalled();

    await retryUnsavedDrafts();
    expect(hasUnsavedRecovery()).toBe(false);
    await act(async () => auth.logout());
    expect(auth.apiToken).toBeNull();
    expect(localStorage.getItem(AUTH_TOKEN_KEY)).toBeNull();
    expect(navigate).toHaveBeenCalledWith('/login');
    window.removeEventListener(SHOW_STORAGE_RECOVERY_EVENT, panelAsked);
  });
});
