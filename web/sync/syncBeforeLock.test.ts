import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {SyncClient} from './syncClient.ts';

// The draft store, the journal and the save runner are stood in for by their
// answers; what is under test is when the wait before a lock lets the lock go.
interface Entry {
  batchId: string;
  reportWrite?: {draftKey: string; revision: string};
}
const state = vi.hoisted(() => ({
  unsaved: false,
  pending: true,
  draft: {key: 'd1', revision: 'r2', reviewRequired: false} as {key: string; revision: string; reviewRequired: boolean},
  journal: [] as Entry[],
  committed: new Set<string>(),
  listeners: new Set<() => void>(),
  save: null as null | {resolve(result: string): void},
  saves: 0,
}));
vi.mock('../offline/drafts.ts', () => ({
  getRecoverySnapshot: () => ({unsaved: state.unsaved ? [{reportId: 'rep-1'}] : []}),
  subscribeRecovery: () => () => {},
  readRecoveryDraft: () => state.draft,
  recoveryBranches: () => [],
}));
vi.mock('../offline/journal.ts', () => ({
  getReportOfflineQueue: async () => state.journal,
  isBatchCommitted: (id: string) => state.committed.has(id),
  subscribeBatchCommitted: (listener: () => void) => {
    state.listeners.add(listener);
    return () => state.listeners.delete(listener);
  },
}));
vi.mock('../offline/localReports.ts', () => ({hasPendingLocalChanges: () => state.pending}));
vi.mock('./requestReportSave.ts', () => ({
  requestReportSave: () => {
    state.saves++;
    return new Promise((resolve) => (state.save = {resolve}));
  },
}));

const {syncReportBeforeLock} = await import('./syncBeforeLock.ts');
const client = {} as SyncClient;

/** The server answers a batch: it is committed there and still in the journal. */
function commit(batchId: string) {
  state.committed.add(batchId);
  for (const listener of [...state.listeners]) listener();
}
/** Whether the wait has answered after the promise jobs and the journal reads have run. */
async function answered(wait: Promise<boolean>): Promise<boolean | 'open'> {
  return Promise.race([wait, new Promise<'open'>((resolve) => setTimeout(() => resolve('open'), 20))]);
}

beforeEach(() => {
  Object.assign(state, {unsaved: false, pending: true, journal: [], committed: new Set(), save: null, saves: 0});
  state.draft = {key: 'd1', revision: 'r2', reviewRequired: false};
  state.listeners.clear();
});

describe('syncReportBeforeLock', () => {
  it('is ready at once, without a save, when nothing of the report waits', async () => {
    state.pending = false;
    await expect(syncReportBeforeLock(client, 'rep-1')).resolves.toBe(true);
    expect(state.saves).toBe(0);
  });

  it("lets the lock go once the server has committed the batch of the device's latest copy, before the save run has written it down", async () => {
    state.journal = [
      {batchId: 'b1', reportWrite: {draftKey: 'd1', revision: 'r1'}},
      {batchId: 'b2', reportWrite: {draftKey: 'd1', revision: 'r2'}},
    ];
    const wait = syncReportBeforeLock(client, 'rep-1');
    await expect(answered(wait)).resolves.toBe('open');
    expect(state.saves).toBe(1);
    commit('b2');
    // An earlier batch of the report has no answer yet.
    await expect(answered(wait)).resolves.toBe('open');
    commit('b1');
    await expect(answered(wait)).resolves.toBe(true);
    expect(state.listeners.size).toBe(0);
  });

  it.each([
    ['the device holds a newer copy than the committed batch carries', () => (state.draft = {key: 'd1', revision: 'r3', reviewRequired: false})],
    ['input is still held in memory', () => (state.unsaved = true)],
    ['the draft waits for review', () => (state.draft = {key: 'd1', revision: 'r2', reviewRequired: true})],
  ])('waits for the save run when %s', async (_name, arrange) => {
    state.journal = [{batchId: 'b2', reportWrite: {draftKey: 'd1', revision: 'r2'}}];
    const wait = syncReportBeforeLock(client, 'rep-1');
    await answered(wait);
    arrange();
    commit('b2');
    await expect(answered(wait)).resolves.toBe('open');
    // The save run saved it all and the journal is empty: ready.
    Object.assign(state, {unsaved: false, pending: false, journal: []});
    state.save!.resolve('success');
    await expect(wait).resolves.toBe(true);
  });

  it.each([
    {name: 'nothing of the report waits', arrange: () => (state.pending = false), told: 0},
    {name: 'a batch of the report is in the journal', arrange: () => (state.journal = [{batchId: 'b1'}]), told: 1},
    {name: 'input is still held in memory', arrange: () => (state.unsaved = true), told: 1},
  ])('tells the page it has something to send only when $name', async ({arrange, told}) => {
    arrange();
    const onSending = vi.fn();
    const wait = syncReportBeforeLock(client, 'rep-1', onSending);
    await answered(wait);
    expect(onSending).toHaveBeenCalledTimes(told);
    if (told === 0) await expect(wait).resolves.toBe(true);
  });

  it('answers false when the save run has to wait, and true only when it left nothing behind', async () => {
    state.journal = [{batchId: 'b1', reportWrite: {draftKey: 'd1', revision: 'r2'}}];
    const waiting = syncReportBeforeLock(client, 'rep-1');
    await answered(waiting);
    state.save!.resolve('waiting');
    await expect(waiting).resolves.toBe(false);

    const stillQueued = syncReportBeforeLock(client, 'rep-1');
    await answered(stillQueued);
    state.save!.resolve('success');
    await expect(stillQueued).resolves.toBe(false);
  });
});
