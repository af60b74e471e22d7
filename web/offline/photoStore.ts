import {z} from 'zod';
import {assertStorageWritable, reportStorageFailure} from '../platform/storageHealth.ts';
import {completeRecoveryExtra, getRecoverySnapshot, retainRecoveryExtra, type PendingPhotoUpload as RecoveryPhotoUpload} from './drafts.ts';
import {keyvalTransaction, requestValue} from './keyval.ts';
import {isPlainObject} from '../base/merge.ts';
import {getOfflineOwner, isSameOwner, type OfflineOwner} from './rules/offlineOwner.ts';
import {LOCAL_PHOTO_PREFIX, localPhotoId} from './rules/photoReferences.ts';
import {PHOTO_STORAGE_TIMEOUT_MS} from './photoUploadOriginals.ts';
import {registerRecoveryPhotoSource} from './recoveryCopy.ts';

// Photos on this device: the images, the queue of photos waiting to be
// uploaded, the editors' photo drafts, the chain of references that replaced
// one another (a marked-up copy replaces its original) and the record of
// uploads the server confirmed. Nothing here is ever dropped because it could
// not be read: an unreadable record is kept aside and reported, and every
// write is held as unsaved work until it has reached storage.

export const PHOTO_QUEUE_UPDATED_EVENT = 'photo-queue-updated';
export const PHOTO_UPLOADED_EVENT = 'photo-uploaded';
export const PHOTO_LOCAL_REFS_UPDATED_EVENT = 'photo-local-refs-updated';
export const PENDING_UPLOADS_KEY = 'kelvanor-photo-uploads';
export const LOCAL_PHOTO_REFS_KEY = 'kelvanor-local-photo-ref-count';
export const PHOTO_REPLACEMENTS_KEY = 'kelvanor-photo-replacements';
export const OBSERVATION_PHOTO_DRAFT_PREFIX = 'kelvanor-observation-photo-draft:';
/** Where an unreadable queue is kept, with the time it was found, so the next write cannot overwrite it. */
export const UNREADABLE_UPLOADS_PREFIX = 'kelvanor-photo-uploads-unreadable:';
export const RETIRED_PHOTO_PREFIX = 'kelvanor-recovery-retired-photo:';
export const RETIRED_REPORT_PREFIX = 'kelvanor-recovery-retired:';

export const PHOTO_STORAGE_TIMEOUT = 'Photo storage timed out.';
export const PHOTO_FOR_ANOTHER_ACCOUNT = 'This photo is retained for another account.';
export const PHOTO_DRAFT_OTHER_OWNER = 'Sign in to the account that owns this photo draft.';
export const PHOTO_NO_LONGER_QUEUED = 'Photo upload is no longer queued for this account.';
export const PHOTO_RECOVERY_ACCOUNT_CHANGED = 'Photo recovery account changed.';
export const PHOTO_CHANGED_DURING_RECOVERY = 'A photo changed during recovery cleanup.';
export const PHOTO_QUEUE_UNREADABLE = 'The saved photo upload list could not be read. It has been kept aside; your photos remain on this device.';
const RECENT_UPLOAD_MS = 300_000;
const DRAFT_LOCK_PREFIX = 'kelvanor-photo-draft:';

const photoKey = (localId: string) => `photo_${localId}`;

// ---- stored shapes ---------------------------------------------------------------------------

export const PendingPhotoUpload = z
  .object({
    localId: z.string().min(1),
    ownerId: z.string().optional(),
    companyId: z.string().optional(),
    reportId: z.string().nullable(),
    observationId: z.string().min(1),
    timestamp: z.number(),
    targetType: z.enum(['lighting-fault', 'lighting-repair', 'pat-asset']).optional(),
    logbookId: z.string().optional(),
    // "pending" is what an editor writes when it hands a photo back to the uploader: attention cleared.
    state: z.enum(['pending', 'needs-attention']).optional(),
    lastError: z.string().optional(),
    verifyBeforeUpload: z.boolean().optional(),
    replacesPhotos: z.array(z.string()).optional(),
  })
  .passthrough();
export type PendingPhotoUpload = z.infer<typeof PendingPhotoUpload>;
export interface NewPhotoUpload {
  localId: string;
  observationId: string;
  timestamp: number;
  ownerId?: string;
  companyId?: string;
  reportId?: string | null;
  targetType?: PendingPhotoUpload['targetType'];
  logbookId?: string;
  state?: PendingPhotoUpload['state'];
  lastError?: string;
  replacesPhotos?: string[];
}

