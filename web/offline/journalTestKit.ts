import {resetStorageHealth} from '../platform/storageHealth.ts';
import {initializeRecoveryStorage, RECOVERY_DATABASE, resetRecoveryStoreForTests} from './drafts.ts';
import {closeKeyval, KEYVAL_DATABASE} from './keyval.ts';
import {setOfflineOwner, type OfflineOwner} from './rules/offlineOwner.ts';
import {getOfflineQueue, resetJournalMemoryForTests, type JournalSyncClient, type MutationOutcome} from './journal.ts';
import type {PlainObject} from '../base/merge.ts';

// A stand-in for the sync engine's client in unit tests: it records every
// mutation sent, answers each with what the test scripts, and serves
// writeRow reads from a row map.

export interface SentMutation {
  name: string;
  args: {operations: PlainObject[]; operationId?: string; ownerId?: string; companyId?: string};
}

export type Responder = (sent: SentMutation) => MutationOutcome | Promise<MutationOutcome>;

export function fakeSyncClient(member: {userId: string; companyId: string; role?: string}, respond: Responder = () => ({type: 'success'})) {
  const sent: SentMutation[] = [];
  const rows = new Map<string, PlainObject>();
  const state = {current: {name: 'connected'}};
  const client = {
    userID: member.userId,
    context: {sub: member.userId, name: 'Tester', companyId: member.companyId, role: member.role ?? 'employee'},
    connection: {state},
    mutate(request: {mutator: {mutatorName: string}; args: SentMutation['args']}) {
      const entry = {name: request.mutator.mutatorName, args: JSON.parse(JSON.stringify(request.args))};
      sent.push(entry);
      const server = Promise.resolve().then(() => respond(entry));
      return {client: Promise.resolve({type: 'success'} as MutationOutcome), server};
    },
    async run(query: {query: {queryName: string}; args: {table?: string; id?: string}}) {
      if (query.query.queryName === 'writeRow') return rows.get(`${query.args.table}:${query.args.id}`);
      return undefined;
    },
  };
  return {client: client as unknown as JournalSyncClient, sent, rows, state};
}

export async function deleteJournalDatabase(): Promise<void> {
  closeKeyval();
  resetJournalMemoryForTests();
  await new Promise<void>((resolve, reject) => {
    const request = indexedDB.deleteDatabase(KEYVAL_DATABASE);
    request.onsuccess = () => resolve();
    request.onerror = () => reject(request.error);
    request.onblocked = () => resolve();
  });
}

/** An exclusive in-page lock manager where the test environment has no Web Locks. */
export function installWebLocks(): {names: string[]} {
  const chains = new Map<string, Promise<unknown>>();
  const names: string[] = [];
  const locks = {
    request<T>(name: string, optionsOrFn: unknown, maybeFn?: () => Promise<T>): Promise<T> {
      const fn = (maybeFn ?? optionsOrFn) as () => Promise<T>;
      names.push(name);
      const previous = chains.get(name) ?? Promise.resolve();
      const run = previous.catch(() => undefined).then(fn);
      chains.set(
        name,
        run.catch(() => undefined),
      );
      return run;
    },
  };
  Object.defineProperty(globalThis.navigator, 'locks', {value: locks, configurable: true});
  return {names};
}

function deleteDatabase(name: string): Promise<void> {
  return new Promise((resolve) => {
    const request = indexedDB.deleteDatabase(name);
    request.onsuccess = request.onerror = request.onblocked = () => resolve();
  });
}

/** A fresh profile: no drafts, no journal, healthy storage, the owner signed in and the draft store loaded. */
export async function freshOfflineProfile(owner: OfflineOwner): Promise<void> {
  resetRecoveryStoreForTests();
  await deleteDatabase(RECOVERY_DATABASE);
  await deleteJournalDatabase();
  resetStorageHealth();
  setOfflineOwner(owner);
  await initializeRecoveryStorage();
  // Start-up reads the journal, which creates its store on a new device.
  await getOfflineQueue();
}
