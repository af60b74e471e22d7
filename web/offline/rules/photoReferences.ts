// What an observation photo reference may point at before an editor shows it.
// References arrive from synchronised rows, which any member of the company
// (or a tampered client) can write, so they are never used as they stand: only
// a photo of this device, an inline image, or an address on our own API.

export const LOCAL_PHOTO_PREFIX = 'local:';

// Room for a Builder note's photo, which names its report and note:
// "builder_" + report id (up to 200) + "_" + note id + "_" + photo id.
const LOCAL_ID = /^[A-Za-z0-9_-]{1,255}$/;
const INLINE_IMAGE = /^data:image\/(jpeg|png|webp)[;,]/i;

export type PhotoSource = {kind: 'local'; localId: string} | {kind: 'url'; url: string} | {kind: 'unreadable'};

export function localPhotoId(ref: unknown): string | null {
  if (typeof ref !== 'string' || !ref.startsWith(LOCAL_PHOTO_PREFIX)) return null;
  const id = ref.slice(LOCAL_PHOTO_PREFIX.length);
  return LOCAL_ID.test(id) ? id : null;
}

export function isLocalPhotoRef(ref: unknown): ref is string {
  return localPhotoId(ref) !== null;
}

function originOf(base: string): URL | null {
  try {
    return new URL(base);
  } catch {
    return null;
  }
}

/**
 * Where a photo reference may be displayed from: "local:<id>" from this
 * device's store; a JPEG, PNG or WebP data URL as it is; "/api/..." on the
 * API base address; an https address on the API's own origin. Anything else
 * (javascript:, file:, other hosts, paths that climb out of /api/) is unreadable.
 */
export function resolvePhotoSource(ref: unknown, apiBaseUrl: string): PhotoSource {
  if (typeof ref !== 'string' || ref === '') return {kind: 'unreadable'};
  if (ref.startsWith(LOCAL_PHOTO_PREFIX)) {
    const localId = localPhotoId(ref);
    return localId ? {kind: 'local', localId} : {kind: 'unreadable'};
  }
  if (INLINE_IMAGE.test(ref)) return {kind: 'url', url: ref};
  const api = originOf(apiBaseUrl);
  if (!api) return {kind: 'unreadable'};
  if (ref.startsWith('/api/')) {
    const base = apiBaseUrl.replace(/\/+$/, '');
    const url = originOf(base + ref);
    const basePath = api.pathname.replace(/\/+$/, '');
    if (!url || url.origin !== api.origin || !url.pathname.startsWith(`${basePath}/api/`)) return {kind: 'unreadable'};
    return {kind: 'url', url: url.href};
  }
  const absolute = /^https:\/\//i.test(ref) ? originOf(ref) : null;
  if (absolute && absolute.protocol === 'https:' && absolute.origin === api.origin && !absolute.username && !absolute.password) {
    return {kind: 'url', url: absolute.href};
  }
  return {kind: 'unreadable'};
}
