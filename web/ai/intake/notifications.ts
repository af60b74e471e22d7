import type {IntakeJob, IntakeJobFeedback} from './schemas.ts';

/**
 * Which finished jobs the user is told about: those started in this tab or seen
 * running here, each once, also after the editor was left and reopened. The
 * marks live in session storage, so they last as long as the tab.
 */

export const NOTIFICATION_KEY_PREFIX = 'pilotra-notifications-v1:';
export const TOAST_TITLE = 'Pilotra updated your report';
const KEEP = 100;

export interface NotificationStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface IntakeToast {
  id: string;
  title: string;
  description: string;
}

interface NotificationState {
  pending: string[];
  notified: string[];
}

// The copy for a tab whose storage cannot be read or holds something else.
const memory = new Map<string, NotificationState>();

function readState(storage: NotificationStorage | null, key: string): NotificationState | null {
  if (!storage) return null;
  try {
    const raw = storage.getItem(key);
    if (raw === null) return null;
    const value = JSON.parse(raw) as unknown;
    if (!value || typeof value !== 'object') return null;
    const {pending, notified} = value as Record<string, unknown>;
    const texts = (list: unknown): list is string[] => Array.isArray(list) && list.every((entry) => typeof entry === 'string');
    if (!texts(pending) || !texts(notified)) return null;
    return {pending: pending.slice(-KEEP), notified: notified.slice(-KEEP)};
  } catch {
    return null;
  }
}

function line(text: string): string {
  const collapsed = text.replace(/\s+/g, ' ').trim();
  return collapsed.length > 100 ? `${collapsed.slice(0, 99)}…` : collapsed;
}

function shownValue(value: string): string {
  if (value === 'true') return 'selected';
  if (value === 'false') return 'cleared';
  return value;
}

/** The description of a completion toast, or null when the job changed nothing. */
export function completionDescription(feedback: IntakeJobFeedback | null): string | null {
  if (!feedback || (feedback.applied.length === 0 && feedback.observations === 0)) return null;
  const parts = feedback.applied.slice(0, 2).map((entry) => line(`${entry.label === 'PME' ? 'TN-C-S (PME)' : entry.label}: ${shownValue(entry.value)}`));
  const more = feedback.applied.length - 2;
  if (more > 0) parts.push(`${more} more ${more === 1 ? 'update' : 'updates'}`);
  if (feedback.observations > 0) parts.push(`${feedback.observations} ${feedback.observations === 1 ? 'observation' : 'observations'} added`);
  return parts.join(' · ');
}

/** Updates the report's marks for the job and returns the toast to show, if any. */
export function recordIntakeNotification(job: IntakeJob, storage: NotificationStorage | null, startedHere: boolean): IntakeToast | undefined {
  const key = `${NOTIFICATION_KEY_PREFIX}${job.reportId}`;
  const state = readState(storage, key) ?? memory.get(key) ?? {pending: [], notified: []};
  let pending = [...state.pending];
  let notified = [...state.notified];
  const counts = startedHere || pending.includes(job.id);
  let toast: IntakeToast | undefined;
  if (job.state === 'running') {
    if (!pending.includes(job.id)) pending.push(job.id);
  } else {
    pending = pending.filter((id) => id !== job.id);
    if (counts && !notified.includes(job.id)) {
      notified.push(job.id);
      const description = job.state === 'completed' ? completionDescription(job.feedback) : null;
      if (description !== null) toast = {id: `pilotra-${job.id}`, title: TOAST_TITLE, description};
    }
  }
  pending = pending.slice(-KEEP);
  notified = notified.slice(-KEEP);
  memory.set(key, {pending, notified});
  try {
    storage?.setItem(key, JSON.stringify({pending, notified}));
  } catch {
    // A full or blocked storage only costs a repeated or missed toast.
  }
  return toast;
}
