import {useEffect, useRef} from 'react';
import {useAuth} from '../auth/AuthProvider.tsx';
import {onAppResume} from '../auth/appResume.ts';
import {SYNC_NOW_EVENT} from '../auth/syncEvents.ts';
import {useNetworkState} from '../platform/networkState.ts';
import {createSyncAuthKeeper, KEEPER_POLL_MS, type SyncAuthKeeperController} from './syncAuthKeeper.ts';
import type {SyncClient} from './syncClient.ts';

/** Hands every new access token to the sync client and answers a refused token with a refresh. */
export function SyncAuthKeeper({syncClient}: {syncClient: SyncClient}) {
  const {apiToken, refreshToken, requireSignIn} = useAuth();
  const {browserOnline, backendReachable} = useNetworkState();
  const reachable = browserOnline && backendReachable;
  const auth = useRef({refreshToken, requireSignIn});
  auth.current = {refreshToken, requireSignIn};
  const keeper = useRef<SyncAuthKeeperController | null>(null);

  useEffect(() => {
    const controller = createSyncAuthKeeper({
      connection: syncClient.connection,
      refreshToken: (options) => auth.current.refreshToken(options),
      requireSignIn: () => auth.current.requireSignIn(),
    });
    keeper.current = controller;
    return () => {
      controller.stop();
      if (keeper.current === controller) keeper.current = null;
    };
  }, [syncClient]);

  useEffect(() => {
    keeper.current?.handOver(apiToken);
  }, [apiToken, syncClient]);

  useEffect(() => {
    const controller = keeper.current;
    if (!controller) return;
    if (!reachable) {
      controller.resetEpisode();
      return;
    }
    const step = () => void controller.step();
    const onSyncNow = () => void controller.step(true);
    const onVisibility = () => {
      if (document.visibilityState === 'visible') step();
    };
    step();
    const stopState = syncClient.connection.state.subscribe(step);
    const poll = setInterval(step, KEEPER_POLL_MS);
    window.addEventListener('focus', step);
    window.addEventListener('online', step);
    window.addEventListener(SYNC_NOW_EVENT, onSyncNow);
    document.addEventListener('visibilitychange', onVisibility);
    const stopResume = onAppResume(step);
    return () => {
      stopState();
      clearInterval(poll);
      window.removeEventListener('focus', step);
      window.removeEventListener('online', step);
      window.removeEventListener(SYNC_NOW_EVENT, onSyncNow);
      document.removeEventListener('visibilitychange', onVisibility);
      stopResume();
    };
  }, [reachable, syncClient]);

  return null;
}
