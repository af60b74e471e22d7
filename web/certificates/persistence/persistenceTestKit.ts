import {useState} from 'react';
import type {PlainObject} from '../../base/merge.ts';

export interface PlainPersistenceState {
  /** Where saves are recorded, report and metadata. */
  saves?: Array<{report: PlainObject; metadata?: PlainObject}>;
  /** Whether writes wait in the journal. */
  pending?: boolean;
}

/**
 * `useReportPersistence` as a plain state holder, for tests of the form above
 * it. `state` is read at each render, so a test's own variables, declared
 * after the mock is hoisted, can be handed in.
 */
export function plainReportPersistence(state: () => PlainPersistenceState = () => ({})) {
  return function useReportPersistence(o: {initialData: PlainObject | null}) {
    const [formState, set] = useState(o.initialData);
    const [dirtyPathsRef] = useState(() => ({current: new Set<string>()}));
    const {saves, pending = false} = state();
    return {
      formState,
      setFormState: (next: PlainObject) => (set(next), next),
      reconcileServerState: (next: PlainObject) => set(next),
      triggerSave: async (report: PlainObject, metadata?: PlainObject) => (saves?.push({report, metadata}), {locallySaved: true}),
      dirtyPathsRef,
      persistenceStatus: {isDirty: false, isFlushing: false, isLocked: false, hasPendingWrites: pending, isSyncing: false},
      applyAuthoritativeFields: () => {},
      reconcileAuthoritativeFields: () => {},
      setMutationLock: () => {},
      prepareForLock: () => {},
      isInitialized: true,
      syncStatus: 'idle',
    };
  };
}
