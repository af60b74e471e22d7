// The account whose local work may be read and written in this tab. Every
// draft, journal entry, photo and recovery copy is keyed by it.

export interface OfflineOwner {
  userId: string;
  companyId: string;
}

export const OFFLINE_OWNER_CHANGED_EVENT = 'offline-owner-changed';

let current: OfflineOwner | null = null;

export function getOfflineOwner(): OfflineOwner | null {
  return current;
}

/** Stores a new owner only when it differs, and then announces it in a window. */
export function setOfflineOwner(owner: OfflineOwner | null): void {
  if (current?.userId === owner?.userId && current?.companyId === owner?.companyId) return;
  current = owner ? {userId: owner.userId, companyId: owner.companyId} : null;
  const target = globalThis as {dispatchEvent?: (event: Event) => boolean; window?: unknown};
  if (target.window !== undefined && typeof target.dispatchEvent === 'function') {
    queueMicrotask(() => target.dispatchEvent!(new Event(OFFLINE_OWNER_CHANGED_EVENT)));
  }
}

export function isSameOwner(owner: OfflineOwner | null | undefined, other: OfflineOwner | null | undefined = current): boolean {
  return !!owner && !!other && owner.userId === other.userId && owner.companyId === other.companyId;
}
