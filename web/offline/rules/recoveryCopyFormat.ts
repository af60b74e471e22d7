import {isPlainObject, type PlainObject} from '../../base/merge.ts';
import {getOfflineOwner, type OfflineOwner} from './offlineOwner.ts';
import {localPhotoId} from './photoReferences.ts';

// The recovery copy file: all unsaved local work of one account as one JSON
// document that can be brought back later. Reading one refuses with the
// first rule it breaks and changes nothing. DOM-free.

export const RECOVERY_COPY_FORMAT = 'kelvanor-storage-recovery-v1';
export const MAX_RECOVERY_COPY_CHARS = 75 * 1024 * 1024;
const FORBIDDEN_KEYS = new Set(['__proto__', 'prototype', 'constructor']);
const TARGET_TYPES = new Set(['lighting-fault', 'lighting-repair', 'pat-asset']);
const STRICT_BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

export interface StorageRecoveryCopy {
  format: typeof RECOVERY_COPY_FORMAT;
  owner: OfflineOwner;
  drafts: PlainObject[];
  mutations: PlainObject[];
  assets: {id: string; type: string; base64: string}[];
  pendingUploads: PlainObject[];
  omissions: string[];
  legacyBuilderDrafts?: {reportId: string; text: string}[];
  assetOmissions?: {localId: string; reason: 'not-found' | 'export-limit' | 'read-failed'}[];
  baselineDiagnostics?: PlainObject[];
}

/** The server's refusal (413) of a backup past the account's recovery storage; the work stays on the device. */
export const RECOVERY_STORAGE_FULL_MESSAGE = 'Recovery storage for this account is full. Export the recovery copy from this device instead.';

/** The server's receipt for a stored sync-issue backup; the client checks it field for field. */
export interface SyncIssuesReceipt {
  stored: true;
  archiveId: string;
  checksum: string;
  userId: string;
  companyId: string;
  backupOnly: true;
  complete: boolean;
  objectKey: string;
  storedAt: string;
}

/** Finds a forbidden key at any depth (JSON.parse keeps "__proto__" as an own key). */
function hasForbiddenKey(value: unknown): boolean {
  const stack: unknown[] = [value];
  while (stack.length) {
    const next = stack.pop();
    if (Array.isArray(next)) stack.push(...next);
    else if (next !== null && typeof next === 'object') {
      for (const key of Object.keys(next)) {
        if (FORBIDDEN_KEYS.has(key)) return true;
        stack.push((next as PlainObject)[key]);
      }
    }
  }
  return false;
}

const isStringList = (v: unknown) => Array.isArray(v) && v.every((s) => typeof s === 'string');
const sameOwner = (a: unknown, owner: OfflineOwner) => isPlainObject(a) && a.userId === owner.userId && a.companyId === owner.companyId;

export function parseRecoveryCopy(text: string, owner: OfflineOwner | null = getOfflineOwner()): StorageRecoveryCopy {
  if (text.length > MAX_RECOVERY_COPY_CHARS) throw new Error('This recovery copy is too large.');
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new Error('Invalid recovery copy.');
  }
  if (hasForbiddenKey(value)) throw new Error('Invalid recovery copy.');
  const copy = value as PlainObject;
  if (
    !owner ||
    !isPlainObject(copy) ||
    copy.format !== RECOVERY_COPY_FORMAT ||
    !sameOwner(copy.owner, owner) ||
    !Array.isArray(copy.drafts) ||
    !Array.isArray(copy.assets) ||
    !Array.isArray(copy.mutations) ||
    !Array.isArray(copy.pendingUploads) ||
    !isStringList(copy.omissions)
  ) {
    throw new Error('Choose a Kelvanor recovery copy for your current account and company.');
  }
  const draftReports = new Set(copy.drafts.map((d) => (isPlainObject(d) ? d.reportId : undefined)));
  if (
    copy.legacyBuilderDrafts !== undefined &&
    !(
      Array.isArray(copy.legacyBuilderDrafts) &&
      copy.legacyBuilderDrafts.every((n) => isPlainObject(n) && typeof n.reportId === 'string' && draftReports.has(n.reportId) && typeof n.text === 'string')
    )
  ) {
    throw new Error('Invalid retained Builder notes in this recovery copy.');
  }
  for (const draft of copy.drafts) {
    const d = draft as PlainObject;
    const metadata = isPlainObject(d?.metadata) ? d.metadata : null;
    if (
      !isPlainObject(d) ||
      d.version !== 1 ||
      !sameOwner(d.owner, owner) ||
      typeof d.reportId !== 'string' ||
      !isPlainObject(d.payload) ||
      d.payload.id !== d.reportId ||
      !metadata ||
      (metadata.saveAiObservationDraft !== undefined && typeof metadata.saveAiObservationDraft !== 'boolean') ||
      !(d.baseline === null || isPlainObject(d.baseline)) ||
      typeof d.revision !== 'string' ||
      typeof d.key !== 'string' ||
      typeof d.pending !== 'boolean'
    ) {
      throw new Error('This copy contains an invalid draft.');
    }
    for (const list of ['deletedBoardIds', 'deletedCircuitIds', 'deletedObservationIds']) {
      if (metadata[list] !== undefined && !isStringList(metadata[list])) throw new Error('Invalid deletion recovery metadata.');
    }
  }
  const ids = new Set<string>();
  for (const asset of copy.assets) {
    const a = asset as PlainObject;
    if (
      !isPlainObject(a) ||
      typeof a.id !== 'string' ||
      a.id === '' ||
      typeof a.type !== 'string' ||
      typeof a.base64 !== 'string' ||
      !STRICT_BASE64.test(a.base64)
    ) {
      throw new Error('Invalid recovery photo.');
    }
    if (ids.has(a.id)) throw new Error('Duplicate recovery photo identities.');
    ids.add(a.id);
  }
  for (const upload of copy.pendingUploads) {
    const u = upload as PlainObject;
    if (
      !isPlainObject(u) ||
      typeof u.localId !== 'string' ||
      typeof u.observationId !== 'string' ||
      typeof u.timestamp !== 'number' ||
      (u.ownerId !== undefined && u.ownerId !== owner.userId) ||
      (u.companyId !== undefined && u.companyId !== owner.companyId) ||
      (u.targetType !== undefined && !TARGET_TYPES.has(u.targetType as string)) ||
      (u.replacesPhotos !== undefined && !isStringList(u.replacesPhotos))
    ) {
      throw new Error('Invalid recovery upload metadata.');
    }
  }
  return copy as unknown as StorageRecoveryCopy;
}

/**
 * The id of every "local:<id>" photo reference found anywhere in the values.
 * The photo store keeps bytes and queue entries under the bare id, so that is
 * what is returned; a malformed reference names no photo.
 */
export function localPhotoIds(values: readonly unknown[]): string[] {
  const found = new Set<string>();
  const stack = [...values];
  while (stack.length) {
    const next = stack.pop();
    if (typeof next === 'string') {
      const id = localPhotoId(next);
      if (id) found.add(id);
    } else if (Array.isArray(next)) stack.push(...next);
    else if (next !== null && typeof next === 'object') stack.push(...Object.values(next));
  }
  return [...found];
}
