import {checkNetworkHealth} from '../platform/networkState.ts';
import {isStoragePaused} from '../platform/storageHealth.ts';
import {requestReportSave} from '../sync/requestReportSave.ts';
import type {SyncClient} from '../sync/syncClient.ts';
import {runNamedQuery} from '../sync/runNamedQuery.ts';
import type {TokenRefreshResult} from '../data/authFetch.ts';
import {withOfflineReplayLock} from '../offline/journal.ts';
import {hasPendingLocalChanges, readLocalReport} from '../offline/localReports.ts';
import {getOfflineOwner, isSameOwner, type OfflineOwner} from '../offline/rules/offlineOwner.ts';
import {submitPhotoDrafts} from './photoDrafts.ts';
import {patPhotoPath, validAttachAck, validPhotoStatus, type PhotoAttachAck, type PhotoUploadStatus} from '../offline/rules/photoProtocol.ts';
import {LOCAL_PHOTO_PREFIX} from '../offline/rules/photoReferences.ts';
import {
  claimLegacyPhotoUploads,
  deletePhotoBlob,
  detachObservationPhoto,
  getLocalPhotoRefCount,
  getOwnedUploadQueue,
  getPhotoBlob,
  markLocalPhotoRefUploaded,
  markUploadNeedsAttention,
  PhotoRequestError,
  PHOTO_UPLOADED_EVENT,
  recordPhotoUploadAttempt,
  rememberUploadedPhoto,
  removeFromUploadQueue,
  retargetPhotoRefs,
  uploadedSourceOf,
  type PendingPhotoUpload,
} from '../offline/photoStore.ts';
import {readPhotoUploadOriginals, retainPhotoUploadOriginal} from '../offline/photoUploadOriginals.ts';
import {withReportLock} from '../offline/reportLock.ts';

// One upload pass over the signed-in owner's queued photos. Every step that
// could send a photo twice asks the server first; local bytes are deleted only
// after the server said "attached" or "detached".

export const MSG = {
  draftsNeedReview: 'Saved photo links need review.',
  metadataNotSaved: 'Photo recovery metadata could not be saved. Your photos remain on this device.',
  needsAttention: 'Photo upload needs attention. Retry sync, or reattach the photo if it does not clear.',
  observationOffline: 'Photo sync is waiting for the observation to reconnect.',
  reportSaving: 'Photo upload is waiting for the report to finish saving.',
  otherReport: 'Photo observation does not match its saved report.',
  linkNeedsAttention: 'Photo link needs attention. Restore the saved photos from this panel to resume uploading. Your photo remains saved on this device.',
  linkSaving: 'Photo upload is waiting for its observation link to finish saving.',
  fileGone: 'Photo file is no longer available. Open the observation and reattach the photo.',
  ownerChangedBeforeComplete: 'Your account changed before completing the photo upload.',
  ownerChangedDuring: 'Your account changed during the photo upload. Its local copy is retained.',
  rejectedAfterRenew: 'Photo upload was rejected after renewing your session. Your photos remain saved; retry or contact support.',
  sessionExpired: 'Session expired. Sign in to resume photo uploads. Your photos remain saved on this device.',
  refreshUnavailable: 'Session refresh temporarily unavailable. Your photos remain saved and will retry automatically.',
  timedOut: 'Photo upload timed out. It will retry when the connection is stable.',
  unexpectedIdentity: 'Photo upload verification returned an unexpected identity.',
  invalidAck: 'Photo upload is waiting for a valid server acknowledgement.',
  lightingOtherAccount: 'Lighting photo belongs to another account and is retained for that account.',
  lightingMissingMark: 'Lighting photo file is missing. Reattach it before issue.',
  lightingMissing: 'Lighting photo file is missing.',
  accountChangedLighting: 'Your account changed during photo upload.',
  patWaitingAccount: 'Photo upload is waiting for its account.',
  patWaiting: 'Appliance photo is waiting for the saved report and image to sync.',
  patReceipt: 'Appliance photo receipt did not match.',
  patUnavailable: 'Appliance photo receipt unavailable.',
} as const;

const SESSION_MESSAGES: readonly string[] = [MSG.sessionExpired, MSG.refreshUnavailable, MSG.rejectedAfterRenew];
export const isSessionMessage = (text: string | null | undefined) => !!text && SESSION_MESSAGES.includes(text);

