import type {MutableRefObject} from 'react';
import type {ReportDocument, ReportSaveMetadata} from '../../offline/rules/savePlanner.ts';

// What a report's persistence hook is given and answers. The journal-backed hook and the
// training variant, which keeps its reports on the device only, both answer this shape.

export type SyncStatus = 'idle' | 'offline' | 'writing' | 'saved' | 'error';
export type SaveMetadata = ReportSaveMetadata & {saveObservationDraft?: boolean};
export type Updater<T> = T | ((current: T) => T);
export interface LockFields {
  lockReferenceNumber?: unknown;
  completedAt?: unknown;
}

export interface ReportPersistenceOptions<T extends ReportDocument> {
  id: string | null | undefined;
  initialData: T | null | undefined;
  saveFn?: (report: T) => unknown | Promise<unknown>;
  redirectPath?: (id: string) => string;
  journalWrites?: boolean;
  readOnly?: boolean;
}

export interface ReportPersistence<T extends ReportDocument> {
  formState: T | null;
  /** Answers the report the change gate made the form state, or null when it refused the change. */
  setFormState(value: Updater<T>): T | null;
  reconcileServerState(value: Updater<T>): T | null;
  applyAuthoritativeFields(patch: LockFields): void;
  reconcileAuthoritativeFields(fields: LockFields): void;
  triggerSave(report: T, metadata?: SaveMetadata): Promise<{locallySaved: boolean}>;
  flushSave(report: T, metadata?: SaveMetadata): Promise<boolean>;
  /** Starts a local save before a lock; the training variant answers once its save is confirmed. */
  prepareForLock(): void | Promise<void>;
  syncStatus: SyncStatus;
  isInitialized: boolean;
  setMutationLock(): void;
  persistenceStatus: {isDirty: boolean; isSyncing: boolean; isFlushing: boolean; isLocked: boolean; hasPendingWrites: boolean};
  dirtyPathsRef: MutableRefObject<Set<string>>;
}
