import {useEffect} from 'react';
import {initializeRecoveryStorage, installRecoveryNavigationGuard} from '../../offline/drafts.ts';
import {monitorIndexedDBHealth, reportSyncDatabaseFailure} from '../../platform/storageHealth.ts';
import {connectionStateOf, type SyncClient} from '../syncClient.ts';

/**
 * Until the sync client has been connected once its local database may not
 * exist yet, and a missing database is what the health check reports as lost.
 */
function firstConnection(client: SyncClient): {ready: Promise<void>; stop: () => void} {
  let stop = () => {};
  const ready = new Promise<void>((resolve) => {
    if (connectionStateOf(client.connection) === 'connected') return resolve();
    const unsubscribe = client.connection.state.subscribe(() => {
      if (connectionStateOf(client.connection) !== 'connected') return;
      unsubscribe();
      resolve();
    });
    stop = unsubscribe;
  });
  return {ready, stop: () => stop()};
}

/**
 * Starts the draft store and the navigation guard with the application, and
 * passes errors nobody caught to storage health, which recognises a lost
 * IndexedDB connection among them. Renders nothing.
 */
export function LocalRecoveryMonitor({zeroInstance}: {zeroInstance: SyncClient | null}) {
  useEffect(() => {
    // A failure here reaches storage health through the draft store itself.
    initializeRecoveryStorage().catch(() => undefined);
    const removeGuard = installRecoveryNavigationGuard();
    const onError = (event: ErrorEvent) => void reportSyncDatabaseFailure(event.error ?? event.message);
    const onRejection = (event: PromiseRejectionEvent) => void reportSyncDatabaseFailure(event.reason);
    window.addEventListener('error', onError);
    window.addEventListener('unhandledrejection', onRejection);
    return () => {
      removeGuard();
      window.removeEventListener('error', onError);
      window.removeEventListener('unhandledrejection', onRejection);
    };
  }, []);

  useEffect(() => {
    if (!zeroInstance || zeroInstance.closed) return;
    const name = zeroInstance.idbName;
    if (!name) return;
    const connected = firstConnection(zeroInstance);
    const stopMonitor = monitorIndexedDBHealth(name, connected.ready);
    return () => {
      connected.stop();
      stopMonitor();
    };
  }, [zeroInstance]);

  return null;
}
