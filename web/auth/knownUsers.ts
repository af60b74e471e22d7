import {textOrNull, type SessionUser} from './accessToken.ts';

export const KNOWN_USERS_KEY = 'kelvanor-known-users';

/** An account that has signed in online on this device; offline sign-in lists them. */
export interface KnownUser extends SessionUser {
  email: string;
}

export function normaliseEmail(email: string): string {
  return email.trim().toLowerCase();
}

function toKnownUser(raw: unknown): KnownUser | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.id !== 'string' || typeof r.email !== 'string') return null;
  return {
    id: r.id,
    name: typeof r.name === 'string' ? r.name : '',
    email: normaliseEmail(r.email),
    role: textOrNull(r.role),
    companyId: textOrNull(r.companyId),
    position: textOrNull(r.position),
    mfaEnabled: r.mfaEnabled === true,
    companyRequiresMfa: r.companyRequiresMfa === true,
  };
}

/** The known accounts; throws when local storage cannot be read or the list does not parse. */
export function readKnownUsers(storage: Storage = localStorage): KnownUser[] {
  const text = storage.getItem(KNOWN_USERS_KEY);
  if (!text) return [];
  const parsed: unknown = JSON.parse(text);
  if (!Array.isArray(parsed)) throw new Error('Known users list is not a list');
  return parsed.map(toKnownUser).filter((u): u is KnownUser => u !== null);
}

/**
 * Replaces the entry with the same id in place or appends the new one. A list
 * that cannot be read is left as it is rather than overwritten.
 */
export function upsertKnownUser(user: KnownUser, storage: Storage = localStorage): void {
  try {
    const text = storage.getItem(KNOWN_USERS_KEY);
    const list: unknown = text ? JSON.parse(text) : [];
    if (!Array.isArray(list)) return;
    const index = list.findIndex((entry) => typeof entry === 'object' && entry !== null && (entry as {id?: unknown}).id === user.id);
    if (index >= 0) list[index] = user;
    else list.push(user);
    storage.setItem(KNOWN_USERS_KEY, JSON.stringify(list));
  } catch {
    // Storage full or blocked: the sign-in stands without the offline entry.
  }
}
