// What the device and the API server say to each other about photos: the
// answers of the status and attach requests, the addresses the server gives
// stored photos, and the refusals both sides recognise by their wording.

export const OBSERVATION_PHOTO_PREFIX = '/api/assets/observation/';
export const LIGHTING_PHOTO_PREFIX = '/api/assets/lighting/';
export const PHOTO_IDENTITY_OTHER_IMAGE = 'This photo upload identity already belongs to another image.';
export const PHOTO_IDENTITY_OTHER_OBSERVATION = 'This photo upload identity already belongs to another observation.';

export type PhotoUploadState = 'attached' | 'detached' | 'not-uploaded' | 'unlinked';

export interface PhotoUploadStatus {
  localPhotoId: string;
  observationId: string;
  reportId: string;
  status: PhotoUploadState;
  /** For attached and detached. */
  url?: string;
  /** For attached: the observation's photos, holding url. */
  photos?: string[];
}

export interface PhotoAttachAck {
  url: string;
  key: string;
  photos: string[];
  status: 'attached' | 'detached';
}

/** The address of a PAT appliance photo: where it is sent and where it is read back. */
export function patPhotoPath(reportId: string, applianceId: string, localId: string): string {
  return `/api/assets/pat-photo/${[reportId, applianceId, localId].map(encodeURIComponent).join('/')}`;
}

const isText = (v: unknown): v is string => typeof v === 'string';
const isTextList = (v: unknown): v is string[] => Array.isArray(v) && v.every(isText);
const isObservationUrl = (v: unknown): v is string => isText(v) && v.startsWith(OBSERVATION_PHOTO_PREFIX) && v.length > OBSERVATION_PHOTO_PREFIX.length;

/** A status answer for exactly the photo asked about, with a url and list that agree with its status; else null. */
export function validPhotoStatus(value: unknown, asked: {localPhotoId: string; observationId: string; reportId: string}): PhotoUploadStatus | null {
  if (!value || typeof value !== 'object') return null;
  const v = value as Record<string, unknown>;
  if (v.localPhotoId !== asked.localPhotoId || v.observationId !== asked.observationId || v.reportId !== asked.reportId) return null;
  switch (v.status) {
    case 'attached':
      if (!isObservationUrl(v.url) || !isTextList(v.photos) || !v.photos.includes(v.url)) return null;
      return {...asked, status: 'attached', url: v.url, photos: v.photos};
    case 'detached':
      if (!isObservationUrl(v.url)) return null;
      return {...asked, status: 'detached', url: v.url};
    case 'not-uploaded':
    case 'unlinked':
      return {...asked, status: v.status};
    default:
      return null;
  }
}

/** An attach answer whose status agrees with its list; else null. */
export function validAttachAck(value: unknown): PhotoAttachAck | null {
  if (!value || typeof value !== 'object') return null;
  const v = value as Record<string, unknown>;
  if (!isObservationUrl(v.url) || !isText(v.key) || v.key === '' || !isTextList(v.photos)) return null;
  const expected = v.photos.includes(v.url) ? 'attached' : 'detached';
  if (v.status !== expected) return null;
  return {url: v.url, key: v.key, photos: v.photos, status: expected};
}
