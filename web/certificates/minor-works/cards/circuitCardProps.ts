type Row = Record<string, unknown>;

/** What both circuit cards take; the page passes them from useMinorWorksCircuits. */
export interface CircuitCardProps {
  circuits: readonly Row[];
  activeCircuitIdx: number;
  setActiveCircuitIdx: (index: number) => void;
  onUpdateCircuit: (index: number, circuit: Row) => void;
  onAddCircuit: () => void;
  onRemoveCircuit: (index: number) => void;
  isContentLocked: boolean;
  onUpdateShared: (patch: Row) => void;
  isAm4: boolean;
}