const DraftForm = z.record(z.string(), z.unknown());
export const ObservationPhotoDraft = z.object({
  id: z.string().min(1),
  owner: z.object({userId: z.string(), companyId: z.string()}),
  reportId: z.string(),
  isNew: z.boolean(),
  base: DraftForm,
  value: DraftForm.and(z.object({id: z.string()})),
  localIds: z.array(z.string()),
  replacements: z.array(z.object({localId: z.string(), replaces: z.array(z.string())})),
  updated: z.number(),
  storing: z.object({id: z.string(), sources: z.array(z.string()).optional()}).optional(),
  submitted: z.boolean(),
  reportRevision: z.union([z.string(), z.number()]).optional(),
});
export type ObservationPhotoDraft = z.infer<typeof ObservationPhotoDraft>;

// ---- small helpers ---------------------------------------------------------------------------

function announce(name: string, detail?: unknown): void {
  const target = globalThis as {dispatchEvent?: (e: Event) => boolean};
  target.dispatchEvent?.(detail === undefined ? new Event(name) : new CustomEvent(name, {detail}));
}

function storage(): Storage | undefined {
  return (globalThis as {localStorage?: Storage}).localStorage;
}

const ownerKey = (owner: OfflineOwner) => JSON.stringify([owner.userId, owner.companyId]);

/**
 * A write that must not be lost: the value is held as unsaved work of the
 * draft store (which guards navigation and retries it) until the write has
 * reached storage; a failure is reported to storage health and rethrown.
 */
async function durableWrite(extraId: string, value: unknown, operation: string, write: () => Promise<void> | void): Promise<void> {
  assertStorageWritable();
  let revision: string | null = null;
  try {
    revision = retainRecoveryExtra(extraId, value, async () => write());
  } catch {
    // Signed out: nothing to hold the value for; the write itself still runs.
  }
  try {
    await write();
  } catch (error) {
    reportStorageFailure(error, 'media', operation);
    throw error;
  }
  if (revision) completeRecoveryExtra(extraId, revision);
}

// ---- photo bytes -----------------------------------------------------------------------------

const keyvalOptions = (mode: IDBTransactionMode, timeoutMessage = PHOTO_STORAGE_TIMEOUT) => ({
  mode,
  timeoutMs: PHOTO_STORAGE_TIMEOUT_MS,
  timeoutMessage,
  abortMessage: 'Photo storage could not be written.',
});

export async function savePhotoBlob(localId: string, blob: Blob): Promise<void> {
  await durableWrite(photoKey(localId), blob, 'save photo bytes', () =>
    keyvalTransaction(keyvalOptions('readwrite'), async (store) => {
      await requestValue(store.put(blob, photoKey(localId)));
    }),
  );
}

export async function getPhotoBlob(localId: string): Promise<Blob | undefined> {
  const value = await keyvalTransaction(keyvalOptions('readonly'), async (store) => requestValue(store.get(photoKey(localId))));
  return value instanceof Blob ? value : undefined;
}

export async function deletePhotoBlob(localId: string): Promise<void> {
  await keyvalTransaction(keyvalOptions('readwrite'), async (store) => {
    await requestValue(store.delete(photoKey(localId)));
  });
}

// ---- images ----------------------------------------------------------------------------------

export interface CompressOptions {
  maxWidth?: number;
  maxHeight?: number;
  quality?: number;
  mimeType?: string;
  enhanceContrast?: boolean;
}

type Drawable = HTMLCanvasElement | HTMLImageElement | ImageBitmap;

function sizeOf(source: Drawable): {width: number; height: number} {
  if ('naturalWidth' in source) return {width: source.naturalWidth, height: source.naturalHeight};
  return {width: source.width, height: source.height};
}

/** The size a photo is drawn at: unchanged within both limits, else scaled by the smaller ratio and rounded. */
export function fittedSize(width: number, height: number, maxWidth: number, maxHeight: number): {width: number; height: number} {
  if (width <= maxWidth && height <= maxHeight) return {width, height};
  const scale = Math.min(maxWidth / width, maxHeight / height);
  return {width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale))};
}

/** A JPEG (or the given type) of the source on an opaque canvas, scaled to fit the maxima with its aspect kept. */
export async function compressImage(source: Drawable, options: CompressOptions = {}): Promise<Blob> {
  const {maxWidth = 2000, maxHeight = 2000, quality = 0.88, mimeType = 'image/jpeg'} = options;
  const natural = sizeOf(source);
  let drawable: CanvasImageSource = source;
  if ('naturalWidth' in source) {
    // An image element is first drawn at its natural size, so a CSS size never scales it.
    const full = document.createElement('canvas');
    full.width = natural.width;
    full.height = natural.height;
    full.getContext('2d')?.drawImage(source, 0, 0);
    drawable = full;
  }
  const size = fittedSize(natural.width, natural.height, maxWidth, maxHeight);
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  const ctx = canvas.getContext('2d', {alpha: false});
  if (!ctx) throw new Error('Failed to get 2D context');
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, size.width, size.height);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  if (options.enhanceContrast) ctx.filter = 'contrast(1.1)';
  ctx.drawImage(drawable, 0, 0, size.width, size.height);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, mimeType, quality));
  if (!blob) throw new Error('Failed to create blob from canvas');
  return blob;
}

