import {createContext, useContext, useEffect, useRef, useState, type ReactNode} from 'react';
import {ZeroProvider} from '@rocicorp/zero/react';
import {useAuth} from '../auth/AuthProvider.tsx';
import {collectRecoveryReportIds} from '../offline/automaticRecovery.ts';
import {initializeRecoveryStorage} from '../offline/drafts.ts';
import {migrateLegacyReportSnapshots} from '../offline/localReports.ts';
import {setOfflineOwner} from '../offline/rules/offlineOwner.ts';
import {SYNC_SERVER_URL} from '../platform/config.ts';
import {setSyncConnectionState} from '../platform/networkState.ts';
import {LocalRecoveryMonitor} from './recovery/LocalRecoveryMonitor.tsx';
import {StorageHealthIndicator} from './recovery/StorageHealthIndicator.tsx';
import {StorageReadOnlyGuard} from './recovery/StorageReadOnlyGuard.tsx';
import {useCompanyPreload} from './preloading.ts';
import {SyncAuthKeeper} from './SyncAuthKeeper.tsx';
import {registerStorageRecoverySteps, reportStorageFailure} from '../platform/storageHealth.ts';
import {connectionStateOf, createSyncClient, restartForSyncEngine, type CreateSyncClientOptions, type SyncClient, type SyncMember} from './syncClient.ts';
import {ZeroRecovery} from './ZeroRecovery.tsx';

const SyncClientContext = createContext<SyncClient | null>(null);

/** The current sync client; only inside `SyncProvider`. */
export function useSyncClient(): SyncClient {
  const client = useContext(SyncClientContext);
  if (!client) throw new Error('useSyncClient must be used within a SyncProvider');
  return client;
}

/** The same, or null where no client exists (the recovery monitor renders before one does). */
export function useOptionalSyncClient(): SyncClient | null {
  return useContext(SyncClientContext);
}

export interface SyncProviderProps {
  children: ReactNode;
  /** The sync server's address; the build setting by default. */
  serverUrl?: string;
  /** Tests keep the replica in memory. */
  kvStore?: CreateSyncClientOptions['kvStore'];
}

const memberKey = (m: SyncMember | null) => JSON.stringify(m ? [m.id, m.name, m.companyId, m.role] : null);
const ownerKey = (m: SyncMember | null) => JSON.stringify(m ? [m.id, m.companyId] : null);

/**
 * Creates the one sync client for the signed-in member and renders the
 * application only once that client and the member's offline owner are in
 * place, so that no screen ever reads another member's replica.
 */
