import {requestReportSave} from '../sync/requestReportSave.ts';
import type {SyncClient} from '../sync/syncClient.ts';
import {withObservationAdded, withObservationUpdated, type EicrEditableReport} from '../data/observationEdits.ts';
import {getRecoverySnapshot, readRecoveryDraft, recoveryBranches, type RecoveryDraft} from '../offline/drafts.ts';
import {readLocalReport, saveReportLocally} from '../offline/localReports.ts';
import {isPlainObject, type PlainObject} from '../base/merge.ts';
import {getOfflineOwner, isSameOwner, type OfflineOwner} from '../offline/rules/offlineOwner.ts';
import {localPhotoId, LOCAL_PHOTO_PREFIX} from '../offline/rules/photoReferences.ts';
import {
  addToUploadQueue,
  clearPhotoDraft,
  discardUnusedLocalPhotos,
  getOwnedUploadQueue,
  getPhotoBlob,
  PHOTO_QUEUE_UPDATED_EVENT,
  readPhotoDrafts,
  readRecoveryRetiredMarker,
  storedDraftText,
  tryLockDraft,
  type ObservationPhotoDraft,
  type PendingPhotoUpload,
} from '../offline/photoStore.ts';
import {applyOriginalsToObservation, readPhotoUploadOriginals, type PhotoUploadOriginal} from '../offline/photoUploadOriginals.ts';
import {withReportLock} from '../offline/reportLock.ts';

// Applying the photos an observation editor saved to their report, and
// linking photos whose observation link was lost back to it. Both run under
// the report's lock, so they never interleave with the report's own saves.

export const OBSERVATION_CHANGED_WHILE_SAVING = 'The observation changed while its photos were being saved.';
export const OBSERVATION_SOURCE_CHANGED = 'The source of this observation changed while saving.';
export const OBSERVATION_PHOTO_LINKS_CHANGED = 'The observation photo links changed while saving.';
export const PHOTO_LINK_NEEDS_ATTENTION = 'Photo link needs attention.';
export const RESTORE_SIGN_IN = 'Sign in to restore your saved photos.';
export const RESTORE_ROLE_REFUSED = 'Your role cannot change observation photos.';
export const RESTORE_ACCOUNT_CHANGED = 'Your account changed. The photos remain saved for their original account.';
export const RESTORE_NOTHING = 'No unlinked photo files are available to restore. Retry photo sync to check their status.';
export const RESTORE_NOT_SAVED = 'The photo links could not be saved on this device. Your files remain saved; please retry.';
export const RESTORE_RESOLVE_FIRST = 'Open this certificate and resolve its saved changes before restoring photos. Your files remain saved.';
export const RESTORE_LOCKED = 'This certificate is locked. Its saved photos remain on this device.';
export const RESTORE_NO_OBSERVATION = 'This observation is unavailable. Your photo files remain saved.';

const COMPARED_FIELDS = ['observationText', 'code', 'locationReference'] as const;

const photosOf = (o: PlainObject | undefined): string[] =>
  Array.isArray(o?.photos) ? (o!.photos as unknown[]).filter((p): p is string => typeof p === 'string') : [];
const sameSet = (a: readonly string[], b: readonly string[]) => {
  const x = new Set(a);
  const y = new Set(b);
  return x.size === y.size && [...x].every((v) => y.has(v));
};
const observationsOf = (report: PlainObject): PlainObject[] =>
  Array.isArray(report.observations) ? (report.observations as unknown[]).filter(isPlainObject) : [];

/**
 * The change a saved photo draft makes to the report as it stands now, or
 * null when there is none. Only what the editor changed is taken, and only
 * where nobody else changed the same thing since the editor opened; photos
 * are compared as sets, with confirmed uploads in place of their local references.
 */
export function applyObservationPhotoDraft(
  report: PlainObject,
  draft: ObservationPhotoDraft,
  revision: string | null,
  originals: readonly PhotoUploadOriginal[],
): PlainObject | null {
  const id = draft.value.id;
  const current = observationsOf(report).find((o) => o.id === id);
  if (!current) {
    if (draft.isNew && draft.reportRevision !== undefined && String(draft.reportRevision) === revision) {
      return withObservationAdded(report as EicrEditableReport, draft.value as never) as unknown as PlainObject;
    }
    throw new Error(OBSERVATION_CHANGED_WHILE_SAVING);
  }
  if (!draft.isNew && (current.linkedItemRef ?? null) !== (draft.base.linkedItemRef ?? null)) throw new Error(OBSERVATION_SOURCE_CHANGED);
  const changes: PlainObject = {};
  for (const field of COMPARED_FIELDS) {
    const mine = draft.value[field] ?? null;
    if (mine === (draft.base[field] ?? null) || mine === (current[field] ?? null)) continue;
    if (!draft.isNew && (current[field] ?? null) !== (draft.base[field] ?? null)) throw new Error(OBSERVATION_CHANGED_WHILE_SAVING);
    changes[field] = mine;
  }
  const mapped = (o: PlainObject) => photosOf(applyOriginalsToObservation({...o, id}, originals));
  const mine = mapped(draft.value);
  const now = mapped(current);
  if (!sameSet(mine, now) && !sameSet(mine, mapped(draft.base))) {
    if (!draft.isNew && !sameSet(now, mapped(draft.base))) throw new Error(OBSERVATION_PHOTO_LINKS_CHANGED);
    changes.photos = mine;
  }
  if (Object.keys(changes).length === 0) return null;
  return withObservationUpdated(report as EicrEditableReport, id, changes) as unknown as PlainObject;
}

