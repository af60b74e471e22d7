import {isPlainObject, type PlainObject} from '../base/merge.ts';
import {assertStorageWritable, reportStorageFailure} from '../platform/storageHealth.ts';
import {keyvalTransaction, requestValue} from './keyval.ts';
import {getOfflineOwner, isSameOwner, type OfflineOwner} from './rules/offlineOwner.ts';
import {OBSERVATION_PHOTO_PREFIX, PHOTO_IDENTITY_OTHER_IMAGE} from './rules/photoProtocol.ts';
import {LOCAL_PHOTO_PREFIX} from './rules/photoReferences.ts';

// The uploads the server confirmed, by the local reference each replaced, kept per report
// until the report's saves carry the server urls. The journal reads them for every batch
// it sends, so this builds on nothing that builds on the journal.

export interface PhotoUploadOriginal {
  observationId: string;
  localId: string;
  url: string;
  photos?: string[];
}

export const PHOTO_ORIGINALS_UNVERIFIED = 'Photo upload originals could not be verified. Your changes remain saved.';
/** How long one photo storage transaction may take before it is answered as timed out. */
export const PHOTO_STORAGE_TIMEOUT_MS = 4_000;

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

const originalsKey = (owner: OfflineOwner, reportId: string) =>
  `observation-photo-upload-identities:${JSON.stringify([owner.userId, owner.companyId, reportId])}`;

interface OriginalsRecord {
  owner: OfflineOwner;
  reportId: string;
  uploads: PhotoUploadOriginal[];
}

function checkedRecord(value: unknown, owner: OfflineOwner, reportId: string): OriginalsRecord | null {
  if (value === undefined) return null;
  if (!isPlainObject(value) || !isSameOwner(value.owner as OfflineOwner, owner) || value.reportId !== reportId || !Array.isArray(value.uploads)) {
    throw new Error(PHOTO_ORIGINALS_UNVERIFIED);
  }
  return value as unknown as OriginalsRecord;
}

const isInactive = (error: unknown) => (error as {name?: string})?.name === 'TransactionInactiveError';

export async function readPhotoUploadOriginals(owner: OfflineOwner, reportId: string, options: {recovery?: boolean} = {}): Promise<PhotoUploadOriginal[]> {
  if (!options.recovery) assertStorageWritable();
  const read = () =>
    keyvalTransaction(
      {
        mode: 'readonly',
        timeoutMs: PHOTO_STORAGE_TIMEOUT_MS,
        timeoutMessage: 'Photo originals read timed out.',
        abortMessage: 'Photo storage could not be written.',
      },
      async (store) => requestValue(store.get(originalsKey(owner, reportId))),
    );
  let value: unknown;
  try {
    try {
      value = await read();
    } catch (error) {
      if (!isInactive(error) || !isSameOwner(owner)) throw error;
      value = await read();
    }
  } catch (error) {
    if (!isInactive(error)) reportStorageFailure(error, 'media', 'read uploaded photo originals');
    throw error;
  }
  if (!isSameOwner(owner)) throw new Error('Your account changed before checking photo uploads.');
  return checkedRecord(value, owner, reportId)?.uploads ?? [];
}

export async function retainPhotoUploadOriginal(owner: OfflineOwner, reportId: string, original: PhotoUploadOriginal): Promise<void> {
  assertStorageWritable();
  if (!isSameOwner(owner) || !reportId || !original.observationId || !original.localId || !original.url.startsWith(OBSERVATION_PHOTO_PREFIX)) {
    throw new Error('Photo upload originals do not match the current account or observation.');
  }
  try {
    await keyvalTransaction(
      {
        mode: 'readwrite',
        timeoutMs: PHOTO_STORAGE_TIMEOUT_MS,
        timeoutMessage: 'Photo originals commit timed out.',
        abortMessage: 'Photo originals commit aborted.',
      },
      async (store) => {
        const record = checkedRecord(await requestValue(store.get(originalsKey(owner, reportId))), owner, reportId);
        if (!isSameOwner(owner)) throw new Error('Your account changed before retaining photo uploads.');
        const uploads = [...(record?.uploads ?? [])];
        const index = uploads.findIndex((u) => u.localId === original.localId);
        if (index >= 0 && (uploads[index]!.url !== original.url || uploads[index]!.observationId !== original.observationId)) {
          throw new Error(PHOTO_IDENTITY_OTHER_IMAGE);
        }
        if (index >= 0) uploads[index] = original;
        else uploads.push(original);
        await requestValue(store.put({owner: {userId: owner.userId, companyId: owner.companyId}, reportId, uploads}, originalsKey(owner, reportId)));
      },
    );
  } catch (error) {
    if (!(error instanceof Error && (error.message === PHOTO_IDENTITY_OTHER_IMAGE || error.message === PHOTO_ORIGINALS_UNVERIFIED))) {
      reportStorageFailure(error, 'media', 'retain uploaded photo originals');
    }
    throw error;
  }
}

const setOf = (list: readonly string[]) => [...new Set(list)].sort().join('\n');

/** One observation's photos with its confirmed uploads in place of their local references, in the order the server confirmed. */
export function applyOriginalsToObservation<T extends PlainObject>(observation: T, originals: readonly PhotoUploadOriginal[]): T {
  if (!Array.isArray(observation.photos)) return observation;
  const mine = originals.filter((o) => o.observationId === observation.id);
  if (mine.length === 0) return observation;
  const byLocal = new Map(mine.map((o) => [`${LOCAL_PHOTO_PREFIX}${o.localId}`, o.url]));
  const before = observation.photos as unknown[];
  let photos = [...new Set(before.map((p) => (typeof p === 'string' ? (byLocal.get(p) ?? p) : p)))] as string[];
  const mapped = setOf(photos);
  for (let i = mine.length - 1; i >= 0; i--) {
    const list = mine[i]!.photos;
    if (!list) continue;
    const confirmed = [...new Set(list.map((p) => byLocal.get(p) ?? p))];
    if (setOf(confirmed) === mapped) {
      photos = confirmed;
      break;
    }
  }
  if (sameJson(photos, before)) return observation;
  return {...observation, photos};
}

export function applyUploadedPhotoUrls<T extends PlainObject>(report: T, originals: readonly PhotoUploadOriginal[]): T {
  if (!Array.isArray(report.observations)) return report;
  const observations = (report.observations as unknown[]).map((o) => (isPlainObject(o) ? applyOriginalsToObservation(o, originals) : o));
  return observations.every((o, i) => o === (report.observations as unknown[])[i]) ? report : {...report, observations};
}

export async function applyUploadedPhotoUrlsToOperations<T extends {table: string; data: PlainObject; base?: PlainObject | null}>(
  operations: readonly T[],
  owner: OfflineOwner | null = getOfflineOwner(),
): Promise<T[]> {
  if (!owner) return [...operations];
  const cache = new Map<string, PhotoUploadOriginal[]>();
  const out: T[] = [];
  for (const op of operations) {
    if (op.table !== 'report_observations') {
      out.push(op);
      continue;
    }
    const reportId = typeof op.data.reportId === 'string' ? op.data.reportId : typeof op.base?.reportId === 'string' ? op.base.reportId : null;
    if (!reportId) {
      out.push(op);
      continue;
    }
    if (!cache.has(reportId)) cache.set(reportId, await readPhotoUploadOriginals(owner, reportId));
    const originals = cache.get(reportId)!;
    out.push({
      ...op,
      data: applyOriginalsToObservation(op.data, originals),
      ...(isPlainObject(op.base) ? {base: applyOriginalsToObservation(op.base, originals)} : {}),
    });
  }
  return out;
}