/** The form observation photos are stored and uploaded in: at most 1024 x 1024, JPEG quality 0.75. */
export async function makePhotoThumbnail(blob: Blob): Promise<Blob> {
  const bitmap = await createImageBitmap(blob);
  try {
    return await compressImage(bitmap, {maxWidth: 1024, maxHeight: 1024, quality: 0.75, mimeType: 'image/jpeg'});
  } finally {
    bitmap.close();
  }
}

export interface PATAppliancePhoto {
  id: string;
  /** A small JPEG data URL the schedule row shows. */
  thumbnail: string;
}

async function scaledJpeg(file: Blob, max: number, quality: number): Promise<Blob> {
  const bitmap = await createImageBitmap(file);
  try {
    return await compressImage(bitmap, {maxWidth: max, maxHeight: max, quality, mimeType: 'image/jpeg'});
  } finally {
    bitmap.close();
  }
}

const dataUrlOf = (blob: Blob) =>
  new Promise<string>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('The photo could not be read.'));
    reader.readAsDataURL(blob);
  });

/**
 * Keeps a PAT appliance photo on the device (a JPEG of at most 1024 px) and
 * queues it; the schedule keeps the returned id and thumbnail in the row.
 */
export async function attachPatAppliancePhoto(reportId: string, applianceId: string, file: Blob): Promise<PATAppliancePhoto> {
  const owner = getOfflineOwner();
  if (!owner || !reportId) throw new Error('Save the PAT report before attaching a photo.');
  const image = await scaledJpeg(file, 1024, 0.75);
  const thumbnail = await dataUrlOf(await scaledJpeg(file, 88, 0.65));
  const id = crypto.randomUUID();
  if (!isSameOwner(owner)) throw new Error('The signed-in account changed.');
  await savePhotoBlob(id, image);
  if (!isSameOwner(owner)) {
    await deletePhotoBlob(id).catch(() => undefined);
    throw new Error('The signed-in account changed.');
  }
  await addToUploadQueue({
    targetType: 'pat-asset',
    reportId,
    observationId: applianceId,
    localId: id,
    timestamp: Date.now(),
    ownerId: owner.userId,
    companyId: owner.companyId,
  });
  return {id, thumbnail};
}

export async function discardPatAppliancePhoto(localId: string): Promise<void> {
  const owner = getOfflineOwner();
  const item = getUploadQueue().find((i) => i.localId === localId && i.targetType === 'pat-asset' && isSameOwner(photoUploadOwner(i), owner));
  if (!item) return;
  await removeFromUploadQueue(localId);
  await deletePhotoBlob(localId).catch(() => undefined);
}

// ---- upload queue ----------------------------------------------------------------------------

/**
 * The stored queue of every owner. A value that cannot be parsed is never
 * taken for an empty queue: it is copied aside under its own key (and checked
 * there) and reported to storage health before anything may write the queue
 * again; when it cannot be kept aside, reading fails and so does every write.
 */
export function getUploadQueue(): PendingPhotoUpload[] {
  const store = storage();
  const text = store?.getItem(PENDING_UPLOADS_KEY) ?? null;
  if (text === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    value = undefined;
  }
  if (Array.isArray(value)) {
    return value.filter((item): item is PendingPhotoUpload => PendingPhotoUpload.safeParse(item).success);
  }
  const asideKey = `${UNREADABLE_UPLOADS_PREFIX}${Date.now()}`;
  try {
    store!.setItem(asideKey, text);
    if (store!.getItem(asideKey) !== text) throw new Error('The copy could not be verified.');
    store!.removeItem(PENDING_UPLOADS_KEY);
  } catch (error) {
    reportStorageFailure(error, 'media', 'keep unreadable photo upload list');
    throw new Error(PHOTO_QUEUE_UNREADABLE, {cause: error});
  }
  reportStorageFailure(new Error(PHOTO_QUEUE_UNREADABLE), 'media', 'read photo upload list');
  return [];
}

