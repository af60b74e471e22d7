import {afterEach, beforeEach, describe, expect, it} from 'vitest';
import type {OfflineMutation} from '../offline/journal.ts';
import {setOfflineOwner} from '../offline/rules/offlineOwner.ts';
import {AUTOMATIC_RECOVERY_PREFIX, RECOVERY_PROTECTION_PREFIX} from '../offline/recoveryState.ts';
import {
  CONFLICT_PILL_MESSAGE,
  panelText,
  panelTitle,
  pillReason,
  PILL_LABELS,
  RECOVERY_FAILED_PILL_MESSAGE,
  REFUSED_PILL_MESSAGE,
  summariseSyncProblems,
} from './syncProblems.ts';

const owner = {userId: 'u-1', companyId: 'co-1'};
const ownerKey = JSON.stringify([owner.userId, owner.companyId]);

function entry(reportId: string | null, marks: Partial<OfflineMutation> = {}): OfflineMutation {
  return {
    id: `${reportId}-0`,
    batchId: `${reportId}`,
    owner,
    table: reportId ? 'report_observations' : 'snippets',
    operation: 'update',
    data: {id: `row-${reportId}`},
    base: {id: `row-${reportId}`},
    dependencyKeys: reportId ? [`report:${reportId}`] : ['row:snippets:s1'],
    timestamp: 1,
    ...marks,
  } as OfflineMutation;
}

/** Reports under automatic recovery, each with its phase. */
function underRecovery(phases: Record<string, 'waiting' | 'failed'>) {
  localStorage.setItem(RECOVERY_PROTECTION_PREFIX + ownerKey, JSON.stringify(Object.keys(phases)));
  localStorage.setItem(AUTOMATIC_RECOVERY_PREFIX + ownerKey, JSON.stringify(Object.fromEntries(Object.entries(phases).map(([id, phase]) => [id, {phase}]))));
}

beforeEach(() => {
  localStorage.clear();
  setOfflineOwner(owner);
});
afterEach(() => setOfflineOwner(null));

describe('summariseSyncProblems', () => {
  it('counts pending work without a problem when nothing was refused', () => {
    const result = summariseSyncProblems([entry('r1'), entry('r2')], ['r3', 'r3', 'r1'], [], true);
    expect(result).toEqual({pendingCount: 4, hasConflict: false, message: null});
  });

  it('leaves refused work of a report that automatic recovery still handles out of the problems', () => {
    underRecovery({r1: 'waiting'});
    const conflicted = entry('r1', {conflictedAt: 5, lastError: 'Sync conflict at siteAddress.'});
    expect(summariseSyncProblems([conflicted], [], [], true)).toEqual({pendingCount: 1, hasConflict: false, message: null});
  });

  it.each([
    ['a conflict of an unprotected report', [entry('r1', {conflictedAt: 5})], [], CONFLICT_PILL_MESSAGE, true],
    ['a refusal of a row outside reports', [entry(null, {rejectedAt: 5})], [], REFUSED_PILL_MESSAGE, true],
    ['a non-transient error without marks', [entry(null, {lastError: 'Invalid value'})], [], REFUSED_PILL_MESSAGE, false],
    ['a failed automatic recovery', [entry('r1', {conflictedAt: 5})], ['r1'], RECOVERY_FAILED_PILL_MESSAGE, true],
  ] as const)('names %s', (_case, journal, failed, message, hasConflict) => {
    if (failed.length) underRecovery({r1: 'failed'});
    expect(summariseSyncProblems(journal, [], failed, true)).toMatchObject({message, hasConflict});
  });

  it('does not count a transient failure as a problem', () => {
    expect(summariseSyncProblems([entry(null, {lastError: 'Failed to fetch'})], [], [], true).message).toBeNull();
  });
});

describe('pill wording', () => {
  it.each([
    [{storageUnhealthy: true, sessionAttention: true, reviewNeeded: true, message: 'x'}, 'storage'],
    [{storageUnhealthy: false, sessionAttention: true, reviewNeeded: true, message: 'x'}, 'session'],
    [{storageUnhealthy: false, sessionAttention: false, reviewNeeded: true, message: null}, 'saved-changes'],
    [{storageUnhealthy: false, sessionAttention: false, reviewNeeded: false, message: 'x'}, 'saved-changes'],
    [{storageUnhealthy: false, sessionAttention: false, reviewNeeded: false, message: null}, null],
  ] as const)('%o is shown for %s', (flags, reason) => {
    expect(pillReason(flags)).toBe(reason);
  });

  it('titles and explains the panel by the first reason', () => {
    expect(PILL_LABELS.storage).toBe('Local saving needs attention. Tap for details.');
    expect(panelTitle('storage', true)).toBe('Saving needs attention');
    expect(panelTitle('session', true)).toBe('Checking again');
    expect(panelTitle('session', false)).toBe('Session needs attention');
    expect(panelTitle('saved-changes', false)).toBe('Saved changes need attention');
    expect(panelText('saved-changes', null)).toBe('Saved draft copies need review. Choose which copy to use; the other copies stay on this device.');
    expect(panelText('saved-changes', CONFLICT_PILL_MESSAGE)).toBe(CONFLICT_PILL_MESSAGE);
  });
});
