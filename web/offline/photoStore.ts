import {z} from 'zod';
import {keyvalTransaction, requestValue} from './keyval.ts';
import {getOfflineOwner, isSameOwner, type OfflineOwner} from './offlineOwner.ts';
import {LOCAL_PHOTO_PREFIX, localPhotoId} from './photoReferences.ts';

// Observation photos on this device: the images, the queue of photos waiting
// to be uploaded, the editors' photo drafts and the chain of references that
// replaced one another (a marked-up copy replaces its original). Everything is
// kept in the journal's key-value store under the owner it belongs to, so a
// reload, a restart or a failed save never loses a photo.
//
// The uploader itself (sending queued photos and announcing "photo-uploaded")
// is not part of this module: until it runs, photos stay "local:" references.

export const PHOTO_QUEUE_UPDATED_EVENT = 'photo-queue-updated';
export const PHOTO_UPLOADED_EVENT = 'photo-uploaded';
export const PHOTO_STORAGE_TIMEOUT = 'Photo storage timed out.';
export const PHOTO_FOR_ANOTHER_ACCOUNT = 'This photo is retained for another account.';
export const PHOTO_DRAFT_OTHER_OWNER = 'Sign in to the account that owns this photo draft.';
const PHOTO_STORAGE_TIMEOUT_MS = 4_000;
const QUEUE_KEY = 'photo-upload-queue';
const DRAFTS_KEY = 'observation-photo-drafts';
const REPLACEMENTS_KEY = 'photo-replacements';
const RECENT_UPLOAD_MS = 300_000;
const DRAFT_LOCK_PREFIX = 'kelvanor-photo-draft:';

const photoKey = (localId: string) => `photo_${localId}`;

const Owner = z.object({userId: z.string(), companyId: z.string()});

export const PendingPhotoUpload = z.object({
  localId: z.string().min(1),
  observationId: z.string().min(1),
  reportId: z.string(),
  timestamp: z.number(),
  owner: Owner,
  state: z.enum(['pending', 'needs-attention']).optional(),
  lastError: z.string().optional(),
  replacesPhotos: z.array(z.string()).optional(),
});
export type PendingPhotoUpload = z.infer<typeof PendingPhotoUpload>;

const DraftForm = z.record(z.string(), z.unknown());
export const ObservationPhotoDraft = z.object({
  id: z.string().min(1),
  owner: Owner,
  reportId: z.string(),
  isNew: z.boolean(),
  base: DraftForm,
  value: DraftForm,
  localIds: z.array(z.string()),
  replacements: z.array(z.object({localId: z.string(), replaces: z.array(z.string())})),
  updated: z.number(),
  storing: z.object({id: z.string(), sources: z.array(z.string()).optional()}).optional(),
  submitted: z.boolean(),
  reportRevision: z.number().optional(),
});
export type ObservationPhotoDraft = z.infer<typeof ObservationPhotoDraft>;

function announce(name: string, detail?: unknown): void {
  const target = globalThis as {dispatchEvent?: (e: Event) => boolean};
  target.dispatchEvent?.(detail === undefined ? new Event(name) : new CustomEvent(name, {detail}));
}

async function readKey<T>(key: string): Promise<T | undefined> {
  return keyvalTransaction(
    {mode: 'readonly', timeoutMs: PHOTO_STORAGE_TIMEOUT_MS, timeoutMessage: PHOTO_STORAGE_TIMEOUT, abortMessage: 'Photo storage could not be read.'},
    async (store) => (await requestValue(store.get(key))) as T | undefined,
  );
}

async function updateKey<T>(key: string, change: (value: T | undefined) => T | undefined): Promise<T | undefined> {
  return keyvalTransaction(
    {mode: 'readwrite', timeoutMs: PHOTO_STORAGE_TIMEOUT_MS, timeoutMessage: PHOTO_STORAGE_TIMEOUT, abortMessage: 'Photo storage could not be written.'},
    async (store) => {
      const next = change((await requestValue(store.get(key))) as T | undefined);
      if (next === undefined) await requestValue(store.delete(key));
      else await requestValue(store.put(next, key));
      return next;
    },
  );
}

