import {commitRecoveryDraft, getRecoverySnapshot, recoveryExportDrafts, type PendingPhotoUpload, type RecoveryDraft} from './drafts.ts';
import {getOwnedOfflineQueue, type OfflineMutation} from './journal.ts';
import {readLocalReport, readReportBaseline} from './localReports.ts';
import {isPlainObject, type PlainObject} from '../base/merge.ts';
import {getOfflineOwner, isSameOwner} from './rules/offlineOwner.ts';
import {readBaselineTrail} from './recoveryState.ts';
import {localPhotoIds, parseRecoveryCopy, RECOVERY_COPY_FORMAT, type StorageRecoveryCopy} from './rules/recoveryCopyFormat.ts';
import {localPhotoId} from './rules/photoReferences.ts';
import type {ReportDocument} from './rules/savePlanner.ts';

// Recovery copies: all unsaved local work of the signed-in account taken out
// of the application as one file (drafts, journal entries, photo bytes and
// photo-queue items) and brought back on any device of the same account.

export const RECOVERY_COPY_FILE = 'kelvanor-recovery.json';
export const SAVED_WORK_FILE = 'kelvanor-saved-changes.json';
export const MAX_RECOVERY_PHOTO_BYTES = 50 * 1024 * 1024;
const READ_TIMEOUT_MS = 4_000;
const BASE64_SLICE = 32_768;
export const RECOVERY_DOWNLOAD_CANCELLED = 'Recovery download was cancelled.';

/** Where photo bytes and the photo queue live; the local photo store registers itself. */
export interface RecoveryPhotoSource {
  readBlob(localId: string): Promise<Blob | null>;
  storeBlob(localId: string, blob: Blob): Promise<void>;
  readQueue(): Promise<PendingPhotoUpload[]>;
}

let photos: RecoveryPhotoSource = {
  readBlob: async () => null,
  storeBlob: async () => {
    throw new Error('Photos cannot be stored on this device.');
  },
  readQueue: async () => [],
};

export function registerRecoveryPhotoSource(source: RecoveryPhotoSource): void {
  photos = source;
}

function withTimeout<T>(promise: Promise<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('Storage read timed out.')), READ_TIMEOUT_MS);
    promise.then(
      (v) => (clearTimeout(timer), resolve(v)),
      (e: unknown) => (clearTimeout(timer), reject(e)),
    );
  });
}

function readBytes(blob: Blob): Promise<Uint8Array> {
  if (typeof blob.arrayBuffer === 'function') return blob.arrayBuffer().then((b) => new Uint8Array(b));
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
}

async function base64Of(blob: Blob): Promise<string> {
  const bytes = await readBytes(blob);
  let binary = '';
  for (let i = 0; i < bytes.length; i += BASE64_SLICE) binary += String.fromCharCode(...bytes.subarray(i, i + BASE64_SLICE));
  return btoa(binary);
}