export function SyncProvider({children, serverUrl = SYNC_SERVER_URL, kvStore}: SyncProviderProps) {
  const {apiToken, user, isLoading, sessionEnding} = useAuth();
  const tokenRef = useRef(apiToken);
  tokenRef.current = apiToken;

  const member: SyncMember | null = user ? {id: user.id, name: user.name ?? '', companyId: user.companyId, role: user.role} : null;
  const key = memberKey(member);
  const owner = ownerKey(member);
  const [current, setCurrent] = useState<{key: string; client: SyncClient} | null>(null);
  const [draftsReadyFor, setDraftsReadyFor] = useState<string | null>(null);
  // Raised to build the client afresh: after its database was lost, a new
  // client opens a new one and syncs again, with no reload of the page.
  const [generation, setGeneration] = useState(0);
  const reopened = useRef<Array<() => void>>([]);
  const clientRef = useRef<SyncClient | null>(null);
  useEffect(() => {
    const waiting = reopened.current;
    registerStorageRecoverySteps({
      reopenSyncDatabase: async (lost) => {
        const open = clientRef.current;
        if (!lost && open && connectionStateOf(open.connection) !== 'error' && (await syncDatabaseExists(open))) return;
        await new Promise<void>((resolve) => {
          waiting.push(resolve);
          setGeneration((n) => n + 1);
        });
      },
    });
    return () => {
      registerStorageRecoverySteps({reopenSyncDatabase: undefined});
      for (const resolve of waiting.splice(0)) resolve();
    };
  }, []);

  // Drafts: the offline owner decides whose local work this tab reads and
  // writes; the application renders only once that owner's drafts are loaded.
  useEffect(() => {
    if (isLoading) return;
    let isCurrent = true;
    setDraftsReadyFor(null);
    const m = JSON.parse(owner) as [string, string | null] | null;
    setOfflineOwner(m && m[1] ? {userId: m[0], companyId: m[1]} : null);
    void (async () => {
      try {
        await initializeRecoveryStorage();
        if (m && m[1]) {
          await migrateLegacyReportSnapshots();
          // Reports with work under review are protected before anything
          // renders, so an offline start treats them as such too.
          await collectRecoveryReportIds();
        }
      } catch (error) {
        if (isCurrent) reportStorageFailure(error, 'draft', 'load saved drafts');
      }
      if (isCurrent) setDraftsReadyFor(owner);
    })();
    return () => {
      isCurrent = false;
    };
  }, [isLoading, owner]);

  // Client: one per member; the previous one is closed before the next exists.
  useEffect(() => {
    if (isLoading) return;
    const m = JSON.parse(key) as [string, string, string | null, string | null] | null;
    const forMember: SyncMember | null = m ? {id: m[0], name: m[1], companyId: m[2], role: m[3]} : null;
    setOfflineOwner(forMember?.companyId ? {userId: forMember.id, companyId: forMember.companyId} : null);
    let client: SyncClient;
    let isCurrent = true;
    try {
      client = createSyncClient({
        member: forMember,
        token: tokenRef.current,
        serverUrl,
        kvStore,
        onStorageFailure: (error) => {
          if (isCurrent) reportStorageFailure(error, 'zero', 'open local sync database');
        },
        onRestartNeeded: (reason) => {
          if (isCurrent && !restartForSyncEngine(reason)) {
            console.warn('[SyncProvider] Restart postponed: unsaved work must be recovered first', reason);
          }
        },
      });
    } catch (error) {
      reportStorageFailure(error, 'zero', 'start local sync database');
      setCurrent(null);
      for (const resolve of reopened.current.splice(0)) resolve();
      return;
    }
    const publish = () => {
      if (isCurrent) setSyncConnectionState(connectionStateOf(client.connection));
    };
    publish();
    const stopState = client.connection.state.subscribe(publish);
    setCurrent({key, client});
    clientRef.current = client;
    for (const resolve of reopened.current.splice(0)) resolve();
    return () => {
      isCurrent = false;
      if (clientRef.current === client) clientRef.current = null;
      stopState();
      setCurrent((c) => (c?.client === client ? null : c));
      void client.close().catch((error: unknown) => console.warn('[SyncProvider] Failed to close the sync client:', error));
    };
  }, [isLoading, key, kvStore, serverUrl, generation]);

  const client = current && current.key === key ? current.client : null;
  useCompanyPreload(client, {userId: user?.id ?? null, companyId: user?.companyId ?? null, enabled: !isLoading && !!user?.id});
  // A replica kept in memory has no database for the health check to watch.
  const monitored = client && kvStore !== 'mem' ? client : null;
  if (!client || isLoading || draftsReadyFor !== owner) {
    return (
      <>
        <LocalRecoveryMonitor zeroInstance={monitored} />
        <TopRightStorageIndicator />
      </>
    );
  }

  return (
    <SyncClientContext.Provider value={client}>
      <ZeroProvider zero={client}>
        {user && !sessionEnding && (
          <>
            <SyncAuthKeeper syncClient={client} />
            <ZeroRecovery client={client} />
          </>
        )}
        <LocalRecoveryMonitor zeroInstance={monitored} />
        {user ? (
          <StorageReadOnlyGuard>{children}</StorageReadOnlyGuard>
        ) : (
          <>
            <TopRightStorageIndicator />
            {children}
          </>
        )}
      </ZeroProvider>
    </SyncClientContext.Provider>
  );
}

/** Whether the client's own database is still there (deleting the origin's storage takes it without a word to the client). */
async function syncDatabaseExists(client: SyncClient): Promise<boolean> {
  const factory = (globalThis as {indexedDB?: IDBFactory}).indexedDB;
  if (!factory || typeof factory.databases !== 'function') return true;
  const names = (await factory.databases()).map((d) => d.name);
  return names.includes(client.idbName);
}

/** Signed out or still starting, the storage pill stands alone above the page. */
function TopRightStorageIndicator() {
  return (
    <div className="fixed top-3 right-3 z-[60]">
      <StorageHealthIndicator />
    </div>
  );
}
