import {describe, expect, it, vi} from 'vitest';
import type {SessionRecovery} from './sessionRecoveryBinding.ts';

/** A draft store with unsaved work, whose change the test announces. */
function storeWithUnsavedWork() {
  const listeners = new Set<() => void>();
  const store: SessionRecovery = {
    guardSignOut: () => false,
    recovery: {
      hasUnsavedRecovery: () => true,
      subscribeRecovery: (listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    },
  };
  return {store, announce: () => listeners.forEach((l) => l()), listeners};
}

describe('the session hold on the draft store', () => {
  it('allows sign-out before the store loads, then asks the store, and hands on early listeners', async () => {
    vi.resetModules();
    const {lateSessionRecovery, bindSessionRecovery} = await import('./sessionRecoveryBinding.ts');
    const early = vi.fn();
    const gone = vi.fn();
    lateSessionRecovery.recovery.subscribeRecovery(early);
    lateSessionRecovery.recovery.subscribeRecovery(gone)();
    expect(lateSessionRecovery.guardSignOut()).toBe(true);
    expect(lateSessionRecovery.recovery.hasUnsavedRecovery()).toBe(false);

    const {store, announce, listeners} = storeWithUnsavedWork();
    bindSessionRecovery(store);
    expect(lateSessionRecovery.guardSignOut()).toBe(false);
    expect(lateSessionRecovery.recovery.hasUnsavedRecovery()).toBe(true);
    // Told once at binding to read the store, then on every change of it.
    expect(early).toHaveBeenCalledTimes(1);
    announce();
    expect(early).toHaveBeenCalledTimes(2);
    expect(gone).not.toHaveBeenCalled();

    const later = vi.fn();
    const stop = lateSessionRecovery.recovery.subscribeRecovery(later);
    announce();
    expect(later).toHaveBeenCalledTimes(1);
    stop();
    expect(listeners.size).toBe(1);
  });
});
