import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {setOfflineOwner} from '../offline/rules/offlineOwner.ts';
import type {SyncClient} from './syncClient.ts';

// The draft store and the journal are stood in for by their answers; the debouncing,
// the one-run-per-report rule and the decisions are the real code under test.
const state = {revision: 'r1', reviewRequired: false, pending: true, submitted: [] as Array<{at: number; revision: string}>};
vi.mock('../offline/drafts.ts', () => ({
  getRecoverySnapshot: () => ({ready: true, drafts: new Map(), unsaved: [], extras: []}),
  ownedRecoveryDrafts: () => [],
  recoveryBranches: () => [],
  refreshRecoveryRecords: async () => {},
  applyReportWriteAck: async () => {},
  readRecoveryDraft: (reportId: string) => ({
    reportId,
    revision: state.revision,
    reviewRequired: state.reviewRequired,
    payload: {id: reportId},
    baseline: null,
    metadata: {},
  }),
}));
vi.mock('../offline/journal.ts', () => ({getReportOfflineQueue: async () => [], replayOfflineQueue: async () => ({replayed: 0, failed: 0})}));
vi.mock('../offline/localReports.ts', () => ({
  hasPendingLocalChanges: () => state.pending,
  acknowledgeLocalReport: async () => {
    state.pending = false;
    return true;
  },
  readLocalReport: () => null,
  readReportBaseline: async () => null,
  readSaveMetadata: () => ({}),
  removeLegacyOfflineQueueItem: () => {},
  saveReportLocally: async () => {},
}));
vi.mock('../offline/recoveryState.ts', () => ({protectedRecoveryReportIds: () => []}));
vi.mock('../offline/reportSave.ts', () => ({
  submitReportSave: async (_client: unknown, _payload: unknown, _baseline: unknown, _metadata: unknown, draft: {revision: string}) => {
    state.submitted.push({at: Date.now(), revision: draft.revision});
    return 'acknowledged';
  },
}));

const {requestReportSave, REPORT_SAVE_DEBOUNCE_MS} = await import('./requestReportSave.ts');
const client = {connection: {state: {current: {name: 'connected'}}, connect: async () => {}}} as unknown as SyncClient;

let start = 0;
beforeEach(() => {
  vi.useFakeTimers({now: 10_000});
  start = Date.now();
  Object.assign(state, {revision: 'r1', reviewRequired: false, pending: true, submitted: []});
  setOfflineOwner({userId: 'u1', companyId: 'c1'});
});
afterEach(() => {
  setOfflineOwner(null);
  vi.useRealTimers();
});

describe('requestReportSave', () => {
  it('runs once, 600 ms after the first of requests every 100 ms for an unchanged draft, and answers them all', async () => {
    const answers: Promise<string>[] = [];
    for (let i = 0; i < 5; i++) {
      answers.push(requestReportSave(client, 'rep-1'));
      await vi.advanceTimersByTimeAsync(100);
    }
    await vi.advanceTimersByTimeAsync(1_000);
    expect(state.submitted).toEqual([{at: start + REPORT_SAVE_DEBOUNCE_MS, revision: 'r1'}]);
    expect(await Promise.all(answers)).toEqual(['success', 'success', 'success', 'success', 'success']);
  });

  it('moves the due time to 600 ms after a request with a new draft revision', async () => {
    void requestReportSave(client, 'rep-1');
    await vi.advanceTimersByTimeAsync(300);
    state.revision = 'r2';
    void requestReportSave(client, 'rep-1');
    await vi.advanceTimersByTimeAsync(2_000);
    expect(state.submitted).toEqual([{at: start + 300 + REPORT_SAVE_DEBOUNCE_MS, revision: 'r2'}]);
  });

  it('runs at once when immediate, even with a debounced save pending', async () => {
    void requestReportSave(client, 'rep-1');
    await vi.advanceTimersByTimeAsync(200);
    const now = requestReportSave(client, 'rep-1', {immediate: true});
    await vi.advanceTimersByTimeAsync(0);
    expect(await now).toBe('success');
    expect(state.submitted).toEqual([{at: start + 200, revision: 'r1'}]);
  });

  it.each([
    ['a draft that needs review', () => (state.reviewRequired = true), 'waiting'],
    ['no pending local change', () => (state.pending = false), 'stale'],
  ])('answers for %s without sending', async (_name, arrange, expected) => {
    arrange();
    const answer = requestReportSave(client, 'rep-1', {immediate: true});
    await vi.advanceTimersByTimeAsync(0);
    expect(await answer).toBe(expected);
    expect(state.submitted).toEqual([]);
  });

  it('answers stale for a training report and refuses without an account', async () => {
    expect(await requestReportSave(client, 'training-0a1b2c3d-0000-4000-8000-000000000001')).toBe('stale');
    setOfflineOwner(null);
    await expect(requestReportSave(client, 'rep-1')).rejects.toThrow('Sign in to sync your saved changes.');
  });
});