const OBSERVATION_TIMEOUT_MS = 45_000;
const LIGHTING_TIMEOUT_MS = 30_000;
const ROW_TIMEOUT_MS = 30_000;
const RESTORE_AFTER_MS = 60_000;

class SessionStop extends Error {}
class OwnerChanged extends Error {}

export interface PhotoPassDeps {
  client: SyncClient;
  owner: OfflineOwner;
  role: string | null | undefined;
  apiBaseUrl: string;
  token(): string | null;
  refresh(): Promise<TokenRefreshResult>;
  syncSafe(): boolean;
  /** Announced by the provider when a trigger arrived during the pass. */
  now?: () => number;
}

export interface PhotoPassResult {
  uploaded: number;
  message: string | null;
  ownerChanged: boolean;
  /** Items left that this pass did not reach and that do not need attention. */
  unseenRemaining: boolean;
}

/** Sends a photo request with the token, and after a 401 renews the session once and repeats it once. */
async function withToken(deps: PhotoPassDeps, send: (token: string) => Promise<Response>): Promise<Response> {
  const token = deps.token();
  if (!token) throw new SessionStop(MSG.sessionExpired);
  const first = await send(token);
  if (first.status !== 401) return first;
  const renewed = await deps.refresh();
  if (renewed.status !== 'refreshed') throw new SessionStop(renewed.status === 'ended' ? MSG.sessionExpired : MSG.refreshUnavailable);
  const again = await send(renewed.token);
  if (again.status === 401) throw new PhotoRequestError(MSG.rejectedAfterRenew, 401);
  return again;
}

function request(deps: PhotoPassDeps, path: string, init: RequestInit, timeoutMs: number) {
  return withToken(deps, async (token) => {
    try {
      return await fetch(`${deps.apiBaseUrl}${path}`, {
        ...init,
        headers: {...(init.headers as Record<string, string> | undefined), Authorization: `Bearer ${token}`},
        signal: AbortSignal.timeout(timeoutMs),
      });
    } catch (error) {
      if ((error as {name?: string})?.name === 'TimeoutError') throw new Error(MSG.timedOut, {cause: error});
      throw error;
    }
  });
}

const responseText = async (r: Response) => (await r.text().catch(() => '')).trim();

async function askStatus(deps: PhotoPassDeps, item: PendingPhotoUpload, reportId: string): Promise<PhotoUploadStatus> {
  const query = new URLSearchParams({reportId, observationId: item.observationId});
  const response = await request(
    deps,
    `/api/assets/observation-photo-status/${encodeURIComponent(item.localId)}?${query}`,
    {cache: 'no-store'},
    OBSERVATION_TIMEOUT_MS,
  );
  if (!response.ok) {
    const message =
      response.status === 403 || response.status === 409
        ? `Photo upload verification needs attention (HTTP ${response.status}). Your photo remains saved for review.`
        : `Photo upload is waiting for server confirmation (HTTP ${response.status}). Your photo remains saved for retry.`;
    throw new PhotoRequestError(message, response.status);
  }
  const status = validPhotoStatus(await response.json().catch(() => null), {localPhotoId: item.localId, observationId: item.observationId, reportId});
  if (!status) throw new PhotoRequestError(MSG.unexpectedIdentity, response.status);
  return status;
}

async function sendAttach(deps: PhotoPassDeps, item: PendingPhotoUpload, reportId: string, row: ObservationRow, blob: Blob): Promise<PhotoAttachAck> {
  const response = await request(
    deps,
    '/api/assets/attach-observation-photo',
    {
      method: 'POST',
      body: (() => {
        // A fresh form per attempt: a body stream cannot be sent twice.
        const form = new FormData();
        form.append('file', blob, `obs_${item.localId}.jpg`);
        form.append('reportId', reportId);
        form.append('observationId', item.observationId);
        form.append('localPhotoId', item.localId);
        if (typeof row.itemNo === 'string') form.append('observationItemNo', row.itemNo);
        if (typeof row.code === 'string') form.append('observationCode', row.code);
        if (typeof row.locationReference === 'string') form.append('observationLocation', row.locationReference);
        if (typeof row.observationText === 'string') form.append('observationTextPreview', row.observationText.slice(0, 2000));
        return form;
      })(),
    },
    OBSERVATION_TIMEOUT_MS,
  );
  if (!response.ok) {
    const text = await responseText(response);
    throw new PhotoRequestError(`Photo attach failed (HTTP ${response.status})${text ? `: ${text}` : ''}`, response.status);
  }
  const ack = validAttachAck(await response.json().catch(() => null));
  if (!ack) throw new PhotoRequestError(MSG.invalidAck, response.status);
  return ack;
}

