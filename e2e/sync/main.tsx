import {StrictMode, useEffect} from 'react';
import {createRoot} from 'react-dom/client';
import {useQuery} from '@rocicorp/zero/react';
import {AuthProvider, useAuth} from '../../web/auth/AuthProvider.tsx';
import {LoginPage} from '../../web/auth/LoginPage.tsx';
import {usePathname} from '../../web/auth/usePathname.ts';
import {hasUnsavedRecovery, subscribeRecovery} from '../../web/offline/drafts.ts';
import {requestSyncNow} from '../../web/auth/syncEvents.ts';
import {useSyncHealth} from '../../web/platform/networkState.ts';
import {connectionLabel} from '../../web/sync/connectionLabel.ts';
import {SyncProviders} from '../../web/sync/SyncProviders.tsx';
import {useSyncClient} from '../../web/sync/SyncProvider.tsx';
import {namedQueries, type NamedQueryName} from '../../web/data/queries.ts';
import {mutators} from '../../web/data/mutators.ts';
import {runJournaledMutation} from '../../web/offline/journal.ts';
import {preloadCompany, startFullCertificateDownload, type DownloadProgress} from '../../web/sync/preloading.ts';
import type {SyncClient} from '../../web/sync/syncClient.ts';
import {Toaster} from '../../web/ui/toaster.tsx';
import '../../web/app/styles.css';

type TimedProgress = DownloadProgress & {at: number};

type Named = (args?: Record<string, string>) => Parameters<ReturnType<typeof useSyncClient>['run']>[0];

declare global {
  interface Window {
    harness?: {
      /** Each progress report carries the page time it arrived at. */
      download(companyId: string): Promise<{progress: TimedProgress[]; result: unknown; sameTwice: boolean}>;
      /** Page time at which every query of the signed-in member's company preload was complete, or null. */
      companyPreloadCompleteAt(): number | null;
      /** Records a new client row through the write journal, as every screen saves. */
      saveClient(id: string, name: string): Promise<string>;
      /** Row count of a named query, answered from the local replica only. */
      localCount(name: string, args?: Record<string, string>): Promise<number>;
      /** Milliseconds from asking the server for a named query to its complete answer. */
      completeMs(name: string, args?: Record<string, string>): Promise<number>;
      /** Every sync connection state the page has shown, in order. */
      states(): string[];
    };
  }
}

let companyPreloadCompleteAt: number | null = null;
const seenStates: string[] = [];

/**
 * Learns when the provider's company preload is complete by registering the
 * same queries once more: the engine shares them, so each completes when the
 * provider's own does.
 */
function useCompanyPreloadWatch(client: SyncClient, companyId: string | null) {
  useEffect(() => {
    if (!client.userID || !companyId) return;
    companyPreloadCompleteAt = null;
    const pending: Promise<unknown>[] = [];
    const watcher = {
      preload: (...args: Parameters<SyncClient['preload']>) => {
        const handle = client.preload(...args);
        pending.push(handle.complete);
        return handle;
      },
    } as unknown as SyncClient;
    const cleanup = preloadCompany(watcher, companyId);
    let live = true;
    Promise.all(pending).then(
      () => {
        if (live && companyPreloadCompleteAt === null) companyPreloadCompleteAt = performance.now();
      },
      () => undefined,
    );
    return () => {
      live = false;
      cleanup();
    };
  }, [client, companyId]);
}

// The sync layer as the app mounts it, with its state laid out for the test to read.
function Harness() {
  const {user, apiToken, sessionEnding, logout, refreshToken} = useAuth();
  const health = useSyncHealth();
  const client = useSyncClient();
  useCompanyPreloadWatch(client, user?.companyId ?? null);
  useEffect(() => {
    seenStates.push(health.syncConnectionState);
  }, [health.syncConnectionState]);
  window.harness = {
    states: () => [...seenStates],
    companyPreloadCompleteAt: () => companyPreloadCompleteAt,
    async download(companyId) {
      const progress: TimedProgress[] = [];
      const state = startFullCertificateDownload(client, companyId, {onProgress: (p) => progress.push({...p, at: performance.now()})});
      const sameTwice = startFullCertificateDownload(client, companyId) === state;
      return {progress, result: await state.complete, sameTwice};
    },
    saveClient(id, name) {
      const operations = [{table: 'client', operation: 'insert' as const, data: {id, ownerId: client.userID ?? '', name}}];
      return runJournaledMutation(client, mutators.data.batch({operations}));
    },
    async localCount(name, args) {
      const query = (namedQueries[name as NamedQueryName] as unknown as Named)(args);
      const rows = await client.run(query);
      return Array.isArray(rows) ? rows.length : rows ? 1 : 0;
    },
    async completeMs(name, args) {
      const query = (namedQueries[name as NamedQueryName] as unknown as Named)(args);
      const started = performance.now();
      const handle = client.preload(query);
      try {
        await handle.complete;
        return performance.now() - started;
      } finally {
        handle.cleanup();
      }
    },
  };
  const [users] = useQuery(namedQueries.user_7962f915());
  return (
    <main className="p-4 font-sans">
      <p>
        state <span data-testid="sync-state">{health.syncConnectionState}</span>, label <span data-testid="connection-label">{connectionLabel(health)}</span>
      </p>
      <p>
        user <span data-testid="session-user">{user?.name ?? ''}</span> token <span data-testid="has-token">{apiToken ? 'yes' : 'no'}</span> ending{' '}
        <span data-testid="session-ending">{sessionEnding ? 'yes' : 'no'}</span>
      </p>
      <p>
        client <span data-testid="client-user">{client.userID ?? ''}</span> rows{' '}
        <span data-testid="user-rows">
          {users
            .map((u) => u.email)
            .sort()
            .join(',')}
        </span>
      </p>
      <button type="button" onClick={requestSyncNow}>
        Sync now
      </button>
      <button type="button" onClick={() => void logout()}>
        Sign out
      </button>
      <button type="button" onClick={() => void refreshToken({force: true})}>
        Refresh session
      </button>
    </main>
  );
}

// The sign-in page where the app has it, so that a session end lands where it would in the app.
function Screens() {
  return usePathname() === '/login' ? <LoginPage /> : <Harness />;
}

const root = document.getElementById('root');
if (!root) throw new Error('Missing #root element');
createRoot(root).render(
  <StrictMode>
    <AuthProvider recovery={{hasUnsavedRecovery, subscribeRecovery}}>
      <SyncProviders>
        <Screens />
      </SyncProviders>
      <Toaster />
    </AuthProvider>
  </StrictMode>,
);