/** Records that fail their check are kept in storage untouched and left out of the answer. */
function parsed<T>(schema: z.ZodType<T>, values: unknown, label: string): T[] {
  if (!Array.isArray(values)) return [];
  const out: T[] = [];
  for (const value of values) {
    const result = schema.safeParse(value);
    if (result.success) out.push(result.data);
    else console.warn(`[PhotoStore] An unsupported ${label} record was retained.`);
  }
  return out;
}

// ---- images --------------------------------------------------------------------------------

export async function savePhotoBlob(localId: string, blob: Blob): Promise<void> {
  await updateKey<Blob>(photoKey(localId), () => blob);
}

export async function getPhotoBlob(localId: string): Promise<Blob | undefined> {
  const value = await readKey<unknown>(photoKey(localId));
  return value instanceof Blob ? value : undefined;
}

export async function deletePhotoBlob(localId: string): Promise<void> {
  await updateKey<Blob>(photoKey(localId), () => undefined);
}

export interface CompressOptions {
  maxWidth: number;
  maxHeight: number;
  quality: number;
  mimeType?: string;
  enhanceContrast?: boolean;
}

type Drawable = HTMLCanvasElement | HTMLImageElement | ImageBitmap;

function sizeOf(source: Drawable): {width: number; height: number} {
  if ('naturalWidth' in source) return {width: source.naturalWidth, height: source.naturalHeight};
  return {width: source.width, height: source.height};
}

/** A JPEG (or the given type) of the source scaled to fit the maxima, aspect kept. */
export async function compressImage(source: Drawable, options: CompressOptions): Promise<Blob> {
  const {width, height} = sizeOf(source);
  const scale = Math.min(1, options.maxWidth / Math.max(1, width), options.maxHeight / Math.max(1, height));
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(width * scale));
  canvas.height = Math.max(1, Math.round(height * scale));
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('The photo could not be processed on this device.');
  if (options.enhanceContrast) ctx.filter = 'contrast(1.1)';
  ctx.drawImage(source, 0, 0, canvas.width, canvas.height);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, options.mimeType ?? 'image/jpeg', options.quality));
  if (!blob) throw new Error('The photo could not be processed on this device.');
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

// ---- upload queue --------------------------------------------------------------------------

export async function getOwnedUploadQueue(owner: OfflineOwner | null = getOfflineOwner()): Promise<PendingPhotoUpload[]> {
  const items = parsed(PendingPhotoUpload, await readKey(QUEUE_KEY), 'photo upload');
  return items.filter((item) => isSameOwner(item.owner, owner));
}

async function changeQueue(change: (items: unknown[]) => unknown[]): Promise<void> {
  await updateKey<unknown[]>(QUEUE_KEY, (value) => change(Array.isArray(value) ? value : []));
  announce(PHOTO_QUEUE_UPDATED_EVENT);
}

const sameLocalId = (item: unknown, localId: string) => typeof item === 'object' && item !== null && (item as {localId?: unknown}).localId === localId;

export async function addToUploadQueue(item: Omit<PendingPhotoUpload, 'owner'>): Promise<void> {
  const owner = getOfflineOwner();
  if (!owner) throw new Error(PHOTO_FOR_ANOTHER_ACCOUNT);
  await changeQueue((items) => {
    const index = items.findIndex((i) => sameLocalId(i, item.localId));
    const existing = index >= 0 ? PendingPhotoUpload.safeParse(items[index]) : null;
    if (existing?.success && !isSameOwner(existing.data.owner, owner)) throw new Error(PHOTO_FOR_ANOTHER_ACCOUNT);
    const merged: PendingPhotoUpload = {
      ...(existing?.success ? existing.data : {}),
      ...item,
      owner,
      timestamp: existing?.success ? Math.min(existing.data.timestamp, item.timestamp) : item.timestamp,
    };
    if (item.state === 'pending') delete merged.lastError;
    return index >= 0 ? items.map((v, i) => (i === index ? merged : v)) : [...items, merged];
  });
}

