import '../ui/test-setup.ts';
import {act, renderHook, waitFor} from '@testing-library/react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {OfflineMutation} from '../offline/journal.ts';

// The move hooks over a stand-in journal: what the board shows between the write and the
// synchronised summaries, and what happens when the write path refuses.
let journal: OfflineMutation[] = [];
let answer: () => Promise<'queued' | 'acknowledged'> = async () => 'acknowledged';
const writes: unknown[] = [];
vi.mock('../offline/journal.ts', async (original) => ({
  ...(await original<typeof import('../offline/journal.ts')>()),
  // Each read gives fresh records, as the journal's store does.
  getOwnedOfflineQueue: async () => journal.map((entry) => ({...entry})),
  runJournaledMutation: async (_client: unknown, request: {args: {operations: {table: string; data: Record<string, unknown>}[]}}) => {
    writes.push(request);
    const result = await answer();
    if (result === 'queued') {
      journal = request.args.operations.map((op) => ({
        ...op,
        operation: 'update',
        base: null,
        id: 'j',
        batchId: 'b',
        owner: {userId: 'u', companyId: 'c'},
        timestamp: 0,
        dependencyKeys: [],
      }));
    }
    return result;
  },
}));
const toasts: {kind: string; message: string; description?: string}[] = [];
vi.mock('../ui/toast.tsx', () => ({
  toast: {
    success: (message: string, o?: {description?: string}) => toasts.push({kind: 'success', message, description: o?.description}),
    error: (message: string, o?: {description?: string}) => toasts.push({kind: 'error', message, description: o?.description}),
  },
}));
const {usePlannerReportMoves, usePlannerColumnOrder} = await import('./usePlannerMoves.ts');
const {OFFLINE_MUTATION_QUEUE_UPDATED_EVENT} = await import('../offline/journal.ts');

type Row = {id: string; reportType: string; status: string | null; kanbanOrder: number | null; assigneeId?: string | null};
const start: Row[] = [
  {id: 'a', reportType: 'EICR', status: 'c1', kanbanOrder: 10000},
  {id: 'b', reportType: 'MW', status: 'c1', kanbanOrder: 20000},
];
const client = {};
const statusOf = (rows: readonly Row[], id: string) => rows.find((r) => r.id === id)!.status;

beforeEach(() => {
  journal = [];
  writes.length = 0;
  toasts.length = 0;
  answer = async () => 'acknowledged';
});

describe('usePlannerReportMoves', () => {
  it('holds an acknowledged move until the summaries show it, then lets them speak', async () => {
    const {result, rerender} = renderHook(({rows}) => usePlannerReportMoves(client, rows), {initialProps: {rows: start}});
    await act(() => result.current.moveCard('a', 'c2'));
    expect(writes).toHaveLength(1);
    // The summary row is still old: the board keeps the card in its new column.
    rerender({rows: start});
    expect(statusOf(result.current.rows, 'a')).toBe('c2');
    // The server's summary arrives; the pending patch goes.
    const synced = start.map((r) =>
      r.id === 'a' ? {...r, status: 'c2', kanbanOrder: 10000, columnPlacedAt: result.current.patches.a!.columnPlacedAt, isArchived: false} : r,
    );
    rerender({rows: synced});
    await waitFor(() => expect(result.current.patches).toEqual({}));
    // Later summaries rule again (another device moved it back).
    rerender({rows: start});
    expect(statusOf(result.current.rows, 'a')).toBe('c1');
    expect(toasts).toEqual([]);
  });

  it('makes a refused move jump back and says so', async () => {
    answer = async () => {
      throw new Error('Sign in to save changes for your account.');
    };
    const {result} = renderHook(() => usePlannerReportMoves(client, start));
    await act(() => result.current.moveCard('a', 'c2'));
    expect(statusOf(result.current.rows, 'a')).toBe('c1');
    expect(toasts).toEqual([
      {kind: 'error', message: 'The report move could not sync. Check saved changes.', description: 'Sign in to save changes for your account.'},
    ]);
  });

  it('keeps a queued move on the board from the journal, and tells a queued details change apart', async () => {
    answer = async () => 'queued';
    const {result} = renderHook(() => usePlannerReportMoves(client, start));
    await act(() => result.current.moveCard('b', 'c2'));
    expect(statusOf(result.current.rows, 'b')).toBe('c2');
    await act(() => result.current.updateDetails('b', {assigneeId: 'u2'}, 'Report re-assigned.'));
    expect(result.current.rows.find((r) => r.id === 'b')!.assigneeId).toBe('u2');
    expect(toasts).toEqual([{kind: 'success', message: 'Planning details saved on this device.', description: 'They will sync when connected.'}]);
  });

  it.each([
    ['empty', []],
    [
      'holding a queued move',
      [
        {
          table: 'minor_works_reports',
          operation: 'update',
          data: {id: 'b', status: 'c2'},
          base: null,
          id: 'j',
          batchId: 'b',
          owner: {userId: 'u', companyId: 'c'},
          timestamp: 0,
          dependencyKeys: [],
        },
      ],
    ],
  ] as [string, OfflineMutation[]][])('keeps the rows it drew when the journal, %s, reads as before', async (_name, entries) => {
    journal = entries;
    const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));
    const {result} = renderHook(() => usePlannerReportMoves(client, start));
    await settle();
    expect(statusOf(result.current.rows, 'b')).toBe(entries.length ? 'c2' : 'c1');
    const drawn = result.current.rows;
    window.dispatchEvent(new Event(OFFLINE_MUTATION_QUEUE_UPDATED_EVENT));
    await settle();
    expect(result.current.rows).toBe(drawn);
  });

  it('writes nothing for a move that changes nothing', async () => {
    const {result} = renderHook(() => usePlannerReportMoves(client, start));
    await act(() => result.current.moveCard('a', 'c1', 'b'));
    expect(writes).toEqual([]);
  });
});

describe('usePlannerColumnOrder', () => {
  const columns = [
    {id: 'A', order: 0},
    {id: 'B', order: 1},
    {id: 'C', order: 2},
  ];
  it('shows a reorder at once and drops it with a toast when refused', async () => {
    let fail = false;
    answer = async () => {
      if (fail) throw new Error('offline storage unavailable');
      return 'acknowledged';
    };
    const {result} = renderHook(() => usePlannerColumnOrder(client, columns));
    await act(() => result.current.reorderColumn('C', 'A'));
    expect(result.current.columns.map((c) => c.id)).toEqual(['C', 'A', 'B']);
    fail = true;
    await act(() => result.current.reorderColumn('B', 'C'));
    expect(result.current.columns.map((c) => c.id)).toEqual(['C', 'A', 'B']);
    expect(toasts.at(-1)).toEqual({
      kind: 'error',
      message: 'The column order could not sync. Check saved changes.',
      description: 'offline storage unavailable',
    });
  });
});
