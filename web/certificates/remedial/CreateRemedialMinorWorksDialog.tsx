import {useEffect, useState} from 'react';
import {Button} from '../../ui/button.tsx';
import {Checkbox} from '../../ui/checkbox.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {Label} from '../../ui/label.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from '../../ui/select.tsx';
import {generateSerialNumber} from '../../ui/serial-number.ts';
import {createId} from '../../base/createId.ts';
import {ObservationCodeBadge} from '../eicr/ObservationCodeBadge.tsx';
import {renumberObservations, type ObservationLike} from '../../domain/observationOrder.ts';
import {MAX_REMEDIAL_CIRCUITS, MAX_REMEDIAL_OBSERVATIONS, buildRemedialMinorWorksDraft} from './remedialDrafts.ts';

type Row = Record<string, unknown>;

export interface CreateRemedialMinorWorksDialogProps {
  isOpen: boolean;
  onOpenChange: (open: boolean) => void;
  report: Row;
  observations: readonly ObservationLike[];
  initialObservationId: string | null;
  currentUserId: string;
  /** Writes the draft and its links; the dialog stays busy until it settles. */
  onCreateMW: (draft: Row, observationIds: string[]) => Promise<unknown> | void;
}

const list = (value: unknown): Row[] => (Array.isArray(value) ? value.filter((v): v is Row => Boolean(v) && typeof v === 'object') : []);
const orderOf = (value: unknown) => (Number.isFinite(Number(value)) ? Number(value) : Number.MAX_SAFE_INTEGER);

function boardLabel(board: Row): string {
  const name = typeof board.designation === 'string' && board.designation.trim() ? board.designation : 'Unnamed Board';
  return typeof board.location === 'string' && board.location.trim() ? `${name} — ${board.location}` : name;
}

function circuitLabel(circuit: Row): string {
  const number = circuit.circuitNumber ? `Circuit ${String(circuit.circuitNumber)}` : 'Circuit';
  return typeof circuit.description === 'string' && circuit.description ? `${number} — ${circuit.description}` : number;
}

export function CreateRemedialMinorWorksDialog(props: CreateRemedialMinorWorksDialogProps) {
  const {isOpen, onOpenChange, report, initialObservationId, currentUserId, onCreateMW} = props;
  const [selected, setSelected] = useState<string[]>([]);
  const [boardId, setBoardId] = useState<string | null>(null);
  const [circuitIds, setCircuitIds] = useState<string[]>([]);
  const [creating, setCreating] = useState(false);

  useEffect(() => {
    if (!isOpen) return;
    setSelected(initialObservationId ? [initialObservationId] : []);
    setBoardId(null);
    setCircuitIds([]);
    setCreating(false);
  }, [isOpen, initialObservationId]);

  const observations = renumberObservations(props.observations);
  const boards = list(report.boards);
  const board = boards.find((b) => b.id === boardId);
  const circuits = list(board?.circuits).sort((a, b) => orderOf(a.order) - orderOf(b.order));

  const toggleObservation = (id: string) =>
    setSelected((current) => {
      if (current.includes(id)) return current.length > 1 ? current.filter((x) => x !== id) : current;
      return current.length < MAX_REMEDIAL_OBSERVATIONS ? [...current, id] : current;
    });
  const toggleCircuit = (id: string) =>
    setCircuitIds((current) => (current.includes(id) ? current.filter((x) => x !== id) : current.length < MAX_REMEDIAL_CIRCUITS ? [...current, id] : current));

  const create = async () => {
    if (creating || selected.length === 0) return;
    setCreating(true);
    try {
      // In the order the caller lists them, as the description of work reads them.
      const chosen = props.observations.filter((o) => selected.includes(String(o.id)));
      const ids = chosen.map((o) => String(o.id ?? '')).filter(Boolean);
      if (ids.length === 0) return;
      const draft = buildRemedialMinorWorksDraft({
        report,
        observations: chosen,
        boardId,
        circuitIds,
        currentUserId,
        id: createId(),
        serialNumber: generateSerialNumber(),
        createdAt: new Date().toISOString(),
      });
      await onCreateMW(draft, ids);
    } finally {
      setCreating(false);
    }
  };

  return (
    <Dialog open={isOpen} onOpenChange={(open) => (creating ? undefined : onOpenChange(open))}>
      <DialogContent className="sm:max-w-xl" showCloseButton={!creating}>
        <DialogHeader>
          <DialogTitle>Create Remedial Minor Works</DialogTitle>
          <DialogDescription>Select observations and optionally a board/circuit to pre-fill the Minor Works certificate.</DialogDescription>
        </DialogHeader>
        <div className="grid max-h-[60vh] gap-4 overflow-y-auto">
          <section className="grid gap-2">
            <h3 className="text-sm font-semibold">Observations (max 3)</h3>
            <ul className="grid gap-2">
              {observations.map((o) => {
                const id = String(o.id);
                const checked = selected.includes(id);
                const disabled = !checked && selected.length >= MAX_REMEDIAL_OBSERVATIONS;
                return (
                  <li key={id} className="flex items-start gap-2 rounded-md border p-2">
                    <Checkbox
                      id={`remedial-observation-${id}`}
                      checked={checked}
                      disabled={disabled || creating}
                      onCheckedChange={() => toggleObservation(id)}
                      aria-label={`Observation ${String(o.itemNo ?? '')}`}
                    />
                    <label htmlFor={`remedial-observation-${id}`} className="grid gap-1 text-sm">
                      <span className="flex items-center gap-2">
                        <span className="font-medium">#{String(o.itemNo ?? '')}</span>
                        <ObservationCodeBadge code={typeof o.code === 'string' && o.code ? o.code : 'N/A'} />
                      </span>
                      <span className="line-clamp-2 text-muted-foreground">
                        {typeof o.observationText === 'string' && o.observationText ? o.observationText : 'No description'}
                      </span>
                    </label>
                  </li>
                );
              })}
            </ul>
          </section>
          <section className="grid gap-2">
            <Label htmlFor="remedial-board">Distribution Board (optional)</Label>
            <Select
              value={boardId ?? ''}
              onValueChange={(value) => {
                setBoardId(value);
                setCircuitIds([]);
              }}
              disabled={creating}
            >
              <SelectTrigger id="remedial-board">
                <SelectValue placeholder="Select a board..." />
              </SelectTrigger>
              <SelectContent>
                {boards.map((b) => (
                  <SelectItem key={String(b.id)} value={String(b.id)}>
                    {boardLabel(b)}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </section>
          {circuits.length > 0 ? (
            <section className="grid gap-2">
              <h3 className="text-sm font-semibold">Circuits (max 3, optional)</h3>
              <ul className="grid gap-1">
                {circuits.map((c) => {
                  const id = String(c.id);
                  const checked = circuitIds.includes(id);
                  return (
                    <li key={id} className="flex items-center gap-2">
                      <Checkbox
                        id={`remedial-circuit-${id}`}
                        checked={checked}
                        disabled={creating || (!checked && circuitIds.length >= MAX_REMEDIAL_CIRCUITS)}
                        onCheckedChange={() => toggleCircuit(id)}
                      />
                      <label htmlFor={`remedial-circuit-${id}`} className="text-sm">
                        {circuitLabel(c)}
                      </label>
                    </li>
                  );
                })}
              </ul>
            </section>
          ) : null}
        </div>
        <DialogFooter>
          <Button variant="outline" disabled={creating} onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button disabled={selected.length === 0 || creating} onClick={() => void create()}>
            {creating ? 'Creating…' : 'Create Minor Works'}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