async function writeQueue(items: PendingPhotoUpload[]): Promise<void> {
  await durableWrite(PENDING_UPLOADS_KEY, items, 'save photo recovery metadata', () => {
    const store = storage();
    if (!store) throw new Error('Photo recovery metadata cannot be stored on this device.');
    store.setItem(PENDING_UPLOADS_KEY, JSON.stringify(items));
  });
}

const ownerOf = (item: PendingPhotoUpload): OfflineOwner | null =>
  item.ownerId !== undefined && item.companyId !== undefined ? {userId: item.ownerId, companyId: item.companyId} : null;

const documentHasObservation = (doc: unknown, observationId: string, reportId: string) =>
  isPlainObject(doc) &&
  doc.id === reportId &&
  Array.isArray(doc.observations) &&
  (doc.observations as unknown[]).some((o) => isPlainObject(o) && o.id === observationId);

/** The owner of a queue item: its own fields, or for an old item the account whose saved draft holds its observation. */
export function photoUploadOwner(item: PendingPhotoUpload): OfflineOwner | null {
  const own = ownerOf(item);
  if (own) return own;
  if (item.ownerId !== undefined || item.companyId !== undefined) return null;
  if (item.targetType || !item.reportId) return null;
  let drafts: readonly {owner: OfflineOwner; payload: unknown; baseline: unknown; reportId: string}[];
  try {
    drafts = [...getRecoverySnapshot().drafts.values()];
  } catch {
    return null;
  }
  const holder = drafts.find(
    (d) =>
      d.reportId === item.reportId &&
      (documentHasObservation(d.payload, item.observationId, item.reportId) || documentHasObservation(d.baseline, item.observationId, item.reportId)),
  );
  return holder ? {userId: holder.owner.userId, companyId: holder.owner.companyId} : null;
}

export async function getOwnedUploadQueue(owner: OfflineOwner | null = getOfflineOwner()): Promise<PendingPhotoUpload[]> {
  if (!owner || !isSameOwner(owner)) return [];
  return getUploadQueue().filter((item) => isSameOwner(photoUploadOwner(item), owner));
}

/** Old items without owner fields become the current owner's when their owner can be derived and is the current one. */
export async function claimLegacyPhotoUploads(): Promise<void> {
  const owner = getOfflineOwner();
  if (!owner) return;
  const items = getUploadQueue();
  let changed = false;
  const next = items.map((item) => {
    if (item.ownerId !== undefined || item.companyId !== undefined) return item;
    if (!isSameOwner(photoUploadOwner(item), owner)) return item;
    changed = true;
    return {...item, ownerId: owner.userId, companyId: owner.companyId};
  });
  if (changed) await writeQueue(next);
}

function clearRetiredMarker(localId: string, owner: OfflineOwner): void {
  try {
    storage()?.removeItem(`${RETIRED_PHOTO_PREFIX}${JSON.stringify([owner.userId, owner.companyId, localId])}`);
  } catch {
    // the marker only keeps a handed-over photo out of the queue
  }
}

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** Queues a photo, or merges it into the item already queued under its local id. */
export async function addToUploadQueue(item: NewPhotoUpload): Promise<void> {
  const current = getOfflineOwner();
  const withOwner: PendingPhotoUpload = {
    ...item,
    reportId: item.reportId ?? null,
    ...(item.ownerId === undefined && item.companyId === undefined && current ? {ownerId: current.userId, companyId: current.companyId} : {}),
  };
  const items = getUploadQueue();
  const index = items.findIndex((i) => i.localId === item.localId);
  let next = items;
  if (index >= 0) {
    const existing = items[index]!;
    const newOwner = ownerOf(withOwner);
    const existingOwner = ownerOf(existing);
    if (!isSameOwner(existingOwner, newOwner) && !isSameOwner(photoUploadOwner(existing), newOwner)) {
      throw new Error(PHOTO_FOR_ANOTHER_ACCOUNT);
    }
    const merged: PendingPhotoUpload = {...existing};
    if (withOwner.ownerId !== undefined) merged.ownerId = withOwner.ownerId;
    if (withOwner.companyId !== undefined) merged.companyId = withOwner.companyId;
    if (withOwner.state) {
      merged.state = withOwner.state;
      if (withOwner.lastError !== undefined) merged.lastError = withOwner.lastError;
      else delete merged.lastError;
    }
    merged.observationId = existing.observationId || withOwner.observationId;
    merged.reportId = existing.reportId ?? withOwner.reportId ?? null;
    merged.timestamp = Math.min(existing.timestamp, withOwner.timestamp);
    if (withOwner.replacesPhotos) merged.replacesPhotos = withOwner.replacesPhotos;
    if (!sameJson(merged, existing)) next = items.map((v, i) => (i === index ? merged : v));
  } else {
    next = [...items, withOwner];
  }
  if (next !== items) {
    await writeQueue(next);
    announce(PHOTO_QUEUE_UPDATED_EVENT);
  }
  const owner = ownerOf(withOwner);
  if (owner && isSameOwner(owner)) clearRetiredMarker(item.localId, owner);
}

