import {reportStorageFailure} from '../platform/storageHealth.ts';
import {isTrainingReportId} from '../data/trainingIds.ts';
import {
  acknowledgeRecoveryDraft,
  commitRecoveryDraft,
  draftPayloadText,
  ownedRecoveryDrafts,
  readRecoveryDraft,
  recoveryBranches,
  removeRecoveryDrafts,
  updateRecoveryBaseline,
  type RecoveryDraft,
} from './drafts.ts';
import {registerJournalDraftAccess} from './journal.ts';
import {isPlainObject} from '../base/merge.ts';
import {getOfflineOwner, isSameOwner, type OfflineOwner} from './rules/offlineOwner.ts';
import type {ReportDocument, ReportSaveMetadata} from './rules/savePlanner.ts';

// The report-level face of local storage: save a report locally, read its
// local copy and baseline, tell whether it has unsynced changes, acknowledge a
// save, and list or clear every local trace of it. Drafts hold new work;
// copies written by earlier versions under per-report localStorage keys are
// still read, migrated into drafts and cleared.

export const OFFLINE_REPORT_INDEX_UPDATED_EVENT = 'offline-report-index-updated';
export const OFFLINE_QUEUE_UPDATED_EVENT = 'offline-queue-updated';
export const OFFLINE_REPORT_INDEX_KEY = 'kelvanor-offline-report-ids';
export const LEGACY_QUEUE_KEY = 'kelvanor-offline-queue';
export const TRAINING_DRAFT_PREFIX = 'kelvanor-training-draft:';

export const legacyKeys = (reportId: string) => ({
  snapshot: `eicr-snapshot:${reportId}`,
  pending: `eicr-pending:${reportId}`,
  metadata: `eicr-pending-metadata:${reportId}`,
  owner: `eicr-owner:${reportId}`,
  baseline: `eicr-baseline:${reportId}`,
});

interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
  readonly length: number;
  key(index: number): string | null;
}

const g = globalThis as {localStorage?: StorageLike; sessionStorage?: StorageLike; window?: unknown; dispatchEvent?: (e: Event) => boolean};

function dispatch(name: string, delayed = false): void {
  if (g.window === undefined || typeof g.dispatchEvent !== 'function') return;
  const fire = () => g.dispatchEvent!(new Event(name));
  if (delayed) setTimeout(fire, 0);
  else fire();
}

function readJson(key: string): unknown {
  try {
    const raw = g.localStorage?.getItem(key);
    return raw === null || raw === undefined ? undefined : JSON.parse(raw);
  } catch {
    return undefined;
  }
}

function removeKey(key: string): void {
  try {
    g.localStorage?.removeItem(key);
  } catch {
    // nothing to keep: the key is being cleared
  }
}

function ownerDrafts(reportId: string): RecoveryDraft[] {
  return ownedRecoveryDrafts().filter((d) => d.reportId === reportId);
}

function legacyOwner(reportId: string): OfflineOwner | null {
  const value = readJson(legacyKeys(reportId).owner);
  return isPlainObject(value) && typeof value.userId === 'string' && typeof value.companyId === 'string'
    ? {userId: value.userId, companyId: value.companyId}
    : null;
}

/** The legacy copy belongs to the current owner. */
function ownsLegacyCopy(reportId: string): boolean {
  const owner = getOfflineOwner();
  return !!owner && isSameOwner(legacyOwner(reportId), owner);
}

const asDocument = (value: unknown, reportId: string): ReportDocument | null =>
  isPlainObject(value) && value.id === reportId ? (value as ReportDocument) : null;

// --- baseline ------------------------------------------------------------------------------

export async function readReportBaseline(reportId: string): Promise<ReportDocument | null> {
  const draft = readRecoveryDraft(reportId);
  if (draft) return draft.baseline;
  if (!ownsLegacyCopy(reportId)) return null;
  return asDocument(readJson(legacyKeys(reportId).baseline), reportId);
}

export async function saveReportBaseline(report: ReportDocument): Promise<void> {
  const reportId = String(report.id);
  const draft = readRecoveryDraft(reportId);
  if (draft) {
    try {
      await updateRecoveryBaseline(report, draft);
    } catch (error) {
      reportStorageFailure(error, 'draft', 'save recovery baseline');
      throw error;
    }
    return;
  }
  g.localStorage?.setItem(legacyKeys(reportId).baseline, JSON.stringify(report));
}

// --- saving and reading ---------------------------------------------------------------------------

export async function saveReportLocally(
  report: ReportDocument,
  metadata: ReportSaveMetadata = {},
  baseline?: ReportDocument | null,
  preEditCopy?: ReportDocument | null,
): Promise<RecoveryDraft> {
  const base = baseline === undefined ? await readReportBaseline(String(report.id)) : baseline;
  return commitRecoveryDraft(report, metadata, base, false, undefined, preEditCopy);
}