const isServerRef = (ref: string) => ref.startsWith('/api/') || ref.startsWith('http://') || ref.startsWith('https://');

/** After an attach, the server photos the new one replaced are detached; the answer's list leaves them out. */
async function detachReplaced(deps: PhotoPassDeps, item: PendingPhotoUpload, reportId: string, url: string, photos: string[]): Promise<string[]> {
  const replaced = (item.replacesPhotos ?? []).map(uploadedSourceOf).filter((ref) => isServerRef(ref) && ref !== url);
  for (const ref of replaced) {
    const token = deps.token();
    if (!token) throw new SessionStop(MSG.sessionExpired);
    await detachObservationPhoto(deps.apiBaseUrl, {token, reportId, observationId: item.observationId, url: ref});
  }
  return photos.filter((p) => !replaced.includes(p));
}

interface ObservationRow {
  id: string;
  reportId?: string;
  photos?: unknown;
  itemNo?: unknown;
  code?: unknown;
  locationReference?: unknown;
  observationText?: unknown;
}

async function fetchRow(client: SyncClient, observationId: string): Promise<ObservationRow | undefined> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(MSG.observationOffline)), ROW_TIMEOUT_MS);
  });
  try {
    const row = await Promise.race([runNamedQuery<unknown>(client, 'report_observations_c279553f', {p0: observationId}), timeout]);
    return row && typeof row === 'object' ? (row as ObservationRow) : undefined;
  } finally {
    clearTimeout(timer);
  }
}

const listsRef = (row: ObservationRow | undefined, ref: string) => Array.isArray(row?.photos) && (row!.photos as unknown[]).includes(ref);

