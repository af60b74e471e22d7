import {useCallback, useEffect, useMemo, useRef, useState} from 'react';
import {
  getOwnedOfflineQueue,
  OFFLINE_MUTATION_QUEUE_UPDATED_EVENT,
  runJournaledMutation,
  type JournalSyncClient,
  type OfflineMutation,
} from '../offline/journal.ts';
import type {RowOperation} from '../data/rowOperation.ts';
import {toast} from '../ui/toast.tsx';
import {
  applyColumnOrders,
  applyPlannerPatches,
  areColumnOrdersConfirmed,
  arePlannerPatchesConfirmed,
  mergePlannerPatches,
  planCardMove,
  planColumnReorder,
  planDetailsUpdate,
  readQueuedColumnOrders,
  readQueuedPlannerFields,
  type PlannerColumnRow,
  type PlannerMovePlan,
  type PlannerPatches,
  type PlannerRow,
} from './model/moves.ts';

const batchRequest = (operations: RowOperation[]) => ({mutator: {mutatorName: 'data.batch'}, args: {operations}});

const sameEntries = (a: readonly OfflineMutation[], b: readonly OfflineMutation[]) =>
  a.length === b.length && (a.length === 0 || JSON.stringify(a) === JSON.stringify(b));

/**
 * The owner's journal entries, read at start, when the client changes and on every journal
 * change; a read that a later one has overtaken, or that lands after the view has gone, is dropped.
 */
function useOwnedJournal(client: unknown, failureLabel: string): [readonly OfflineMutation[], () => Promise<void>] {
  const [entries, setEntries] = useState<readonly OfflineMutation[]>([]);
  const version = useRef(0);
  const reread = useCallback(async () => {
    const mine = ++version.current;
    try {
      const read = await getOwnedOfflineQueue();
      // A read that finds what the last one found keeps its list, so the board does not draw again.
      if (mine === version.current) setEntries((shown) => (sameEntries(shown, read) ? shown : read));
    } catch (error) {
      console.error(failureLabel, error);
    }
  }, [failureLabel]);
  useEffect(() => {
    const counter = version;
    void reread();
    const onChange = () => void reread();
    window.addEventListener(OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, onChange);
    return () => {
      window.removeEventListener(OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, onChange);
      // A read still under way when the view goes is dropped.
      counter.current++;
    };
  }, [client, reread]);
  return [entries, reread];
}

interface PendingPlan {
  patches: PlannerPatches;
}

/**
 * Card moves and planning details of the board, written through the offline journal; the board
 * shows each planned change at once until the synchronised summaries carry it.
 */
export function usePlannerReportMoves<T extends PlannerRow>(client: unknown, summaries: readonly T[]) {
  const [entries, reread] = useOwnedJournal(client, '[Planner] Could not read saved moves:');
  const [pending, setPending] = useState<readonly PendingPlan[]>([]);
  const pendingPatches = useMemo(() => mergePlannerPatches(...pending.map((p) => p.patches)), [pending]);
  const confirmed = pending.length > 0 && arePlannerPatchesConfirmed(pendingPatches, summaries);
  useEffect(() => {
    if (confirmed) setPending([]);
  }, [confirmed]);

  const patches = useMemo(() => {
    const queued = readQueuedPlannerFields(entries);
    return confirmed ? queued : mergePlannerPatches(queued, pendingPatches);
  }, [entries, pendingPatches, confirmed]);
  const rows = useMemo(() => applyPlannerPatches(summaries, patches), [summaries, patches]);
  const rowsRef = useRef(rows);
  rowsRef.current = rows;
  const confirmedRef = useRef(confirmed);
  confirmedRef.current = confirmed;

  const write = useCallback(
    async (plan: PlannerMovePlan | null, kind: 'move' | 'details', successMessage?: string) => {
      if (!plan) return;
      const entry: PendingPlan = {patches: plan.patches};
      setPending((list) => (confirmedRef.current ? [entry] : [...list, entry]));
      const drop = () => setPending((list) => list.filter((p) => p !== entry));
      try {
        const result = await runJournaledMutation(client as JournalSyncClient, batchRequest(plan.operations));
        if (result === 'queued') {
          await reread();
          drop();
          if (successMessage) toast.success('Planning details saved on this device.', {description: 'They will sync when connected.'});
        } else if (successMessage) {
          toast.success(successMessage);
        }
      } catch (error) {
        drop();
        const title = kind === 'move' ? 'The report move could not sync. Check saved changes.' : 'Planning details could not sync. Check saved changes.';
        toast.error(title, {description: error instanceof Error ? error.message : String(error)});
      }
    },
    [client, reread],
  );

  const moveCard = useCallback(
    (cardId: string, columnId: string, beforeId: string | null = null) => write(planCardMove(rowsRef.current, cardId, columnId, beforeId), 'move'),
    [write],
  );
  const updateDetails = useCallback(
    (cardId: string, fields: {assigneeId?: string | null; scheduledDate?: string | null}, message: string) =>
      write(planDetailsUpdate(rowsRef.current, cardId, fields), 'details', message),
    [write],
  );
  return {patches, rows, moveCard, updateDetails};
}

/** The company's columns in their shown order, with reorders written through the journal. */
export function usePlannerColumnOrder<T extends PlannerColumnRow>(client: unknown, stored: readonly T[]) {
  const [entries, reread] = useOwnedJournal(client, '[Planner] Could not read column order:');
  const [pending, setPending] = useState<readonly Record<string, number>[]>([]);
  const pendingOrders = useMemo(() => Object.assign({}, ...pending) as Record<string, number>, [pending]);
  const confirmed = pending.length > 0 && areColumnOrdersConfirmed(pendingOrders, stored);
  useEffect(() => {
    if (confirmed) setPending([]);
  }, [confirmed]);
  const columns = useMemo(
    () => (confirmed ? applyColumnOrders(stored, readQueuedColumnOrders(entries)) : applyColumnOrders(stored, readQueuedColumnOrders(entries), pendingOrders)),
    [stored, entries, pendingOrders, confirmed],
  );
  const columnsRef = useRef(columns);
  columnsRef.current = columns;
  const confirmedRef = useRef(confirmed);
  confirmedRef.current = confirmed;

  const reorderColumn = useCallback(
    async (columnId: string, beforeId: string | null) => {
      const plan = planColumnReorder(columnsRef.current, columnId, beforeId);
      if (!plan) return;
      const entry = plan.orders;
      setPending((list) => (confirmedRef.current ? [entry] : [...list, entry]));
      const drop = () => setPending((list) => list.filter((p) => p !== entry));
      try {
        const result = await runJournaledMutation(client as JournalSyncClient, batchRequest(plan.operations));
        if (result === 'queued') {
          await reread();
          drop();
        }
      } catch (error) {
        drop();
        toast.error('The column order could not sync. Check saved changes.', {description: error instanceof Error ? error.message : String(error)});
      }
    },
    [client, reread],
  );
  return {columns, reorderColumn};
}