export function readLocalReport(reportId: string): ReportDocument | null {
  try {
    if (ownerDrafts(reportId).length > 0) return readRecoveryDraft(reportId)?.payload ?? null;
    if (!ownsLegacyCopy(reportId)) return null;
    return asDocument(readJson(legacyKeys(reportId).snapshot), reportId);
  } catch {
    return null;
  }
}

function legacyIndex(): string[] {
  const value = readJson(OFFLINE_REPORT_INDEX_KEY);
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
}

export function hasPendingLocalChanges(reportId: string): boolean {
  if (ownerDrafts(reportId).length > 0) return recoveryBranches(reportId).length > 0 || ownerDrafts(reportId).some((d) => d.pending);
  return ownsLegacyCopy(reportId) && g.localStorage?.getItem(legacyKeys(reportId).pending) === '1';
}

export function readPendingLocalReport(reportId: string): ReportDocument | null {
  const unsynced = hasPendingLocalChanges(reportId) || (ownsLegacyCopy(reportId) && legacyIndex().includes(reportId));
  return unsynced ? readLocalReport(reportId) : null;
}

export function isLocalCopyCurrent(report: ReportDocument): boolean {
  const reportId = String(report.id);
  const text = JSON.stringify(report);
  if (ownerDrafts(reportId).length > 0) {
    const draft = readRecoveryDraft(reportId);
    return !!draft && draftPayloadText(draft) === text;
  }
  return ownsLegacyCopy(reportId) && g.localStorage?.getItem(legacyKeys(reportId).snapshot) === text;
}

export function getPendingReportIds(): string[] {
  const ids = new Set(
    ownedRecoveryDrafts()
      .filter((d) => d.pending && !d.reviewRequired)
      .map((d) => d.reportId),
  );
  try {
    for (const id of legacyIndex()) {
      if (!ownsLegacyCopy(id) || isTrainingReportId(id)) continue;
      if (ownerDrafts(id).length === 0 || recoveryBranches(id).length > 0) ids.add(id);
    }
  } catch {
    // the drafts alone answer while the index cannot be read
  }
  return [...ids];
}

export function getLocalReportMarkers(reportId: string): {hasPendingMarker: boolean; isIndexed: boolean; hasSnapshot: boolean} {
  try {
    return {
      hasPendingMarker: hasPendingLocalChanges(reportId),
      isIndexed: getPendingReportIds().includes(reportId),
      hasSnapshot: ownerDrafts(reportId).length > 0 || (ownsLegacyCopy(reportId) && !!g.localStorage?.getItem(legacyKeys(reportId).snapshot)),
    };
  } catch {
    return {hasPendingMarker: !!readRecoveryDraft(reportId)?.pending, isIndexed: false, hasSnapshot: false};
  }
}

function fail(message: string, operation = 'read recovery metadata'): never {
  const error = new Error(message);
  reportStorageFailure(error, 'draft', operation);
  throw error;
}

export function readSaveMetadata(reportId: string): ReportSaveMetadata {
  const draft = readRecoveryDraft(reportId);
  if (draft) return draft.metadata;
  const empty = {deletedObservationIds: [], deletedBoardIds: [], deletedCircuitIds: []};
  if (!ownsLegacyCopy(reportId)) return empty;
  const raw = g.localStorage?.getItem(legacyKeys(reportId).metadata);
  if (raw === null || raw === undefined) return empty;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    value = undefined;
  }
  if (!isPlainObject(value)) fail('Invalid recovery metadata.');
  if (value.saveAiObservationDraft !== undefined && typeof value.saveAiObservationDraft !== 'boolean') {
    fail('Invalid Builder draft recovery metadata.');
  }
  const lists = ['deletedObservationIds', 'deletedBoardIds', 'deletedCircuitIds'] as const;
  for (const name of lists) {
    const list = value[name];
    if (list !== undefined && !(Array.isArray(list) && list.every((v) => typeof v === 'string'))) {
      fail('Invalid deletion recovery metadata. Its original copy has been retained.');
    }
  }
  return {
    ...(value.isFirstSave === true ? {isFirstSave: true} : {}),
    ...(value.saveAiObservationDraft === true ? {saveAiObservationDraft: true} : {}),
    deletedObservationIds: (value.deletedObservationIds as string[] | undefined) ?? [],
    deletedBoardIds: (value.deletedBoardIds as string[] | undefined) ?? [],
    deletedCircuitIds: (value.deletedCircuitIds as string[] | undefined) ?? [],
  };
}

// --- index and acknowledgement -------------------------------------------------------------------------