/** Runs one pass; never throws for a single photo, only reports what the pass ended with. */
export async function runPhotoPass(deps: PhotoPassDeps): Promise<PhotoPassResult> {
  const {owner} = deps;
  const now = deps.now ?? Date.now;
  const result: PhotoPassResult = {uploaded: 0, message: null, ownerChanged: false, unseenRemaining: false};
  const ownerHere = () => isSameOwner(owner, getOfflineOwner());
  if (!ownerHere() || isStoragePaused()) return result;

  try {
    await submitPhotoDrafts(deps.client, owner, deps.role);
  } catch (error) {
    result.message = error instanceof Error && error.message ? error.message : MSG.draftsNeedReview;
  }
  if (!deps.syncSafe() || !deps.token() || !ownerHere()) return result;
  try {
    await claimLegacyPhotoUploads();
  } catch {
    result.message = MSG.metadataNotSaved;
    return result;
  }
  const queue = await getOwnedUploadQueue(owner);
  if (queue.length === 0) {
    if (getLocalPhotoRefCount() > 0) result.message = MSG.needsAttention;
    return result;
  }

  const savesRequested = new Set<string>();
  const seen = new Set<string>();
  const originals = new Map<string, Awaited<ReturnType<typeof readPhotoUploadOriginals>>>();
  const stillQueued = async (localId: string) => (await getOwnedUploadQueue(owner)).find((i) => i.localId === localId);

  const complete = async (item: PendingPhotoUpload, url: string) => {
    if (!ownerHere()) throw new OwnerChanged(MSG.ownerChangedBeforeComplete);
    const oldUrl = `${LOCAL_PHOTO_PREFIX}${item.localId}`;
    await rememberUploadedPhoto(item.localId, url);
    globalThis.dispatchEvent?.(new CustomEvent(PHOTO_UPLOADED_EVENT, {detail: {observationId: item.observationId, oldUrl, newUrl: url}}));
    await removeFromUploadQueue(item.localId);
    markLocalPhotoRefUploaded();
    await deletePhotoBlob(item.localId).catch(() => undefined);
    result.uploaded++;
  };
  const forget = async (item: PendingPhotoUpload) => {
    await removeFromUploadQueue(item.localId);
    markLocalPhotoRefUploaded();
    await deletePhotoBlob(item.localId).catch(() => undefined);
  };

  /** What a photo whose row does not list it yet waits for: the report's save, or the user. */
  const waiting = async (item: PendingPhotoUpload, reportId: string) => {
    const ref = `${LOCAL_PHOTO_PREFIX}${item.localId}`;
    const local = readLocalReport(reportId);
    const localRow = Array.isArray(local?.observations)
      ? (local!.observations as unknown as ObservationRow[]).find((o) => o.id === item.observationId)
      : undefined;
    if (hasPendingLocalChanges(reportId) && listsRef(localRow, ref)) {
      if (!savesRequested.has(reportId)) {
        savesRequested.add(reportId);
        void requestReportSave(deps.client, reportId, {immediate: true}).then(
          () => globalThis.dispatchEvent?.(new Event('photo-queue-updated')),
          () => undefined,
        );
      }
      return MSG.reportSaving;
    }
    if (now() - item.timestamp >= RESTORE_AFTER_MS) {
      await markUploadNeedsAttention(item.localId, MSG.linkNeedsAttention);
      return MSG.linkNeedsAttention;
    }
    return MSG.linkSaving;
  };

  const observationItem = async (item: PendingPhotoUpload) => {
    const ref = `${LOCAL_PHOTO_PREFIX}${item.localId}`;
    const row = await fetchRow(deps.client, item.observationId);
    const reportId = item.reportId ?? row?.reportId ?? null;
    if (!reportId) return MSG.reportSaving;
    if (row && row.reportId !== reportId) throw new Error(MSG.otherReport);
    if (!originals.has(reportId)) originals.set(reportId, await readPhotoUploadOriginals(owner, reportId));
    const known = originals.get(reportId)!.find((o) => o.localId === item.localId && o.observationId === item.observationId);
    if (known) {
      await complete(item, known.url);
      return null;
    }
    let blob = await getPhotoBlob(item.localId).catch(() => undefined);
    if (item.verifyBeforeUpload || item.state === 'needs-attention' || !listsRef(row, ref) || !blob) {
      const verdict = await withReportLock(reportId, () =>
        withOfflineReplayLock(owner, async () => {
          if (!(await stillQueued(item.localId))) return 'left' as const;
          const status = await askStatus(deps, item, reportId);
          if (status.status === 'attached') {
            const photos = await detachReplaced(deps, item, reportId, status.url!, status.photos!);
            await retainPhotoUploadOriginal(owner, reportId, {observationId: item.observationId, localId: item.localId, url: status.url!, photos});
            await complete(item, status.url!);
            return 'done' as const;
          }
          if (status.status === 'detached') {
            await forget(item);
            return 'done' as const;
          }
          if (status.status === 'unlinked') return 'unlinked' as const;
          if (!blob) {
            await markUploadNeedsAttention(item.localId, MSG.fileGone);
            return 'gone' as const;
          }
          return 'send' as const;
        }),
      );
      if (verdict === 'left' || verdict === 'done') return null;
      if (verdict === 'unlinked') return waiting(item, reportId);
      if (verdict === 'gone') return MSG.fileGone;
    }
    if (!listsRef(row, ref)) return waiting(item, reportId);
    blob ??= await getPhotoBlob(item.localId).catch(() => undefined);
    if (!blob) {
      await markUploadNeedsAttention(item.localId, MSG.fileGone);
      return MSG.fileGone;
    }
    const bytes = blob;
    return withReportLock(reportId, () =>
      withOfflineReplayLock(owner, async () => {
        if (!(await stillQueued(item.localId))) return null;
        const fresh = await fetchRow(deps.client, item.observationId);
        if (!fresh || fresh.reportId !== reportId || !listsRef(fresh, ref)) return waiting(item, reportId);
        // Marked before the first byte goes: an interrupted upload is verified, never sent blind.
        await recordPhotoUploadAttempt(item.localId);
        const ack = await sendAttach(deps, item, reportId, fresh, bytes);
        const photos = ack.status === 'attached' ? await detachReplaced(deps, item, reportId, ack.url, ack.photos) : ack.photos;
        if (!ownerHere()) throw new OwnerChanged(MSG.ownerChangedDuring);
        if (ack.status === 'attached') {
          await retainPhotoUploadOriginal(owner, reportId, {observationId: item.observationId, localId: item.localId, url: ack.url, photos});
          await complete(item, ack.url);
        } else {
          await forget(item);
        }
        return null;
      }),
    );
  };

  const lightingItem = async (item: PendingPhotoUpload) => {
    if (!isSameOwner({userId: item.ownerId ?? '', companyId: item.companyId ?? ''}, owner)) throw new Error(MSG.lightingOtherAccount);
    const blob = await getPhotoBlob(item.localId).catch(() => undefined);
    let url: string;
    if (!blob) {
      const response = await request(deps, `/api/assets/lighting-photo-status/${encodeURIComponent(item.localId)}`, {cache: 'no-store'}, LIGHTING_TIMEOUT_MS);
      if (response.status === 404) {
        await markUploadNeedsAttention(item.localId, MSG.lightingMissingMark);
        throw new Error(MSG.lightingMissing);
      }
      if (!response.ok) throw new Error(`Photo acknowledgement HTTP ${response.status}`);
      url = String(((await response.json()) as {url?: unknown}).url ?? '');
    } else {
      const form = new FormData();
      form.append('file', blob, 'lighting-evidence.jpg');
      form.append('targetType', item.targetType!);
      form.append('targetId', item.observationId);
      form.append('localPhotoId', item.localId);
      const response = await request(deps, '/api/assets/attach-lighting-photo', {method: 'POST', body: form}, LIGHTING_TIMEOUT_MS);
      if (!response.ok) {
        const detail = ((await response.json().catch(() => null)) as {detail?: unknown} | null)?.detail;
        throw new Error(typeof detail === 'string' ? detail : `Photo upload HTTP ${response.status}`);
      }
      url = String(((await response.json()) as {url?: unknown}).url ?? '');
    }
    if (!ownerHere()) throw new OwnerChanged(MSG.accountChangedLighting);
    await retargetPhotoRefs([`${LOCAL_PHOTO_PREFIX}${item.localId}`], url);
    await rememberUploadedPhoto(item.localId, url);
  };

  const patItem = async (item: PendingPhotoUpload) => {
    if (!item.reportId || !isSameOwner({userId: item.ownerId ?? '', companyId: item.companyId ?? ''}, owner)) throw new Error(MSG.patWaitingAccount);
    const path = patPhotoPath(item.reportId, item.observationId, item.localId);
    const blob = await getPhotoBlob(item.localId).catch(() => undefined);
    const init: RequestInit = blob
      ? {
          method: 'PUT',
          body: (() => {
            const f = new FormData();
            f.append('file', blob, 'appliance.jpg');
            return f;
          })(),
        }
      : {method: 'GET'};
    const response = await request(deps, path, init, OBSERVATION_TIMEOUT_MS);
    if (response.status === 404 || response.status === 409) throw new Error(MSG.patWaiting);
    if (!response.ok) throw new Error(`Appliance photo upload failed (HTTP ${response.status}).`);
    if (blob) {
      const receipt = (await response.json().catch(() => null)) as {id?: unknown; assetId?: unknown; reportId?: unknown} | null;
      if (receipt?.id !== item.localId || receipt?.assetId !== item.observationId || receipt?.reportId !== item.reportId) throw new Error(MSG.patReceipt);
    } else if (!(response.headers.get('content-type') ?? '').startsWith('image/jpeg')) {
      throw new Error(MSG.patUnavailable);
    }
  };

  for (const queued of queue) {
    if (isStoragePaused()) break;
    if (!ownerHere()) {
      result.ownerChanged = true;
      break;
    }
    const item = await stillQueued(queued.localId);
    if (!item) continue;
    seen.add(item.localId);
    try {
      if (item.targetType) {
        if (item.state === 'needs-attention') {
          result.message = item.lastError ?? (item.targetType === 'pat-asset' ? MSG.patWaiting : MSG.lightingMissing);
          continue;
        }
        await withOfflineReplayLock(owner, () => (item.targetType === 'pat-asset' ? patItem(item) : lightingItem(item)));
        await removeFromUploadQueue(item.localId);
        await deletePhotoBlob(item.localId).catch(() => undefined);
        result.uploaded++;
        continue;
      }
      const message = await observationItem(item);
      if (message) result.message = message;
    } catch (error) {
      if (error instanceof OwnerChanged || !ownerHere()) {
        result.ownerChanged = true;
        break;
      }
      if (error instanceof SessionStop) {
        result.message = error.message;
        break;
      }
      if (error instanceof PhotoRequestError && error.status === 401) {
        result.message = MSG.rejectedAfterRenew;
        break;
      }
      result.message = error instanceof Error && error.message ? error.message : MSG.timedOut;
      void checkNetworkHealth('photo-upload-error').catch(() => undefined);
    }
  }
  const left = await getOwnedUploadQueue(owner).catch(() => []);
  result.unseenRemaining = left.some((i) => !seen.has(i.localId) && i.state !== 'needs-attention');
  return result;
}
