import {SYNC_NOW_EVENT} from '../auth/syncEvents.ts';

/** The moments a user may expect saved work to go out: "sync now", back online, back to the window. */
export type UserSyncTrigger = 'sync-now' | 'online' | 'focus' | 'visible';

export function listenForUserSyncTriggers(handler: (trigger: UserSyncTrigger) => void): () => void {
  const onSyncNow = () => handler('sync-now');
  const onOnline = () => handler('online');
  const onFocus = () => handler('focus');
  const onVisibility = () => {
    if (document.visibilityState === 'visible') handler('visible');
  };
  window.addEventListener(SYNC_NOW_EVENT, onSyncNow);
  window.addEventListener('online', onOnline);
  window.addEventListener('focus', onFocus);
  document.addEventListener('visibilitychange', onVisibility);
  return () => {
    window.removeEventListener(SYNC_NOW_EVENT, onSyncNow);
    window.removeEventListener('online', onOnline);
    window.removeEventListener('focus', onFocus);
    document.removeEventListener('visibilitychange', onVisibility);
  };
}