export async function removeFromUploadQueue(localId: string): Promise<void> {
  const owner = getOfflineOwner();
  const items = getUploadQueue();
  const next = items.filter((i) => !(i.localId === localId && isSameOwner(photoUploadOwner(i), owner)));
  if (next.length === items.length) return;
  await writeQueue(next);
  announce(PHOTO_QUEUE_UPDATED_EVENT);
}

/**
 * After a complete recovery backup has been confirmed: the items it carried
 * leave the queue, exactly as they were backed up. Callers hand over only on a
 * receipt that says the backup is complete; with omissions nothing leaves.
 */
export async function retireBackedUpPhotoUploads(items: readonly PendingPhotoUpload[], owner: OfflineOwner): Promise<void> {
  if (!isSameOwner(owner)) throw new Error(PHOTO_RECOVERY_ACCOUNT_CHANGED);
  const stored = getUploadQueue();
  const retiring = new Map(items.map((i) => [i.localId, i]));
  for (const item of stored) {
    const backedUp = retiring.get(item.localId);
    if (backedUp && !sameJson(item, backedUp)) throw new Error(PHOTO_CHANGED_DURING_RECOVERY);
  }
  const next = stored.filter((i) => !retiring.has(i.localId));
  const removed = stored.length - next.length;
  if (removed > 0) {
    await writeQueue(next);
    setLocalPhotoRefCount(Math.max(0, getLocalPhotoRefCount() - removed));
  }
  announce(PHOTO_QUEUE_UPDATED_EVENT);
}

async function changeOwnedItem(localId: string, change: (item: PendingPhotoUpload) => PendingPhotoUpload, missing?: string): Promise<void> {
  const owner = getOfflineOwner();
  const items = getUploadQueue();
  const index = items.findIndex((i) => i.localId === localId && isSameOwner(photoUploadOwner(i), owner));
  if (index < 0) {
    if (missing) throw new Error(missing);
    return;
  }
  const next = change(items[index]!);
  if (sameJson(next, items[index])) return;
  await writeQueue(items.map((v, i) => (i === index ? next : v)));
  announce(PHOTO_QUEUE_UPDATED_EVENT);
}

/** Marks the photo as sent, before the first byte goes: a pass that is cut off asks the server before sending again. */
export async function recordPhotoUploadAttempt(localId: string): Promise<void> {
  await changeOwnedItem(localId, (item) => ({...item, verifyBeforeUpload: true}), PHOTO_NO_LONGER_QUEUED);
}

export async function markUploadNeedsAttention(localId: string, message: string): Promise<void> {
  await changeOwnedItem(localId, (item) => ({...item, state: 'needs-attention', lastError: message}));
}

// ---- hand-over markers -----------------------------------------------------------------------

export function readRecoveryRetiredMarker(reportId: string): string | null {
  const owner = getOfflineOwner();
  if (!owner) return null;
  try {
    return storage()?.getItem(`${RETIRED_REPORT_PREFIX}${JSON.stringify([owner.userId, owner.companyId, reportId])}`) ?? null;
  } catch {
    return null;
  }
}

export function isPhotoRetired(localId: string): boolean {
  const owner = getOfflineOwner();
  if (!owner) return false;
  try {
    return storage()?.getItem(`${RETIRED_PHOTO_PREFIX}${JSON.stringify([owner.userId, owner.companyId, localId])}`) != null;
  } catch {
    return false;
  }
}

// ---- local reference count -------------------------------------------------------------------

const countKey = (owner: OfflineOwner) => `${LOCAL_PHOTO_REFS_KEY}:${ownerKey(owner)}`;

export function getLocalPhotoRefCount(): number {
  const owner = getOfflineOwner();
  if (!owner) return 0;
  const value = Number.parseInt(storage()?.getItem(countKey(owner)) ?? '', 10);
  return Number.isFinite(value) && value > 0 ? value : 0;
}

function setLocalPhotoRefCount(count: number): void {
  const owner = getOfflineOwner();
  if (!owner) return;
  try {
    storage()?.setItem(countKey(owner), String(Math.max(0, count)));
  } catch (error) {
    reportStorageFailure(error, 'media', 'save local photo count');
  }
  announce(PHOTO_LOCAL_REFS_UPDATED_EVENT);
}

