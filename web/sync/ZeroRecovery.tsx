import {useEffect, useRef} from 'react';
import {toast} from 'sonner';
import {useAuth} from '../auth/AuthProvider.tsx';
import {useAuthenticatedFetch} from '../auth/useAuthenticatedFetch.ts';
import {collectRecoveryReportIds, runAutomaticRecovery} from '../offline/automaticRecovery.ts';
import {BACKUPS_SETTLED_EVENT, sendBackupResolutions} from '../offline/backupResolution.ts';
import {recoveryWorkSignature, subscribeRecovery} from '../offline/drafts.ts';
import {getOfflineQueueCount, OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, replayOfflineQueue} from '../offline/journal.ts';
import {API_BASE_URL} from '../platform/config.ts';
import {checkNetworkHealth, getNetworkState, subscribeNetworkState} from '../platform/networkState.ts';
import {isStoragePaused, reportSyncDatabaseFailure} from '../platform/storageHealth.ts';
import {createReconnectController, type ReconnectOutcome} from './reconnect.ts';
import {connectionStateOf, shouldRequestReconnect, type SyncClient} from './syncClient.ts';
import {listenForUserSyncTriggers} from './userTriggers.ts';

export const SAVED_WORK_REPLAY_INTERVAL_MS = 30_000;
const REPLAY_RETRY_MS = 100;

/** One id, so that a newer outcome replaces an older toast. */
export const CONNECTION_RECOVERY_TOAST_ID = 'connection-recovery';

const OUTCOME_TOASTS: Record<ReconnectOutcome, {kind: 'success' | 'info' | 'warning'; title: string; description: string}> = {
  'already-connected': {kind: 'success', title: 'Connection is online', description: 'Any saved changes are being synced now.'},
  'reconnect-requested': {kind: 'info', title: 'Reconnecting…', description: 'Kelvanor is reconnecting in the background.'},
  'needs-auth': {
    kind: 'info',
    title: 'Reconnecting your session…',
    description: 'Kelvanor is checking your session. Saved changes will sync after the connection is restored.',
  },
  'network-unavailable': {
    kind: 'warning',
    title: 'Still offline',
    description: 'We could not reach Kelvanor yet. Your changes remain saved locally.',
  },
  ignored: {
    kind: 'info',
    title: 'Reconnect already in progress',
    description: 'Kelvanor will sync saved changes as soon as it reconnects.',
  },
};

/** The toast component itself, without the facade's haptics: a background outcome is no tap to confirm. */
export function showConnectionRecoveryToast(outcome: ReconnectOutcome): void {
  const {kind, title, description} = OUTCOME_TOASTS[outcome];
  toast[kind](title, {id: CONNECTION_RECOVERY_TOAST_ID, description});
}

type UserTrigger = 'kelvanor-sync-now' | 'zero-window-online' | 'zero-window-focus' | 'zero-visibility-visible';

/**
 * Keeps the sync connection up: asks for a reconnect with back-off whenever
 * it drops while the network and the API are reachable, and at once when the
 * user asks to sync now; whenever it is up, runs the automatic recovery of
 * every report with pending work and replays the write journal.
 */
