/** Pure helpers of the account settings page. */

export interface ActiveSession {
  id: string;
  userAgent: string | null;
  isCurrent: boolean;
  createdAt: string | null;
  ipAddress: string | null;
}

export interface SessionList {
  sessions: ActiveSession[];
  maxActiveSessions: number;
}

export function readSessionList(body: unknown): SessionList {
  const value = (body ?? {}) as {sessions?: unknown; maxActiveSessions?: unknown};
  return {
    sessions: Array.isArray(value.sessions) ? (value.sessions as ActiveSession[]) : [],
    maxActiveSessions: typeof value.maxActiveSessions === 'number' ? value.maxActiveSessions : 2,
  };
}

export function deviceLabel(userAgent: string | null | undefined): string {
  if (!userAgent) return 'Unknown device';
  if (/(iPhone|Android).*Mobile/i.test(userAgent)) return 'Mobile phone';
  if (/iPad|Tablet|Android/i.test(userAgent)) return 'Tablet';
  if (/Macintosh|Windows|Linux/i.test(userAgent)) return 'Computer';
  return 'Browser session';
}

const START_FORMAT = new Intl.DateTimeFormat('en-GB', {day: '2-digit', month: 'short', hour: '2-digit', minute: '2-digit'});

export function sessionStart(createdAt: string | null | undefined): string {
  if (!createdAt) return 'Unknown';
  const date = new Date(createdAt);
  return Number.isNaN(date.getTime()) ? 'Unknown' : START_FORMAT.format(date);
}

export const SIGNATURE_TYPES = ['image/png', 'image/jpeg', 'image/webp'];
export const SIGNATURE_MAX_BYTES = 10 * 1024 * 1024;

/** Why a chosen signature file is refused, as toast title and text, or null. */
export function signatureFileRefusal(file: Pick<File, 'type' | 'size'>): [string, string] | null {
  if (!SIGNATURE_TYPES.includes(file.type)) return ['Unsupported image', 'Choose a PNG, JPEG, or WebP image.'];
  if (file.size > SIGNATURE_MAX_BYTES) return ['Image is too large', 'Choose an image smaller than 10MB.'];
  return null;
}

/** The preview address of a stored signature, with the cache-busting time. */
export function signaturePreviewReference(signatureUrl: string | null | undefined, time: number): string | null {
  if (!signatureUrl) return null;
  return `${signatureUrl}${signatureUrl.includes('?') ? '&' : '?'}t=${time}`;
}