export async function removeFromUploadQueue(localId: string): Promise<void> {
  const owner = getOfflineOwner();
  await changeQueue((items) => items.filter((i) => {
    if (!sameLocalId(i, localId)) return true;
    const item = PendingPhotoUpload.safeParse(i);
    return item.success && !isSameOwner(item.data.owner, owner);
  }));
}

export async function markUploadNeedsAttention(localId: string, message: string): Promise<void> {
  const owner = getOfflineOwner();
  await changeQueue((items) => items.map((i) => {
    const item = PendingPhotoUpload.safeParse(i);
    if (!sameLocalId(i, localId) || !item.success || !isSameOwner(item.data.owner, owner)) return i;
    return {...item.data, state: 'needs-attention', lastError: message};
  }));
}

// ---- replacement chain ---------------------------------------------------------------------

let replacements: Record<string, string> = {};
let replacementsLoaded: Promise<void> | null = null;
const recentUploads = new Map<string, {url: string; at: number}>();

/** Loads the stored chain once; until then only this session's replacements resolve. */
export function loadPhotoReplacements(): Promise<void> {
  replacementsLoaded ??= readKey<unknown>(REPLACEMENTS_KEY).then(
    (value) => {
      if (value && typeof value === 'object') {
        for (const [from, to] of Object.entries(value as Record<string, unknown>)) {
          if (typeof to === 'string' && !Object.hasOwn(replacements, from)) replacements[from] = to;
        }
      }
    },
    () => undefined,
  );
  return replacementsLoaded;
}

