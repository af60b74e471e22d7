import {getOfflineOwner, isSameOwner, type OfflineOwner} from './rules/offlineOwner.ts';
import {withReportLock} from './reportLock.ts';

// Small per-account stores of the recovery flow: the reports under recovery
// protection, the automatic-recovery phase of each report, and an opt-in trail
// of baseline events for recovery files. Browser storage is reached through
// globalThis so that the module also loads where there is none.

interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

interface WindowLike {
  dispatchEvent(event: Event): boolean;
  addEventListener(type: string, listener: () => void): void;
  removeEventListener(type: string, listener: () => void): void;
  location?: {search?: string};
}

const g = globalThis as {localStorage?: StorageLike; sessionStorage?: StorageLike; window?: WindowLike};
const ownerKey = (owner: OfflineOwner) => JSON.stringify([owner.userId, owner.companyId]);

export const RECOVERY_PROTECTION_PREFIX = 'kelvanor-recovery-prototype:';
export const AUTOMATIC_RECOVERY_PREFIX = 'kelvanor-automatic-recovery:';
export const AUTOMATIC_RECOVERY_EVENT = 'kelvanor-automatic-recovery-changed';

export type AutomaticRecoveryPhase = 'waiting' | 'failed' | 'idle';
interface PhaseEntry {
  phase: AutomaticRecoveryPhase;
  message?: string;
}

let pendingDraftReportIds: (owner: OfflineOwner) => Iterable<string> = () => [];

/** The draft store tells which reports hold pending drafts of an owner. */
export function registerPendingDraftReportIds(provider: (owner: OfflineOwner) => Iterable<string>): void {
  pendingDraftReportIds = provider;
}

function readProtectionList(owner: OfflineOwner): string[] {
  const raw = g.localStorage?.getItem(RECOVERY_PROTECTION_PREFIX + ownerKey(owner));
  if (raw === null || raw === undefined) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    parsed = undefined;
  }
  if (!Array.isArray(parsed) || !parsed.every((v) => typeof v === 'string')) {
    throw new Error('Recovery prototype protection could not be read.');
  }
  return parsed;
}

export async function protectRecoveryReport(owner: OfflineOwner, reportId: string): Promise<void> {
  if (!g.window || !g.localStorage) return;
  const storage = g.localStorage;
  await withReportLock(reportId, () => {
    if (!isSameOwner(owner)) throw new Error('The recovery account changed.');
    const list = readProtectionList(owner);
    if (!list.includes(reportId)) storage.setItem(RECOVERY_PROTECTION_PREFIX + ownerKey(owner), JSON.stringify([...list, reportId]));
  });
}

export function protectedRecoveryReportIds(): string[] {
  const owner = getOfflineOwner();
  if (!owner) return [];
  try {
    return [...new Set([...readProtectionList(owner), ...pendingDraftReportIds(owner)])];
  } catch {
    return [];
  }
}

/** JSON text kept in memory for a storage key whose last write was refused; it wins on reads. */
const phaseMemory = new Map<string, string>();

function readPhaseText(owner: OfflineOwner): string | null {
  const key = AUTOMATIC_RECOVERY_PREFIX + ownerKey(owner);
  if (phaseMemory.has(key)) return phaseMemory.get(key)!;
  try {
    return g.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function readPhases(owner: OfflineOwner): Record<string, PhaseEntry> {
  const text = readPhaseText(owner);
  if (!text) return {};
  try {
    const parsed: unknown = JSON.parse(text);
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, PhaseEntry>) : {};
  } catch {
    return {};
  }
}

export function getAutomaticRecoveryPhase(owner: OfflineOwner, reportId: string): PhaseEntry | undefined {
  return readPhases(owner)[reportId];
}

export function setAutomaticRecoveryPhase(owner: OfflineOwner, reportId: string, phase: AutomaticRecoveryPhase, message?: string): void {
  const phases = readPhases(owner);
  const existing = phases[reportId];
  if (existing && existing.phase === phase && existing.message === message) return;
  const next = {...phases, [reportId]: message === undefined ? {phase} : {phase, message}};
  const key = AUTOMATIC_RECOVERY_PREFIX + ownerKey(owner);
  const text = JSON.stringify(next);
  try {
    if (!g.localStorage) throw new Error('no storage');
    g.localStorage.setItem(key, text);
    phaseMemory.delete(key);
  } catch {
    phaseMemory.set(key, text);
  }
  g.window?.dispatchEvent(new Event(AUTOMATIC_RECOVERY_EVENT));
}

export function automaticRecoveryFailed(reportId: string, isSyncSafe: boolean): boolean | undefined {
  const owner = getOfflineOwner();
  if (!owner || !protectedRecoveryReportIds().includes(reportId)) return undefined;
  return isSyncSafe && getAutomaticRecoveryPhase(owner, reportId)?.phase === 'failed';
}

export function failedAutomaticRecoveryReportIds(isSyncSafe: boolean): string[] {
  return protectedRecoveryReportIds().filter((id) => automaticRecoveryFailed(id, isSyncSafe) === true);
}

export function subscribeAutomaticRecovery(listener: () => void): () => void {
  const win = g.window;
  if (!win) return () => {};
  const onStorage = () => {
    const owner = getOfflineOwner();
    if (owner) phaseMemory.delete(AUTOMATIC_RECOVERY_PREFIX + ownerKey(owner));
    listener();
  };
  win.addEventListener(AUTOMATIC_RECOVERY_EVENT, listener);
  win.addEventListener('storage', onStorage);
  return () => {
    win.removeEventListener(AUTOMATIC_RECOVERY_EVENT, listener);
    win.removeEventListener('storage', onStorage);
  };
}

export function getAutomaticRecoverySnapshot(): string {
  const owner = getOfflineOwner();
  if (!owner) return '{}';
  const text = readPhaseText(owner);
  if (!text) return '{}';
  try {
    JSON.parse(text);
    return text;
  } catch {
    return '{}';
  }
}

const TRAIL_FLAG = 'kelvanor-debug-baseline';
const TRAIL_KEY = 'kelvanor-debug-baseline-trail';
const TRAIL_LIMIT = 200;
let trailMemory: Record<string, unknown>[] | null = null;

function trailOn(): boolean {
  try {
    const search = g.window?.location?.search ?? '';
    const flag = new URLSearchParams(search).get('kv_debug_baseline');
    if (flag === '1' || flag === '0') g.sessionStorage?.setItem(TRAIL_FLAG, flag);
    return g.sessionStorage?.getItem(TRAIL_FLAG) === '1';
  } catch {
    return false;
  }
}
trailOn();

export function readBaselineTrail(): Record<string, unknown>[] {
  try {
    const raw = g.sessionStorage?.getItem(TRAIL_KEY);
    const parsed: unknown = raw ? JSON.parse(raw) : [];
    return Array.isArray(parsed) ? (parsed as Record<string, unknown>[]).slice(-TRAIL_LIMIT) : [];
  } catch {
    return (trailMemory ?? []).slice(-TRAIL_LIMIT);
  }
}

export function recordBaselineEvent(event: string, details: Record<string, unknown> = {}): void {
  if (!trailOn()) return;
  const entry: Record<string, unknown> = {at: new Date().toISOString(), event, ...details};
  if (Array.isArray(details.paths)) entry.paths = details.paths.slice(0, 100);
  const trail = [...readBaselineTrail(), entry].slice(-TRAIL_LIMIT);
  trailMemory = trail;
  try {
    g.sessionStorage?.setItem(TRAIL_KEY, JSON.stringify(trail));
  } catch {
    // The in-memory copy serves until storage works again.
  }
}