function bytesOf(base64: string): Uint8Array<ArrayBuffer> {
  const binary = atob(base64);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

const g = globalThis as {
  localStorage?: Storage;
  document?: Document;
  URL?: typeof URL;
  __KELVANOR_BRIDGE__?: {invoke(command: string, args?: unknown): Promise<unknown>};
};

export async function buildRecoveryCopy(reportIds?: readonly string[], extraValues: readonly unknown[] = []): Promise<StorageRecoveryCopy> {
  const owner = getOfflineOwner();
  if (!owner) throw new Error('Sign in to the account that owns your saved work.');
  const selection = reportIds && reportIds.length ? new Set(reportIds) : null;
  const drafts = recoveryExportDrafts().filter((d) => !selection || selection.has(d.reportId));
  const omissions: string[] = [];

  const legacyBuilderDrafts: {reportId: string; text: string}[] = [];
  for (const reportId of new Set(drafts.map((d) => d.reportId))) {
    const text = g.localStorage?.getItem(`clause-finder-draft:${reportId}`);
    const draftText = drafts.find((d) => d.reportId === reportId)?.payload.ai_observation_draft;
    if (typeof text === 'string' && text.trim() !== '' && text !== draftText) legacyBuilderDrafts.push({reportId, text});
  }

  let mutations: OfflineMutation[] = [];
  try {
    const owned = await withTimeout(getOwnedOfflineQueue(owner));
    mutations = selection ? owned.filter((e) => [...selection].some((id) => e.dependencyKeys.includes(`report:${id}`))) : owned;
  } catch {
    omissions.push('The saved mutation journal could not be read.');
  }

  const snapshot = getRecoverySnapshot();
  const ids = new Set(localPhotoIds([...drafts.map((d) => d.payload), ...mutations, ...extraValues]));
  if (!selection) {
    for (const extra of snapshot.extras) if (extra.id.startsWith('photo_')) ids.add(extra.id.slice('photo_'.length));
  }

  const pendingUploads: PendingPhotoUpload[] = [];
  try {
    const unsavedQueue = snapshot.extras.find((e) => e.id === 'kelvanor-photo-uploads')?.value;
    const queue = Array.isArray(unsavedQueue) ? (unsavedQueue as PendingPhotoUpload[]) : await withTimeout(photos.readQueue());
    for (const item of queue) {
      const selected = !selection || selection.has(String(item.reportId)) || ids.has(item.localId);
      const ownerless = item.ownerId === undefined && item.companyId === undefined;
      const owned = item.ownerId === owner.userId && item.companyId === owner.companyId;
      if (selected && (owned || (ids.has(item.localId) && ownerless))) {
        pendingUploads.push(item);
        ids.add(item.localId);
      }
    }
  } catch {
    omissions.push('Photo upload metadata could not be read.');
  }

  const assets: StorageRecoveryCopy['assets'] = [];
  const assetOmissions: NonNullable<StorageRecoveryCopy['assetOmissions']> = [];
  let total = 0;
  for (const localId of ids) {
    let reason: 'not-found' | 'export-limit' | 'read-failed' | null = null;
    try {
      const extra = snapshot.extras.find((e) => e.id === `photo_${localId}`)?.value;
      const blob = extra instanceof Blob ? extra : await withTimeout(photos.readBlob(localId));
      if (!blob) reason = 'not-found';
      // Only a photo that does not fit is left out; later photos that fit still go.
      else if (total + blob.size > MAX_RECOVERY_PHOTO_BYTES) reason = 'export-limit';
      else {
        assets.push({id: localId, type: blob.type, base64: await base64Of(blob)});
        total += blob.size;
      }
    } catch {
      reason = 'read-failed';
    }
    if (reason) {
      assetOmissions.push({localId, reason});
      omissions.push(`Photo ${localId} could not be included. Keep Kelvanor open.`);
    }
  }

  if (!isSameOwner(owner)) throw new Error('Your account changed during export.');
  const included = new Set(drafts.map((d) => d.reportId));
  const diagnostics = readBaselineTrail().filter((e) => included.has(String(e.reportId)));
  return {
    format: RECOVERY_COPY_FORMAT,
    owner: {userId: owner.userId, companyId: owner.companyId},
    drafts: drafts as unknown as PlainObject[],
    mutations: mutations as unknown as PlainObject[],
    assets,
    pendingUploads,
    omissions,
    ...(legacyBuilderDrafts.length ? {legacyBuilderDrafts} : {}),
    ...(assetOmissions.length ? {assetOmissions} : {}),
    ...(diagnostics.length ? {baselineDiagnostics: diagnostics} : {}),
  };
}

function download(text: string, name: string, revokeAfterMs: number): void {
  const doc = g.document;
  if (!doc || !g.URL) throw new Error('Downloads are not available here.');
  const url = g.URL.createObjectURL(new Blob([text], {type: 'application/json'}));
  const link = doc.createElement('a');
  link.href = url;
  link.download = name;
  doc.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => g.URL!.revokeObjectURL(url), revokeAfterMs);
}

