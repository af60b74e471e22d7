import 'fake-indexeddb/auto';
import '../ui/test-setup.ts';
import {act, render, screen, waitFor} from '@testing-library/react';
import {useSyncExternalStore} from 'react';
import {afterEach, describe, expect, it, vi} from 'vitest';
import {enqueueOfflineMutations} from '../offline/journal.ts';
import {protectedRecoveryReportIds} from '../offline/recoveryState.ts';
import {getOfflineOwner, setOfflineOwner} from '../offline/rules/offlineOwner.ts';
import {connectionStateOf, type SyncClient} from './syncClient.ts';

// The session is driven by the test; everything else is the real provider and a real Zero client.
type FakeSession = {
  apiToken: string | null;
  user: {id: string; name: string; companyId: string | null; role: string | null} | null;
  isLoading: boolean;
  sessionEnding: boolean;
};
let session: FakeSession = {apiToken: null, user: null, isLoading: true, sessionEnding: false};
const listeners = new Set<() => void>();
function setSession(next: Partial<FakeSession>) {
  session = {...session, ...next};
  for (const l of listeners) l();
}
vi.mock('../auth/AuthProvider.tsx', () => ({
  useAuth: () =>
    useSyncExternalStore(
      (l) => {
        listeners.add(l);
        return () => listeners.delete(l);
      },
      () => session,
    ),
}));

const {SyncProvider, useSyncClient} = await import('./SyncProvider.tsx');

const seen: SyncClient[] = [];
function Probe() {
  const client = useSyncClient();
  seen.push(client);
  return <p data-testid="probe">{client.userID ?? 'local'}</p>;
}

afterEach(() => {
  seen.length = 0;
  session = {apiToken: null, user: null, isLoading: true, sessionEnding: false};
  setOfflineOwner(null);
  localStorage.clear();
});

describe('SyncProvider', () => {
  it('renders nothing until the session has loaded, then a local-only client when signed out', async () => {
    render(
      <SyncProvider kvStore="mem" serverUrl="http://127.0.0.1:9">
        <Probe />
      </SyncProvider>,
    );
    expect(screen.queryByTestId('probe')).toBeNull();
    await act(async () => setSession({isLoading: false}));
    await waitFor(() => expect(screen.getByTestId('probe').textContent).toBe('local'));
    expect(seen.at(-1)!.context).toEqual({sub: '', name: '', companyId: null, role: null});
    expect(getOfflineOwner()).toBeNull();
  });

  it('closes the old client on a member change and never renders the new member with it', async () => {
    setSession({isLoading: false, apiToken: 'token-a', user: {id: 'user-a', name: 'Ann', companyId: 'co-1', role: 'admin'}});
    const view = render(
      <SyncProvider kvStore="mem" serverUrl="http://127.0.0.1:9">
        <Probe />
      </SyncProvider>,
    );
    await waitFor(() => expect(screen.getByTestId('probe').textContent).toBe('user-a'));
    const first = seen.at(-1)!;
    expect(first.userID).toBe('user-a');
    expect(first.context).toEqual({sub: 'user-a', name: 'Ann', companyId: 'co-1', role: 'admin'});
    expect(getOfflineOwner()).toEqual({userId: 'user-a', companyId: 'co-1'});

    const before = seen.length;
    await act(async () => setSession({apiToken: 'token-b', user: {id: 'user-b', name: 'Ben', companyId: 'co-1', role: 'employee'}}));
    await waitFor(() => expect(screen.getByTestId('probe').textContent).toBe('user-b'));
    expect(first.closed).toBe(true);
    const after = seen.slice(before);
    expect(after.length).toBeGreaterThan(0);
    expect(after.every((c) => c.userID === 'user-b' && c !== first)).toBe(true);
    expect(getOfflineOwner()).toEqual({userId: 'user-b', companyId: 'co-1'});

    // Signing out: the member's client goes, a local-only one takes its place.
    const second = seen.at(-1)!;
    await act(async () => setSession({apiToken: null, user: null}));
    await waitFor(() => expect(screen.getByTestId('probe').textContent).toBe('local'));
    expect(second.closed).toBe(true);
    expect(getOfflineOwner()).toBeNull();

    await act(async () => view.unmount());
    expect(seen.at(-1)!.closed).toBe(true);
  });

  it('keeps a member without a company out of any offline owner', async () => {
    setSession({isLoading: false, apiToken: 't', user: {id: 'user-c', name: 'Cat', companyId: null, role: null}});
    render(
      <SyncProvider kvStore="mem" serverUrl="http://127.0.0.1:9">
        <Probe />
      </SyncProvider>,
    );
    await waitFor(() => expect(screen.getByTestId('probe').textContent).toBe('user-c'));
    expect(getOfflineOwner()).toBeNull();
  });

  it('protects the reports with saved work while it loads the drafts, before any connection', async () => {
    await enqueueOfflineMutations([{table: 'eicr_reports', operation: 'update', data: {id: 'r5', premises: 'Flat 2'}, base: {id: 'r5'}}], {
      userId: 'user-d',
      companyId: 'co-1',
    });
    setSession({isLoading: false, apiToken: 't', user: {id: 'user-d', name: 'Dee', companyId: 'co-1', role: 'admin'}});
    render(
      <SyncProvider kvStore="mem" serverUrl="http://127.0.0.1:9">
        <Probe />
      </SyncProvider>,
    );
    await waitFor(() => expect(screen.getByTestId('probe').textContent).toBe('user-d'));
    expect(connectionStateOf(seen.at(-1)!.connection)).not.toBe('connected');
    expect(protectedRecoveryReportIds()).toContain('r5');
  });
});
