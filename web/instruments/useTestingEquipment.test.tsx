import '../ui/test-setup.ts';
import {act, renderHook, waitFor} from '@testing-library/react';
import {beforeEach, describe, expect, it, vi} from 'vitest';

// The sync query answers are set per test: rows and status by query name.
const answers: Record<string, [unknown[], {type: string}]> = {};
const asked: Array<{name: string; enabled: boolean; args: unknown}> = [];
vi.mock('../sync/useSyncQuery.ts', () => ({
  LIST_QUERY_OPTIONS: {ttl: '10m'},
  useSyncQuery: (q: {query: {queryName: string; args?: unknown}}, o: {enabled: boolean}) => {
    const name = q.query.queryName;
    asked.push({name, enabled: o.enabled, args: q.query.args});
    return o.enabled ? (answers[name] ?? [[], {type: 'unknown'}]) : [[], {type: 'unknown'}];
  },
}));
// The journal is read per account; each test sets its answer.
let journal: () => Promise<unknown[]> = async () => [];
const journalReads: unknown[] = [];
vi.mock('../offline/journal.ts', () => ({
  OFFLINE_MUTATION_QUEUE_UPDATED_EVENT: 'offline-mutation-queue-updated',
  getOwnedOfflineQueue: (owner: unknown) => {
    journalReads.push(owner);
    return journal();
  },
}));
const {useTestingEquipment} = await import('./useTestingEquipment.tsx');
const {setOfflineOwner} = await import('../offline/rules/offlineOwner.ts');

const mft = {id: 'i1', companyId: 'co1', instrumentType: 'Multifunction Tester', serialNumber: 'S1'};
const other = {id: 'i2', companyId: 'co2', instrumentType: 'RCD Tester'};
const def = {id: 'u1:Multifunction%20Tester', companyId: 'co1', userId: 'u1', instrumentId: 'i1', instrumentType: 'Multifunction Tester'};
const owner = {userId: 'u1', companyId: 'co1'};

beforeEach(() => {
  setOfflineOwner(owner);
  journal = async () => [];
  journalReads.length = 0;
  answers.testing_equipment_b87554ee = [[mft, other], {type: 'complete'}];
  answers.testerEquipmentDefaults = [[def], {type: 'complete'}];
});

describe('useTestingEquipment', () => {
  it.each([
    ['complete', 'complete', true],
    ['cached', 'complete', true],
    ['unknown', 'complete', false],
    ['complete', 'error', false],
  ])('instruments %s, defaults %s: ready %s', async (a, b, ready) => {
    answers.testing_equipment_b87554ee = [[mft, other], {type: a}];
    answers.testerEquipmentDefaults = [[def], {type: b}];
    const {result} = renderHook(() => useTestingEquipment('co1'));
    await waitFor(() => expect(journalReads).toHaveLength(1));
    await waitFor(() => expect(result.current.ready).toBe(ready));
    expect(result.current.equipment).toEqual([mft]);
    expect(result.current.defaults).toEqual([def]);
  });

  it('asks for nothing and is never ready without a company', () => {
    asked.length = 0;
    const {result} = renderHook(() => useTestingEquipment(null));
    expect(asked.every((a) => !a.enabled)).toBe(true);
    expect(journalReads).toHaveLength(0);
    expect(result.current).toMatchObject({ready: false, pending: false, equipment: [], defaults: [], companyId: null});
  });

  it('lays unsent writes over the rows, is not ready on a failed write, and reads the journal again when it changes', async () => {
    const deleted = {table: 'testing_equipment', operation: 'delete', data: {id: 'i1'}, owner};
    journal = async () => [deleted];
    const {result} = renderHook(() => useTestingEquipment('co1'));
    await waitFor(() => expect(result.current).toMatchObject({pending: true, conflicted: false, ready: true, equipment: [], defaults: []}));

    journal = async () => [{...deleted, lastError: 'Add a serial number before assigning this instrument.'}];
    act(() => void window.dispatchEvent(new Event('offline-mutation-queue-updated')));
    await waitFor(() => expect(result.current).toMatchObject({pending: true, conflicted: true, ready: false, equipment: [mft]}));
  });

  it('gives no overlay and is not ready when the journal cannot be read', async () => {
    journal = async () => {
      throw new Error('IndexedDB closed');
    };
    const {result} = renderHook(() => useTestingEquipment('co1'));
    await waitFor(() => expect(journalReads).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(result.current).toMatchObject({ready: false, equipmentReady: true, equipment: [mft], pending: false});
  });
});