export function markLocalPhotoRefUploaded(): void {
  setLocalPhotoRefCount(getLocalPhotoRefCount() - 1);
}

/**
 * Run by the open editors: every local photo their observations still list
 * gets a queue item, so a photo whose item was lost is uploaded all the same;
 * photos handed over for manual recovery stay out. Answers how many were added.
 */
export async function ensureUploadQueueForLocalPhotos(observations: readonly unknown[]): Promise<number> {
  const owner = getOfflineOwner();
  if (!owner) return 0;
  const items = getUploadQueue();
  const queued = new Set(items.map((i) => i.localId));
  const added: PendingPhotoUpload[] = [];
  let counted = 0;
  for (const observation of observations) {
    if (!isPlainObject(observation) || typeof observation.id !== 'string' || !Array.isArray(observation.photos)) continue;
    const reportId = typeof observation.reportId === 'string' ? observation.reportId : null;
    if (reportId && readRecoveryRetiredMarker(reportId) && !hasPendingStoredDraft(reportId)) continue;
    for (const ref of observation.photos) {
      const id = localPhotoId(ref);
      if (!id || isPhotoRetired(id) || localPhotoId(resolvePhotoReplacement(ref as string)) === null) continue;
      counted++;
      if (queued.has(id)) continue;
      queued.add(id);
      added.push({localId: id, ownerId: owner.userId, companyId: owner.companyId, observationId: observation.id, reportId, timestamp: Date.now()});
    }
  }
  setLocalPhotoRefCount(counted);
  if (added.length > 0) {
    await writeQueue([...items, ...added]);
    announce(PHOTO_QUEUE_UPDATED_EVENT);
  }
  return added.length;
}

function hasPendingStoredDraft(reportId: string): boolean {
  try {
    return [...getRecoverySnapshot().drafts.values()].some((d) => d.reportId === reportId && isSameOwner(d.owner) && d.pending);
  } catch {
    return false;
  }
}

// ---- replacement chain -----------------------------------------------------------------------

interface ReplacementEntry {
  target: string;
  uploadedSource?: string;
}

const recentUploads = new Map<string, {url: string; at: number}>();

function readReplacements(): Record<string, ReplacementEntry> {
  try {
    const value: unknown = JSON.parse(storage()?.getItem(PHOTO_REPLACEMENTS_KEY) ?? '{}');
    if (!isPlainObject(value)) return {};
    const out: Record<string, ReplacementEntry> = {};
    for (const [ref, entry] of Object.entries(value)) {
      if (isPlainObject(entry) && typeof entry.target === 'string') {
        out[ref] = {target: entry.target, ...(typeof entry.uploadedSource === 'string' ? {uploadedSource: entry.uploadedSource} : {})};
      }
    }
    return out;
  } catch {
    return {};
  }
}

async function writeReplacements(map: Record<string, ReplacementEntry>): Promise<void> {
  await durableWrite(PHOTO_REPLACEMENTS_KEY, map, 'save photo replacements', () => {
    storage()?.setItem(PHOTO_REPLACEMENTS_KEY, JSON.stringify(map));
  });
}

/** The map lives in localStorage and is read fresh on every use; kept for callers that wait for it. */
export function loadPhotoReplacements(): Promise<void> {
  return Promise.resolve();
}

function recentUpload(ref: string): string | undefined {
  const hit = recentUploads.get(ref);
  if (!hit) return undefined;
  if (Date.now() - hit.at > RECENT_UPLOAD_MS) {
    recentUploads.delete(ref);
    return undefined;
  }
  return hit.url;
}

/** The newest reference that replaced this one: the stored targets, then this session's uploads, stopping on a cycle. */
export function resolvePhotoReplacement(ref: string): string {
  const map = readReplacements();
  const seen = new Set<string>([ref]);
  let current = ref;
  for (;;) {
    const next = map[current]?.target ?? recentUpload(current);
    if (next === undefined || seen.has(next)) return current;
    seen.add(next);
    current = next;
  }
}

export function uploadedSourceOf(ref: string): string {
  return readReplacements()[ref]?.uploadedSource ?? ref;
}

/** Every ref now points to the target, and so does every entry that pointed to one of them. */
export async function retargetPhotoRefs(refs: readonly string[], target: string): Promise<void> {
  const map = readReplacements();
  const moving = new Set(refs.filter((r) => r && r !== target));
  for (const ref of moving) map[ref] = {...map[ref], target};
  for (const entry of Object.values(map)) if (moving.has(entry.target)) entry.target = target;
  await writeReplacements(map);
}