// ---- the open editor's handlers -------------------------------------------------------------

type SaveAnswer = Promise<{locallySaved: boolean}>;
interface PhotoHandler {
  owner: OfflineOwner;
  restore(observationId: string, refs: string[]): SaveAnswer;
  submit(draft: ObservationPhotoDraft, originals: PhotoUploadOriginal[]): SaveAnswer;
}
const handlers = new Map<string, PhotoHandler>();

/** The open report editor applies photo changes itself, so its form never falls behind its own draft. */
export function registerObservationPhotoHandler(reportId: string, restore: PhotoHandler['restore'], submit: PhotoHandler['submit']): () => void {
  const owner = getOfflineOwner();
  if (!owner) return () => undefined;
  const handler = {owner, restore, submit};
  handlers.set(reportId, handler);
  return () => {
    if (handlers.get(reportId) === handler) handlers.delete(reportId);
  };
}

const handlerFor = (reportId: string) => {
  const handler = handlers.get(reportId);
  return handler && isSameOwner(handler.owner) ? handler : undefined;
};

/** Why a report's local state does not take a photo change now, or null. */
function blockedReport(reportId: string, owner: OfflineOwner): RecoveryDraft | null | 'blocked' {
  const draft = readRecoveryDraft(reportId);
  if (readRecoveryRetiredMarker(reportId) && !draft?.pending) return 'blocked';
  if (!draft) return null;
  if (!isSameOwner(draft.owner, owner) || draft.reviewRequired || recoveryBranches(reportId).length > 1) return 'blocked';
  if (getRecoverySnapshot().unsaved.some((d) => d.reportId === reportId)) return 'blocked';
  return draft;
}

/**
 * Applies every submitted photo draft of the owner, newest first, each under
 * its own lock and the report's lock, and queues its photos. A draft that
 * cannot be applied stays, with its photos, for the next pass; the first
 * failure is rethrown once all were tried.
 */
export async function submitPhotoDrafts(syncClient: SyncClient, owner: OfflineOwner, role?: string | null): Promise<void> {
  if (role === 'office_staff' || !isSameOwner(owner)) return;
  let failure: unknown = null;
  for (const draft of readPhotoDrafts(owner).filter((d) => d.submitted)) {
    const text = storedDraftText(draft);
    const unlock = await tryLockDraft(draft);
    if (!unlock) continue;
    try {
      if (storedDraftText(draft) !== text) continue;
      await applyDraft(syncClient, owner, draft);
    } catch (error) {
      failure ??= error;
    } finally {
      unlock();
    }
  }
  if (failure) throw failure;
}

async function applyDraft(syncClient: SyncClient, owner: OfflineOwner, draft: ObservationPhotoDraft): Promise<void> {
  const originals = await readPhotoUploadOriginals(owner, draft.reportId);
  const applied = await withReportLock(draft.reportId, async () => {
    if (!isSameOwner(owner)) return false;
    const state = blockedReport(draft.reportId, owner);
    if (state === 'blocked') return false;
    const handler = handlerFor(draft.reportId);
    if (handler) return (await handler.submit(draft, originals)).locallySaved;
    const document = state?.payload ?? readLocalReport(draft.reportId) ?? state?.baseline ?? null;
    if (!document || document.id !== draft.reportId || document.lockReferenceNumber) return false;
    const patch = applyObservationPhotoDraft(document, draft, state?.revision ?? null, originals);
    if (!patch) return true;
    await saveReportLocally({...document, ...patch}, state?.metadata ?? {}, state?.baseline, document);
    return true;
  });
  if (!applied || !isSameOwner(owner)) return;
  const recorded = new Set(originals.filter((o) => o.observationId === draft.value.id).map((o) => o.localId));
  const replacedBy = new Map(draft.replacements.map((r) => [r.localId, r.replaces]));
  const kept: string[] = [];
  for (const ref of photosOf(draft.value)) {
    const localId = localPhotoId(ref);
    if (!localId) continue;
    kept.push(localId);
    if (recorded.has(localId)) continue;
    await addToUploadQueue({
      localId,
      reportId: draft.reportId,
      observationId: draft.value.id,
      timestamp: draft.updated,
      ...(replacedBy.has(localId) ? {replacesPhotos: replacedBy.get(localId)} : {}),
    });
  }
  await discardUnusedLocalPhotos(
    kept,
    draft.localIds,
    draft.replacements.map((r) => r.replaces),
  );
  await clearPhotoDraft(draft);
  await requestReportSave(syncClient, draft.reportId, {immediate: true}).catch(() => undefined);
}