export function ZeroRecovery({client}: {client: SyncClient}) {
  const {apiToken} = useAuth();
  const tokenRef = useRef(apiToken);
  tokenRef.current = apiToken;
  const authenticatedFetch = useAuthenticatedFetch();
  const fetchRef = useRef(authenticatedFetch);
  fetchRef.current = authenticatedFetch;

  useEffect(() => {
    const connection = client.connection;
    let stopped = false;
    // Recovery runs of this client stop when the client goes.
    const abort = new AbortController();
    const recoverReports = async (reportIds: readonly string[]): Promise<void> => {
      for (const reportId of reportIds) {
        if (abort.signal.aborted) return;
        await runAutomaticRecovery(client, reportId, {
          apiUrl: API_BASE_URL,
          fetch: (input, init) => fetchRef.current(input, init),
          signal: abort.signal,
        });
      }
    };

    // Server backups whose work the user has dealt with are reported as resolved;
    // one that could not be reported is tried again on the next pass.
    let resolving: Promise<unknown> | null = null;
    const reportResolvedBackups = (): Promise<unknown> =>
      (resolving ??= sendBackupResolutions({apiUrl: API_BASE_URL, fetch: (input, init) => fetchRef.current(input, init), signal: abort.signal})
        .catch((error: unknown) => console.warn('[Sync recovery] Resolved backups not reported yet:', error instanceof Error ? error.message : error))
        .finally(() => {
          resolving = null;
        }));

    // Saved work: one replay at a time; a trigger during a replay retries once shortly after.
    let replaying = false;
    let retryTimer: ReturnType<typeof setTimeout> | null = null;
    const replaySavedWork = async (): Promise<void> => {
      if (stopped || isStoragePaused()) return;
      if (replaying) {
        retryTimer ??= setTimeout(() => {
          retryTimer = null;
          void replaySavedWork();
        }, REPLAY_RETRY_MS);
        return;
      }
      const network = getNetworkState();
      if (!network.browserOnline || !network.backendReachable || connectionStateOf(connection) !== 'connected') return;
      replaying = true;
      try {
        const reportIds = await collectRecoveryReportIds();
        await recoverReports(reportIds);
        if (!stopped && (await getOfflineQueueCount()) > 0) {
          await replayOfflineQueue(client);
          // The replay may have marked batches as refused: those reports fail over to review now.
          if (!stopped) await recoverReports(reportIds);
        }
        if (!stopped) await reportResolvedBackups();
      } catch (error) {
        reportSyncDatabaseFailure(error);
        console.error('[OfflineQueue] Error replaying queue:', error);
      } finally {
        replaying = false;
      }
    };

    const controller = createReconnectController({
      connection,
      getToken: () => tokenRef.current,
      onConnected: () => void replaySavedWork(),
    });

    const onState = () => {
      if (stopped) return;
      const state = connectionStateOf(connection);
      if (state === 'connected') {
        controller.reset();
        void replaySavedWork();
      } else if (shouldRequestReconnect(state, getNetworkState())) void controller.requestReconnect(getNetworkState());
    };
    onState();
    const stopState = connection.state.subscribe(onState);
    const stopNetwork = subscribeNetworkState((network) => {
      if (!stopped && network.browserOnline && network.backendReachable) void controller.requestReconnect(network);
    });

    // One user-triggered check at a time; a trigger during a run joins it.
    let userRun: Promise<ReconnectOutcome> | null = null;
    const userTrigger = (trigger: UserTrigger) => {
      const forced = trigger === 'kelvanor-sync-now';
      const run =
        userRun ??
        (userRun = (async () => {
          const network = await checkNetworkHealth(trigger);
          return stopped ? 'ignored' : controller.requestReconnect(network, forced);
        })().finally(() => {
          userRun = null;
        }));
      if (forced) {
        void run.then((outcome) => {
          if (!stopped) showConnectionRecoveryToast(outcome);
        });
      }
    };
    const ZERO_TRIGGERS = {
      'sync-now': 'kelvanor-sync-now',
      online: 'zero-window-online',
      focus: 'zero-window-focus',
      visible: 'zero-visibility-visible',
    } as const;
    const stopUser = listenForUserSyncTriggers((trigger) => userTrigger(ZERO_TRIGGERS[trigger]));
    const onQueueUpdated = () => void replaySavedWork();
    const onBackupsSettled = () => {
      if (!stopped && connectionStateOf(connection) === 'connected') void reportResolvedBackups();
    };
    let signature = recoveryWorkSignature();
    const stopRecovery = subscribeRecovery(() => {
      const next = recoveryWorkSignature();
      if (next === signature) return;
      signature = next;
      void replaySavedWork();
    });
    const replayTimer = setInterval(() => void replaySavedWork(), SAVED_WORK_REPLAY_INTERVAL_MS);
    window.addEventListener(OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, onQueueUpdated);
    window.addEventListener(BACKUPS_SETTLED_EVENT, onBackupsSettled);
    return () => {
      stopped = true;
      abort.abort();
      stopState();
      stopNetwork();
      stopRecovery();
      clearInterval(replayTimer);
      if (retryTimer) clearTimeout(retryTimer);
      window.removeEventListener(OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, onQueueUpdated);
      window.removeEventListener(BACKUPS_SETTLED_EVENT, onBackupsSettled);
      stopUser();
    };
  }, [client]);

  return null;
}