export function addToOfflineReportIndex(reportId: string): void {
  const ids = legacyIndex();
  if (!ids.includes(reportId)) {
    try {
      g.localStorage?.setItem(OFFLINE_REPORT_INDEX_KEY, JSON.stringify([...ids, reportId]));
    } catch {
      throw new Error('Local recovery index could not be stored.');
    }
  }
  dispatch(OFFLINE_REPORT_INDEX_UPDATED_EVENT, true);
}

export function removeFromOfflineReportIndex(reportId: string): void {
  try {
    const ids = legacyIndex();
    if (ids.includes(reportId)) g.localStorage?.setItem(OFFLINE_REPORT_INDEX_KEY, JSON.stringify(ids.filter((id) => id !== reportId)));
  } catch {
    // a stale index entry only costs a later save attempt
  }
  dispatch(OFFLINE_REPORT_INDEX_UPDATED_EVENT, true);
}

export async function acknowledgeLocalReport(report: ReportDocument, revision?: string): Promise<boolean> {
  const reportId = String(report.id);
  const hasDraft = ownerDrafts(reportId).length > 0;
  if (hasDraft) {
    try {
      const stored = await readReportBaseline(reportId);
      if (!(await acknowledgeRecoveryDraft(report, stored ?? report, revision))) return false;
    } catch (error) {
      reportStorageFailure(error, 'draft', 'acknowledge saved draft');
      throw error;
    }
  } else if (!isLocalCopyCurrent(report)) {
    return false;
  }
  const keys = legacyKeys(reportId);
  removeKey(keys.pending);
  removeKey(keys.metadata);
  removeFromOfflineReportIndex(reportId);
  return true;
}

// --- local state and cleanup ------------------------------------------------------------------------------

export interface LegacyQueueItem {
  id: string;
  type: 'update-report';
  owner?: OfflineOwner;
  payload: {report: ReportDocument; syncMetadata?: ReportSaveMetadata};
  timestamp: number;
}

export interface LocalReportState {
  reportId: string;
  recovery: RecoveryDraft[];
  owned: boolean;
  snapshot: string | null;
  baseline: string | null;
  pending: string | null;
  metadata: string | null;
  indexed: boolean;
  legacy: LegacyQueueItem[];
}

function allLegacyQueue(): LegacyQueueItem[] {
  const value = readJson(LEGACY_QUEUE_KEY);
  return Array.isArray(value) ? (value.filter((i) => isPlainObject(i) && typeof i.id === 'string') as LegacyQueueItem[]) : [];
}

export function getLegacyOfflineQueue(): LegacyQueueItem[] {
  const owner = getOfflineOwner();
  return owner ? allLegacyQueue().filter((i) => isSameOwner(i.owner, owner)) : [];
}

export function removeLegacyOfflineQueueItem(id: string): void {
  const owner = getOfflineOwner();
  if (!owner) return;
  const items = allLegacyQueue();
  const next = items.filter((i) => !(i.id === id && isSameOwner(i.owner, owner)));
  if (next.length !== items.length) g.localStorage?.setItem(LEGACY_QUEUE_KEY, JSON.stringify(next));
  dispatch(OFFLINE_QUEUE_UPDATED_EVENT);
}

export function readLocalReportState(reportId: string): LocalReportState {
  return stateOf(reportId);
}

function stateOf(reportId: string, ownedAsBefore?: boolean): LocalReportState {
  const owner = getOfflineOwner();
  const recovery = owner ? [...ownerDrafts(reportId)] : [];
  const owned = ownedAsBefore ?? (ownsLegacyCopy(reportId) || recovery.length > 0);
  const keys = legacyKeys(reportId);
  const text = (key: string) => (owned ? (g.localStorage?.getItem(key) ?? null) : null);
  return {
    reportId,
    recovery,
    owned,
    snapshot: text(keys.snapshot),
    baseline: text(keys.baseline),
    pending: text(keys.pending),
    metadata: text(keys.metadata),
    indexed: owned && legacyIndex().includes(reportId),
    legacy: getLegacyOfflineQueue().filter((i) => i.id === reportId),
  };
}

export async function clearLocalReportState(state: LocalReportState): Promise<void> {
  const {reportId} = state;
  if (JSON.stringify(readLocalReportState(reportId)) !== JSON.stringify(state)) {
    throw new Error('This certificate was edited while reviewing. Check your saved changes again.');
  }
  const ownerBefore = getOfflineOwner();
  const legacyOwnerBefore = g.localStorage?.getItem(legacyKeys(reportId).owner) ?? null;
  if (state.recovery.length > 0) await removeRecoveryDrafts(state.recovery);
  const after = stateOf(reportId, state.owned);
  if (
    JSON.stringify(after) !== JSON.stringify({...state, recovery: []}) ||
    !ownerBefore ||
    !isSameOwner(ownerBefore) ||
    (g.localStorage?.getItem(legacyKeys(reportId).owner) ?? null) !== legacyOwnerBefore
  ) {
    throw new Error('This certificate changed during cleanup. Its latest saved changes have been retained.');
  }
  if (state.owned) {
    const keys = legacyKeys(reportId);
    for (const key of [keys.snapshot, keys.baseline, keys.pending, keys.metadata]) removeKey(key);
    removeFromOfflineReportIndex(reportId);
  }
  for (const item of state.legacy) removeLegacyOfflineQueueItem(item.id);
}

