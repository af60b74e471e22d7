import {useEffect, useRef} from 'react';
import {toast} from 'sonner';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {SYNC_NOW_EVENT} from '../../auth/syncEvents.ts';
import {checkNetworkHealth, getNetworkState, subscribeNetworkState} from '../networkState.ts';
import {createReconnectController, type ReconnectOutcome} from './reconnect.ts';
import {connectionStateOf, shouldRequestReconnect, type SyncClient} from './syncClient.ts';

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
 * user asks to sync now.
 */
export function ZeroRecovery({client}: {client: SyncClient}) {
  const {apiToken} = useAuth();
  const tokenRef = useRef(apiToken);
  tokenRef.current = apiToken;

  useEffect(() => {
    const connection = client.connection;
    const controller = createReconnectController({connection, getToken: () => tokenRef.current});
    let stopped = false;

    const onState = () => {
      if (stopped) return;
      const state = connectionStateOf(connection);
      if (state === 'connected') controller.reset();
      else if (shouldRequestReconnect(state, getNetworkState())) void controller.requestReconnect(getNetworkState());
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
    const onSyncNow = () => userTrigger('kelvanor-sync-now');
    const onOnline = () => userTrigger('zero-window-online');
    const onFocus = () => userTrigger('zero-window-focus');
    const onVisibility = () => {
      if (document.visibilityState === 'visible') userTrigger('zero-visibility-visible');
    };
    window.addEventListener(SYNC_NOW_EVENT, onSyncNow);
    window.addEventListener('online', onOnline);
    window.addEventListener('focus', onFocus);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      stopped = true;
      stopState();
      stopNetwork();
      window.removeEventListener(SYNC_NOW_EVENT, onSyncNow);
      window.removeEventListener('online', onOnline);
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [client]);

  return null;
}
