import {useCallback, useMemo, useState, type ReactNode} from 'react';
import {minorWorksCircuits, minorWorksSharedDetails} from '../../../output/printData.ts';
import {useStoreKeys, type ValueStore} from '../../kit/reportStore.ts';
import {MinorWorksFormContext} from '../minorWorksFormContext.ts';
import {DeleteCircuitDialog} from './DeleteCircuitDialog.tsx';
import {addCircuitChanges, removeCircuitChanges, sharedChanges, updateCircuitChanges} from './minorWorksCircuitOps.ts';

type Row = Record<string, unknown>;

export interface MinorWorksCircuitsState {
  circuits: Row[];
  activeCircuitIdx: number;
  setActiveCircuitIdx: (index: number) => void;
  onUpdateCircuit: (index: number, circuit: Row) => void;
  onAddCircuit: () => void;
  /** Asks first; circuit 1 is never removed. */
  onRemoveCircuit: (index: number) => void;
  onUpdateShared: (patch: Row) => void;
  sharedDbReference: string;
  sharedDbLocation: string;
  sharedTestInstruments: Row;
  /** The delete confirmation; render it once beside the cards. */
  deleteDialog: ReactNode;
}

// What the circuits and their shared details are read from: typing the description of the work
// or the earthing in Part 2 leaves the circuit cards alone.
const CIRCUIT_KEYS = ['circuits', 'circuitDetails', 'testResults', 'dbReference', 'dbLocation', 'testInstruments'];

const text = (value: unknown) => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '');

/** The circuits, the active one and the list operations of the Minor Works form, for its two circuit cards. */
export function useMinorWorksCircuits(): MinorWorksCircuitsState {
  const {updateReport} = MinorWorksFormContext.useFormActions();
  const [active, setActive] = useState(0);
  const [pendingDelete, setPendingDelete] = useState<number | null>(null);
  const {store} = MinorWorksFormContext.useFormHandle();
  const part2Store = useMemo<ValueStore<Row | null>>(
    () => ({get: () => (store.get().report?.part2_details as Row | null | undefined) ?? null, subscribe: store.subscribe}),
    [store],
  );
  const part2 = useStoreKeys(part2Store, CIRCUIT_KEYS);
  const circuits = minorWorksCircuits(part2);
  const shared = minorWorksSharedDetails(part2);
  // A shorter list from the server (another device removed a circuit) must not leave the tabs on nothing.
  const activeCircuitIdx = Math.min(active, circuits.length - 1);

  const onUpdateCircuit = useCallback(
    (index: number, circuit: Row) => {
      const changes = updateCircuitChanges(part2, index, circuit);
      if (changes) updateReport(changes);
    },
    [part2, updateReport],
  );
  const onAddCircuit = useCallback(() => {
    const next = addCircuitChanges(part2);
    if (!next) return;
    updateReport(next.changes);
    setActive(next.activeIndex);
  }, [part2, updateReport]);
  const onRemoveCircuit = useCallback((index: number) => {
    if (index > 0) setPendingDelete(index);
  }, []);
  const confirmDelete = () => {
    if (pendingDelete !== null) {
      const next = removeCircuitChanges(part2, pendingDelete, activeCircuitIdx);
      if (next) {
        updateReport(next.changes);
        setActive(next.activeIndex);
      }
    }
    setPendingDelete(null);
  };
  const onUpdateShared = useCallback((patch: Row) => updateReport(sharedChanges(patch)), [updateReport]);

  return {
    circuits,
    activeCircuitIdx,
    setActiveCircuitIdx: setActive,
    onUpdateCircuit,
    onAddCircuit,
    onRemoveCircuit,
    onUpdateShared,
    sharedDbReference: text(shared.dbReference),
    sharedDbLocation: text(shared.dbLocation),
    sharedTestInstruments: (shared.testInstruments as Row | undefined) ?? {},
    deleteDialog: <DeleteCircuitDialog circuitIndex={pendingDelete} onConfirm={confirmDelete} onCancel={() => setPendingDelete(null)} />,
  };
}