// ---- restoring lost links -------------------------------------------------------------------

/** The owner's photos of this observation whose link was lost, still on the device and not already listed. */
export async function restorablePhotos(reportId: string, observationId: string, exclude: readonly string[] = []): Promise<PendingPhotoUpload[]> {
  const local = readLocalReport(reportId);
  const listed = new Set(photosOf(observationsOf(local ?? {}).find((o) => o.id === observationId)));
  const out: PendingPhotoUpload[] = [];
  for (const item of await getOwnedUploadQueue()) {
    if (item.targetType || item.reportId !== reportId || item.observationId !== observationId) continue;
    if (item.state !== 'needs-attention' || !(item.lastError ?? '').startsWith(PHOTO_LINK_NEEDS_ATTENTION)) continue;
    if (exclude.includes(item.localId) || listed.has(`${LOCAL_PHOTO_PREFIX}${item.localId}`)) continue;
    if (await getPhotoBlob(item.localId).catch(() => undefined)) out.push(item);
  }
  return out;
}

const restoring = new Map<string, Promise<number>>();

/** Links the observation's unlinked saved photos back to it; one run per account, report and observation at a time. */
export function restoreSavedPhotos(syncClient: SyncClient, reportId: string, observationId: string, role?: string | null): Promise<number> {
  const owner = getOfflineOwner();
  if (!owner) return Promise.reject(new Error(RESTORE_SIGN_IN));
  if (role === 'office_staff') return Promise.reject(new Error(RESTORE_ROLE_REFUSED));
  const key = JSON.stringify([owner.userId, owner.companyId, reportId, observationId]);
  const running = restoring.get(key);
  if (running) return running;
  const run = restore(syncClient, owner, reportId, observationId).finally(() => restoring.delete(key));
  restoring.set(key, run);
  return run;
}

async function restore(syncClient: SyncClient, owner: OfflineOwner, reportId: string, observationId: string): Promise<number> {
  const items = await restorablePhotos(reportId, observationId);
  if (!isSameOwner(owner)) throw new Error(RESTORE_ACCOUNT_CHANGED);
  if (items.length === 0) throw new Error(RESTORE_NOTHING);
  const refs = items.map((i) => `${LOCAL_PHOTO_PREFIX}${i.localId}`);
  const viaHandler = async () => {
    const handler = handlerFor(reportId);
    if (!handler) return false;
    if (!(await handler.restore(observationId, refs)).locallySaved) throw new Error(RESTORE_NOT_SAVED);
    return true;
  };
  if (!(await viaHandler())) {
    await withReportLock(reportId, async () => {
      if (!isSameOwner(owner)) throw new Error(RESTORE_ACCOUNT_CHANGED);
      if (await viaHandler()) return;
      const state = blockedReport(reportId, owner);
      if (!state || state === 'blocked') throw new Error(RESTORE_RESOLVE_FIRST);
      const document = state.payload;
      if (document.lockReferenceNumber) throw new Error(RESTORE_LOCKED);
      const observation = observationsOf(document).find((o) => o.id === observationId);
      if (!observation) throw new Error(RESTORE_NO_OBSERVATION);
      const photos = [...new Set([...photosOf(observation), ...refs])];
      const next = {
        ...document,
        observations: observationsOf(document).map((o) => (o.id === observationId ? {...o, photos} : o)),
      };
      try {
        await saveReportLocally(next, state.metadata, state.baseline, document);
      } catch {
        throw new Error(RESTORE_NOT_SAVED);
      }
    });
  }
  // The photos leave "needs attention": the next pass uploads them once the row lists them.
  for (const item of items) await addToUploadQueue({...item, state: 'pending'});
  await requestReportSave(syncClient, reportId, {immediate: true}).catch(() => undefined);
  globalThis.dispatchEvent?.(new Event(PHOTO_QUEUE_UPDATED_EVENT));
  return items.length;
}
