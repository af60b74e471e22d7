import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {setOfflineOwner} from './rules/offlineOwner.ts';
import {
  automaticRecoveryFailed,
  failedAutomaticRecoveryReportIds,
  getAutomaticRecoverySnapshot,
  protectedRecoveryReportIds,
  protectRecoveryReport,
  readBaselineTrail,
  recordBaselineEvent,
  setAutomaticRecoveryPhase,
} from './recoveryState.ts';

const owner = {userId: 'u1', companyId: 'c1'};
const protectionKey = 'kelvanor-recovery-prototype:["u1","c1"]';

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  setOfflineOwner(owner);
});
afterEach(() => {
  vi.restoreAllMocks();
  setOfflineOwner(null);
});

describe('recovery protection', () => {
  it('adds a report once and refuses an owner that is no longer current', async () => {
    await protectRecoveryReport(owner, 'r1');
    await protectRecoveryReport(owner, 'r1');
    expect(JSON.parse(localStorage.getItem(protectionKey)!)).toEqual(['r1']);
    expect(protectedRecoveryReportIds()).toEqual(['r1']);
    await expect(protectRecoveryReport({userId: 'u2', companyId: 'c1'}, 'r2')).rejects.toThrow('The recovery account changed.');
  });

  it('refuses an unreadable list and reads as empty when signed out', async () => {
    localStorage.setItem(protectionKey, '{"not":"a list"}');
    await expect(protectRecoveryReport(owner, 'r1')).rejects.toThrow('Recovery prototype protection could not be read.');
    expect(protectedRecoveryReportIds()).toEqual([]);
    setOfflineOwner(null);
    expect(protectedRecoveryReportIds()).toEqual([]);
  });
});

describe('automatic recovery phases', () => {
  it('reports failed only for protected reports and only while sync is safe', async () => {
    await protectRecoveryReport(owner, 'r1');
    setAutomaticRecoveryPhase(owner, 'r1', 'failed', 'Upload refused');
    setAutomaticRecoveryPhase(owner, 'r2', 'failed');
    expect(automaticRecoveryFailed('r1', true)).toBe(true);
    expect(automaticRecoveryFailed('r1', false)).toBe(false);
    expect(automaticRecoveryFailed('r2', true)).toBeUndefined();
    expect(failedAutomaticRecoveryReportIds(true)).toEqual(['r1']);
  });

  it('keeps a refused write in memory, where it wins, and fires the change event', () => {
    const listener = vi.fn();
    window.addEventListener('kelvanor-automatic-recovery-changed', listener);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError');
    });
    setAutomaticRecoveryPhase(owner, 'r1', 'waiting');
    expect(JSON.parse(getAutomaticRecoverySnapshot())).toEqual({r1: {phase: 'waiting'}});
    expect(listener).toHaveBeenCalledTimes(1);
    setAutomaticRecoveryPhase(owner, 'r1', 'waiting');
    expect(listener).toHaveBeenCalledTimes(1);
    window.removeEventListener('kelvanor-automatic-recovery-changed', listener);
  });
});

describe('baseline trail', () => {
  it('records nothing unless switched on, then keeps the last 200 events with at most 100 paths', () => {
    recordBaselineEvent('snapshot', {reportId: 'r'});
    expect(readBaselineTrail()).toEqual([]);
    sessionStorage.setItem('kelvanor-debug-baseline', '1');
    for (let i = 0; i < 205; i++) recordBaselineEvent('submit', {count: i, paths: Array.from({length: 150}, (_, j) => `p${j}`)});
    const trail = readBaselineTrail();
    expect(trail).toHaveLength(200);
    expect(trail[0]).toMatchObject({event: 'submit', count: 5});
    expect((trail[199]!.paths as string[]).length).toBe(100);
  });
});
