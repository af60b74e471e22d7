import type {AuthProviderProps} from '../auth/AuthProvider.tsx';
import type {RecoveryStatus} from '../auth/SessionEndedDialog.tsx';

/** What the session asks of the draft store. */
export type SessionRecovery = Required<Pick<AuthProviderProps, 'guardSignOut' | 'recovery'>>;

let bound: SessionRecovery | null = null;
const early = new Map<() => void, (() => void) | null>();

/**
 * The session's hold on the draft store, which loads with the sync layer and
 * not with the sign-in form. Until the store is bound it has loaded nothing,
 * so nothing of this tab can be unsaved; a listener that subscribed before is
 * handed on to the store when it is bound.
 */
export const lateSessionRecovery: SessionRecovery = {
  guardSignOut: () => (bound ? bound.guardSignOut() : true),
  recovery: {
    hasUnsavedRecovery: () => (bound ? bound.recovery.hasUnsavedRecovery() : false),
    subscribeRecovery(listener) {
      if (bound) return bound.recovery.subscribeRecovery(listener);
      early.set(listener, null);
      return () => {
        early.get(listener)?.();
        early.delete(listener);
      };
    },
  } satisfies RecoveryStatus,
};

/** Binds the draft store once it has loaded; listeners are told once, to read its state. */
export function bindSessionRecovery(store: SessionRecovery): void {
  if (bound) return;
  bound = store;
  for (const listener of early.keys()) early.set(listener, store.recovery.subscribeRecovery(listener));
  for (const listener of [...early.keys()]) listener();
}