/** The upload of "local:<localId>" became url: held in memory a while, and recorded in the chain. */
export async function rememberUploadedPhoto(localId: string, url: string): Promise<void> {
  const ref = `${LOCAL_PHOTO_PREFIX}${localId}`;
  recentUploads.set(ref, {url, at: Date.now()});
  const map = readReplacements();
  const entry = map[ref];
  if (entry && entry.target !== url) {
    map[url] = {target: entry.target};
    map[ref] = {...entry, uploadedSource: url};
  } else if (!entry) {
    map[ref] = {target: url};
  }
  for (const [key, other] of Object.entries(map)) if (key !== ref && other.target === ref) other.target = url;
  await writeReplacements(map).catch(() => undefined);
}

// ---- photo drafts ----------------------------------------------------------------------------

const draftKey = (draft: {owner: OfflineOwner; id: string}) => `${OBSERVATION_PHOTO_DRAFT_PREFIX}${ownerKey(draft.owner)}:${draft.id}`;

/** The stored text of a draft, to tell whether another window changed it since it was read. */
export function storedDraftText(draft: ObservationPhotoDraft): string | null {
  return storage()?.getItem(draftKey(draft)) ?? null;
}

/** The owner's drafts, newest first. Records that do not check out are left in place and not offered. */
export function readPhotoDrafts(owner: OfflineOwner | null = getOfflineOwner()): ObservationPhotoDraft[] {
  const store = storage();
  if (!owner || !store) return [];
  const prefix = `${OBSERVATION_PHOTO_DRAFT_PREFIX}${ownerKey(owner)}:`;
  const out: ObservationPhotoDraft[] = [];
  for (let i = 0; i < store.length; i++) {
    const key = store.key(i);
    if (!key?.startsWith(prefix)) continue;
    try {
      const parsed = ObservationPhotoDraft.safeParse(JSON.parse(store.getItem(key) ?? ''));
      if (parsed.success && isSameOwner(parsed.data.owner, owner) && draftKey(parsed.data) === key) out.push(parsed.data);
    } catch {
      // kept as it is
    }
  }
  return out.sort((a, b) => b.updated - a.updated);
}

export async function savePhotoDraft(draft: ObservationPhotoDraft): Promise<void> {
  if (!isSameOwner(draft.owner)) throw new Error(PHOTO_DRAFT_OTHER_OWNER);
  const record = ObservationPhotoDraft.parse(draft);
  await durableWrite(draftKey(record), record, 'save observation photo draft', () => {
    storage()?.setItem(draftKey(record), JSON.stringify(record));
  });
}

export async function clearPhotoDraft(draft: ObservationPhotoDraft): Promise<void> {
  if (!isSameOwner(draft.owner)) return;
  storage()?.removeItem(draftKey(draft));
}

const heldInTab = new Set<string>();

/** Takes a draft's lock when it is free (never waits); the answer releases it. */
export async function tryLockDraft(draft: {owner: OfflineOwner; id: string}): Promise<(() => void) | null> {
  const name = `${DRAFT_LOCK_PREFIX}${draftKey(draft)}`;
  const locks = (globalThis.navigator as {locks?: LockManager} | undefined)?.locks;
  if (!locks) {
    if (heldInTab.has(name)) return null;
    heldInTab.add(name);
    return () => heldInTab.delete(name);
  }
  return new Promise((resolve) => {
    void locks.request(name, {ifAvailable: true}, (lock) => {
      if (!lock) {
        resolve(null);
        return undefined;
      }
      return new Promise<void>((release) => resolve(() => release()));
    });
  });
}

function sameKind(stored: ObservationPhotoDraft, fresh: ObservationPhotoDraft): boolean {
  if (stored.submitted || stored.reportId !== fresh.reportId || !isSameOwner(stored.owner, fresh.owner)) return false;
  if (stored.isNew !== fresh.isNew) return false;
  return fresh.isNew || stored.base.id === fresh.base.id;
}

/**
 * Offers the owner's unsubmitted drafts of the same report and kind, newest
 * first, then the fresh one, and claims the first whose lock is free and whose
 * stored copy has not changed since it was listed. A draft whose photo write
 * was interrupted gets that photo back when its image exists. The answer
 * cancels the claim and releases the lock.
 */