export async function saveRecoveryCopyFile(copy: StorageRecoveryCopy): Promise<void> {
  const text = JSON.stringify(copy, null, 2);
  const bridge = g.__KELVANOR_BRIDGE__;
  if (bridge) {
    const path = await bridge.invoke('plugin:dialog|save', {
      options: {defaultPath: RECOVERY_COPY_FILE, filters: [{name: 'Recovery copy', extensions: ['json']}]},
    });
    if (typeof path !== 'string' || path === '') throw new Error(RECOVERY_DOWNLOAD_CANCELLED);
    // The bridge carries bytes as the data argument of the command.
    await bridge.invoke('plugin:fs|write_file', {path, data: new TextEncoder().encode(text), options: {}});
    return;
  }
  download(text, RECOVERY_COPY_FILE, 60_000);
}

export async function importRecoveryCopy(copy: StorageRecoveryCopy): Promise<void> {
  const checked = parseRecoveryCopy(JSON.stringify(copy));
  const owner = getOfflineOwner()!;
  const assertOwner = () => {
    if (!isSameOwner(owner)) throw new Error('Your account changed during import.');
  };
  for (const asset of checked.assets) {
    assertOwner();
    // Photos are stored under their bare id; a copy that named one by its
    // "local:" reference still lands where the drafts will look for it.
    const localId = localPhotoId(asset.id) ?? asset.id;
    const existing = await withTimeout(photos.readBlob(localId));
    if (existing) {
      if ((await base64Of(existing)) !== asset.base64) {
        throw new Error('A recovery photo conflicts with an existing copy. Both copies have been retained.');
      }
      continue;
    }
    await photos.storeBlob(localId, new Blob([bytesOf(asset.base64)], {type: asset.type}));
  }
  for (const draft of checked.drafts as unknown as RecoveryDraft[]) {
    assertOwner();
    const referenced = new Set(localPhotoIds([draft.payload]));
    const uploads = (checked.pendingUploads as PendingPhotoUpload[]).filter((u) => u.reportId === draft.reportId || referenced.has(u.localId));
    await commitRecoveryDraft(draft.payload, draft.metadata, draft.baseline, true, uploads);
  }
}

export async function checkLocalPhotosSaved(): Promise<void> {
  const owner = getOfflineOwner();
  const drafts = recoveryExportDrafts().filter((d) => isSameOwner(d.owner, owner));
  for (const localId of localPhotoIds(drafts.map((d) => d.payload))) {
    const blob = await withTimeout(photos.readBlob(localId)).catch(() => null);
    if (!blob) throw new Error('A photo is not saved. Keep Kelvanor open and download a recovery copy before requesting help.');
  }
}

export async function exportSavedWork(entries: readonly OfflineMutation[]): Promise<void> {
  const owner = getOfflineOwner();
  if (!owner) throw new Error('Sign in to the account that owns your saved work.');
  const mutations = entries.filter((e) => isSameOwner(e.owner, owner));
  const reportIds: string[] = [];
  for (const e of mutations) {
    for (const k of e.dependencyKeys) {
      if (k.startsWith('report:') && !reportIds.includes(k.slice(7))) reportIds.push(k.slice(7));
    }
  }
  const reports: {id: string; snapshot: ReportDocument | null; baseline: ReportDocument | null}[] = [];
  for (const id of reportIds) reports.push({id, snapshot: readLocalReport(id), baseline: await readReportBaseline(id)});
  const included = new Set(reportIds);
  const text = JSON.stringify(
    {
      format: 'kelvanor-saved-work-v1',
      owner,
      mutations,
      reports,
      baselineDiagnostics: readBaselineTrail().filter((e) => isPlainObject(e) && included.has(String(e.reportId))),
    },
    null,
    2,
  );
  download(text, SAVED_WORK_FILE, 1_000);
}