// --- legacy migration -----------------------------------------------------------------------------------------

/** Brings copies saved by earlier versions into the draft store, once the store has loaded. */
export async function migrateLegacyReportSnapshots(): Promise<void> {
  const storage = g.localStorage;
  const owner = getOfflineOwner();
  if (!storage || !owner) return;
  const ids: string[] = [];
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (key?.startsWith('eicr-snapshot:')) ids.push(key.slice('eicr-snapshot:'.length));
  }
  for (const reportId of ids) {
    if (ownerDrafts(reportId).length > 0 || !ownsLegacyCopy(reportId)) continue;
    const snapshot = asDocument(readJson(legacyKeys(reportId).snapshot), reportId);
    if (!snapshot) throw new Error('A legacy saved report needs recovery. Its copy has been retained.');
    const metadata = readSaveMetadata(reportId);
    const baseline = asDocument(readJson(legacyKeys(reportId).baseline), reportId);
    const pending = storage.getItem(legacyKeys(reportId).pending) === '1';
    const restored = !pending || (!baseline && !metadata.isFirstSave);
    await commitRecoveryDraft(snapshot, metadata, baseline, restored);
  }
}

// --- training drafts --------------------------------------------------------------------------------------------

export interface TrainingDraft {
  version: 1;
  revision: string;
  data: ReportDocument;
}

function trainingKey(owner: OfflineOwner, reportId: string): string {
  return TRAINING_DRAFT_PREFIX + JSON.stringify([owner.userId, owner.companyId, reportId]);
}

export function createTrainingDraftStore(
  reportId: string,
  save: (report: ReportDocument) => Promise<boolean | void> | boolean | void,
  storage: StorageLike | undefined = g.sessionStorage,
) {
  const owner = getOfflineOwner();
  if (!owner || !storage) throw new Error('Sign in to save training progress.');
  const key = trainingKey(owner, reportId);
  const ownerChanged = () => {
    if (!isSameOwner(owner)) throw new Error('Your account changed before training could be saved.');
  };
  const readStored = (): TrainingDraft | null => {
    const raw = storage.getItem(key);
    if (raw === null) return null;
    let value: unknown;
    try {
      value = JSON.parse(raw);
    } catch {
      value = undefined;
    }
    if (!isPlainObject(value) || value.version !== 1 || typeof value.revision !== 'string' || !isPlainObject(value.data) || value.data.id !== reportId) {
      throw new Error('The saved training draft could not be read.');
    }
    return value as unknown as TrainingDraft;
  };
  let previous: Promise<unknown> = Promise.resolve();
  return {
    read: readStored,
    retain(report: ReportDocument): TrainingDraft {
      if (report.id !== reportId) throw new Error('The saved training draft could not be read.');
      ownerChanged();
      const draft: TrainingDraft = {version: 1, revision: globalThis.crypto.randomUUID(), data: report};
      storage.setItem(key, JSON.stringify(draft));
      return draft;
    },
    submit(draft: TrainingDraft): Promise<boolean> {
      const run = previous
        .catch(() => undefined)
        .then(async () => {
          ownerChanged();
          if (readStored()?.revision !== draft.revision) return false;
          if ((await save(draft.data)) === false) throw new Error('Training progress could not be saved.');
          if (readStored()?.revision === draft.revision) storage.removeItem(key);
          return true;
        });
      previous = run;
      return run;
    },
  };
}

export function clearTrainingDraft(reportId: string, storage: StorageLike | undefined = g.sessionStorage): void {
  const owner = getOfflineOwner();
  if (owner) storage?.removeItem(trainingKey(owner, reportId));
}

export function clearTrainingDraftIfSaved(report: ReportDocument, storage: StorageLike | undefined = g.sessionStorage): void {
  const owner = getOfflineOwner();
  if (!owner || !storage) return;
  const key = trainingKey(owner, String(report.id));
  try {
    const stored = JSON.parse(storage.getItem(key) ?? 'null') as TrainingDraft | null;
    if (stored?.version === 1 && JSON.stringify(stored.data) === JSON.stringify(report)) storage.removeItem(key);
  } catch {
    // an unreadable draft is left for the training screen to report
  }
}

// The journal prefers the stored baseline of a report, legacy copies included.
registerJournalDraftAccess({readReportBaseline});