export function flushPhotoDrafts(fresh: ObservationPhotoDraft, onClaim: (draft: ObservationPhotoDraft) => void, onFail: () => void): () => void {
  let cancelled = false;
  let release: (() => void) | null = null;
  void (async () => {
    try {
      const stored = readPhotoDrafts(fresh.owner).filter((d) => d.id !== fresh.id && sameKind(d, fresh));
      for (const candidate of [...stored, fresh]) {
        if (cancelled) return;
        const text = candidate === fresh ? null : storedDraftText(candidate);
        const unlock = await tryLockDraft(candidate);
        if (!unlock) continue;
        if (cancelled) {
          unlock();
          return;
        }
        let claimed = candidate;
        if (candidate !== fresh) {
          if (storedDraftText(candidate) !== text) {
            unlock();
            continue;
          }
          claimed = await completeInterruptedWrite(candidate);
          if (claimed !== candidate) await savePhotoDraft(claimed);
        }
        release = unlock;
        onClaim(claimed);
        return;
      }
    } catch {
      if (!cancelled) onFail();
    }
  })();
  return () => {
    cancelled = true;
    release?.();
    release = null;
  };
}

async function completeInterruptedWrite(draft: ObservationPhotoDraft): Promise<ObservationPhotoDraft> {
  const storing = draft.storing;
  if (!storing) return draft;
  const ref = `${LOCAL_PHOTO_PREFIX}${storing.id}`;
  const photos = Array.isArray(draft.value.photos) ? (draft.value.photos as string[]) : [];
  const image = await getPhotoBlob(storing.id).catch(() => undefined);
  const {storing: _done, ...rest} = draft;
  if (!image || photos.includes(ref)) return rest;
  const sources = storing.sources ?? [];
  const nextPhotos =
    sources.length > 0 && photos.some((p) => sources.includes(p)) ? [...new Set(photos.map((p) => (sources.includes(p) ? ref : p)))] : [...photos, ref];
  return {
    ...rest,
    value: {...draft.value, photos: nextPhotos},
    localIds: [...new Set([...draft.localIds, storing.id])],
    replacements: [...draft.replacements, {localId: storing.id, replaces: sources}],
  };
}

/** Deletes the images (and upload items) of created or replaced local photos that are no longer kept. */
export async function discardUnusedLocalPhotos(
  keptLocalIds: readonly string[],
  createdLocalIds: readonly string[],
  replacedRefLists: readonly (readonly string[])[],
): Promise<void> {
  const kept = new Set(keptLocalIds);
  const candidates = new Set(createdLocalIds);
  for (const list of replacedRefLists)
    for (const ref of list) {
      const id = localPhotoId(ref);
      if (id) candidates.add(id);
    }
  for (const id of candidates) {
    if (kept.has(id)) continue;
    await removeFromUploadQueue(id).catch(() => undefined);
    await deletePhotoBlob(id).catch(() => undefined);
  }
}

// ---- server photos ---------------------------------------------------------------------------

export class PhotoRequestError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
    this.name = 'PhotoRequestError';
  }
}

/** Asks the server to drop an uploaded photo from an observation before the reference leaves it. */
export async function detachObservationPhoto(
  apiBaseUrl: string,
  request: {token: string; reportId: string; observationId: string; url: string},
): Promise<{status: 'detached'; url: string; photos?: string[]}> {
  const {token, ...body} = request;
  let response: Response;
  try {
    response = await fetch(`${apiBaseUrl}/api/assets/detach-observation-photo`, {
      method: 'POST',
      headers: {'Content-Type': 'application/json', Authorization: `Bearer ${token}`},
      body: JSON.stringify(body),
      signal: AbortSignal.timeout(45_000),
    });
  } catch {
    throw new PhotoRequestError('Photo upload timed out. It will retry when the connection is stable.', 0);
  }
  const textOf = async () => (await response.text().catch(() => '')).trim();
  if (!response.ok) {
    const text = await textOf();
    throw new PhotoRequestError(`Photo detach failed (HTTP ${response.status})${text ? `: ${text}` : ''}`, response.status);
  }
  const answer = (await response.json().catch(() => null)) as {status?: unknown; url?: unknown; photos?: unknown} | null;
  if (
    !answer ||
    answer.status !== 'detached' ||
    answer.url !== body.url ||
    (answer.photos !== undefined && !(Array.isArray(answer.photos) && !answer.photos.includes(body.url)))
  ) {
    throw new PhotoRequestError('Photo removal is waiting for a valid server acknowledgement.', response.status);
  }
  return {status: 'detached', url: body.url, ...(Array.isArray(answer.photos) ? {photos: answer.photos as string[]} : {})};
}

// Recovery copies read photo bytes and the queue through the store.
registerRecoveryPhotoSource({
  readBlob: async (localId: string) => (await getPhotoBlob(localId)) ?? null,
  storeBlob: savePhotoBlob,
  readQueue: async () => getUploadQueue() as unknown as RecoveryPhotoUpload[],
});