/** The newest reference that replaced this one, following the chain and stopping on a cycle. */
export function resolvePhotoReplacement(ref: string): string {
  const seen = new Set<string>([ref]);
  let current = ref;
  for (;;) {
    const next = replacements[current] ?? recentUpload(current);
    if (next === undefined || seen.has(next)) return current;
    seen.add(next);
    current = next;
  }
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

export async function retargetPhotoRefs(replacedRefs: readonly string[], newRef: string): Promise<void> {
  const next = {...replacements};
  for (const ref of replacedRefs) if (ref && ref !== newRef) next[ref] = newRef;
  await updateKey<Record<string, string>>(REPLACEMENTS_KEY, (stored) => ({...(stored ?? {}), ...next}));
  replacements = next;
}

/** Remembers an upload announced by the uploader, so that a reference held elsewhere still resolves. */
export function rememberUploadedPhoto(oldUrl: string, newUrl: string): void {
  recentUploads.set(oldUrl, {url: newUrl, at: Date.now()});
}

// ---- photo drafts --------------------------------------------------------------------------

async function readDrafts(): Promise<ObservationPhotoDraft[]> {
  return parsed(ObservationPhotoDraft, await readKey(DRAFTS_KEY), 'photo draft');
}

const draftMatches = (a: unknown, draft: ObservationPhotoDraft) =>
  typeof a === 'object' && a !== null && (a as {id?: unknown}).id === draft.id && isSameOwner((a as {owner?: OfflineOwner}).owner, draft.owner);

export async function savePhotoDraft(draft: ObservationPhotoDraft): Promise<void> {
  if (!isSameOwner(draft.owner)) throw new Error(PHOTO_DRAFT_OTHER_OWNER);
  const record = ObservationPhotoDraft.parse(draft);
  await updateKey<unknown[]>(DRAFTS_KEY, (value) => {
    const list = Array.isArray(value) ? value : [];
    return [...list.filter((d) => !draftMatches(d, record)), record];
  });
}

export async function clearPhotoDraft(draft: ObservationPhotoDraft): Promise<void> {
  if (!isSameOwner(draft.owner)) return;
  await updateKey<unknown[]>(DRAFTS_KEY, (value) => (Array.isArray(value) ? value : []).filter((d) => !draftMatches(d, draft)));
}

const heldInTab = new Set<string>();

/** Takes the per-draft lock when it is free; the answer releases it. */
async function tryLockDraft(id: string): Promise<(() => void) | null> {
  const locks = (globalThis.navigator as {locks?: LockManager} | undefined)?.locks;
  if (!locks) {
    if (heldInTab.has(id)) return null;
    heldInTab.add(id);
    return () => heldInTab.delete(id);
  }
  return new Promise((resolve) => {
    void locks.request(`${DRAFT_LOCK_PREFIX}${id}`, {ifAvailable: true}, (lock) => {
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
export function flushPhotoDrafts(
  fresh: ObservationPhotoDraft,
  onClaim: (draft: ObservationPhotoDraft) => void,
  onFail: () => void,
): () => void {
  let cancelled = false;
  let release: (() => void) | null = null;
  void (async () => {
    let stored: ObservationPhotoDraft[];
    try {
      stored = (await readDrafts()).filter((d) => sameKind(d, fresh)).sort((a, b) => b.updated - a.updated);
    } catch {
      if (!cancelled) onFail();
      return;
    }
    for (const candidate of [...stored, fresh]) {
      if (cancelled) return;
      const unlock = await tryLockDraft(candidate.id);
      if (!unlock) continue;
      if (cancelled) {
        unlock();
        return;
      }
      let claimed = candidate;
      if (candidate !== fresh) {
        const now = (await readDrafts().catch(() => [])).find((d) => d.id === candidate.id);
        if (!now || now.updated !== candidate.updated || now.submitted) {
          unlock();
          continue;
        }
        claimed = await completeInterruptedWrite(now);
      }
      release = unlock;
      onClaim(claimed);
      return;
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
  const photos = Array.isArray(draft.value.photos) ? (draft.value.photos as unknown[]) : [];
  const image = await getPhotoBlob(storing.id).catch(() => undefined);
  const {storing: _done, ...rest} = draft;
  if (!image || photos.includes(ref)) return rest;
  return {...rest, value: {...draft.value, photos: [...photos, ref]}, localIds: [...new Set([...draft.localIds, storing.id])]};
}

/** Deletes the images (and upload items) of created or replaced local photos that are no longer kept. */
export async function discardUnusedLocalPhotos(
  keptLocalIds: readonly string[],
  createdLocalIds: readonly string[],
  replacedRefLists: readonly (readonly string[])[],
): Promise<void> {
  const kept = new Set(keptLocalIds);
  const candidates = new Set(createdLocalIds);
  for (const list of replacedRefLists) for (const ref of list) {
    const id = localPhotoId(ref);
    if (id) candidates.add(id);
  }
  for (const id of candidates) {
    if (kept.has(id)) continue;
    await deletePhotoBlob(id).catch(() => undefined);
    await removeFromUploadQueue(id).catch(() => undefined);
  }
}

// ---- server photos -------------------------------------------------------------------------

export class PhotoRequestError extends Error {
  constructor(message: string, readonly status: number) {
    super(message);
    this.name = 'PhotoRequestError';
  }
}

/** Asks the server to drop an uploaded photo from an observation before the reference leaves it. */
export async function detachObservationPhoto(
  apiBaseUrl: string,
  request: {token: string; reportId: string; observationId: string; url: string},
): Promise<void> {
  const {token, ...body} = request;
  let response: Response;
  try {
    response = await fetch(`${apiBaseUrl}/api/assets/detach-observation-photo`, {
      method: 'POST',
      credentials: 'include',
      headers: {'Content-Type': 'application/json', Authorization: `Bearer ${token}`},
      body: JSON.stringify(body),
    });
  } catch {
    throw new PhotoRequestError('The photo service could not be reached.', 0);
  }
  if (!response.ok) throw new PhotoRequestError(`The photo could not be detached (${response.status}).`, response.status);
}
