import {useRef, useState} from 'react';
import {boardLayoutDefaults} from '../boardLayouts.ts';
import {SegmentedControl} from '../../ui/SegmentedControl.tsx';
import {Button} from '../../ui/button.tsx';
import type {ReportBoard} from '../../data/boardRecords.ts';

export type BoardPhase = '1' | '3';

export const PHASE_OPTIONS = [
  {value: '1', label: '1P', ariaLabel: '1P, single phase'},
  {value: '3', label: '3P', ariaLabel: '3P, three phase'},
] as const;

export const QUICK_LAYOUT_WAYS = [4, 6, 8, 12, 16] as const;

export interface BoardLayoutChooserProps {
  board: ReportBoard;
  disabled?: boolean;
  onGenerate: (choice: {ways: number; phase: BoardPhase}) => Promise<unknown> | unknown;
}

/** Quick layouts for an empty board; the step generates the rows. */
export function BoardLayoutChooser({board, disabled = false, onGenerate}: BoardLayoutChooserProps) {
  const [phase, setPhase] = useState<BoardPhase>(() => boardLayoutDefaults(board).phase);
  const [creating, setCreating] = useState<number | null>(null);
  // A ref as well as state: a second press in the same frame must see the first.
  const busy = useRef(false);
  const generate = async (ways: number) => {
    if (busy.current || disabled) return;
    busy.current = true;
    setCreating(ways);
    try {
      await onGenerate({ways, phase});
    } finally {
      busy.current = false;
      setCreating(null);
    }
  };
  return (
    <section aria-labelledby="board-layout-chooser-title" className="space-y-3 rounded-lg border border-dashed p-4 text-center">
      <div>
        <h4 id="board-layout-chooser-title" className="text-sm font-semibold">
          Choose a board layout
        </h4>
        <p className="text-xs text-muted-foreground">Create the circuit rows for this board.</p>
      </div>
      <div className="flex justify-center">
        <SegmentedControl
          value={phase}
          options={PHASE_OPTIONS}
          ariaLabel="Quick layout phase"
          disabled={disabled || creating !== null}
          onValueChange={(value) => setPhase(value === '3' ? '3' : '1')}
        />
      </div>
      <div role="group" aria-label="Quick board layouts" className="flex flex-wrap justify-center gap-2">
        {QUICK_LAYOUT_WAYS.map((ways) => (
          <Button key={ways} type="button" variant="outline" size="sm" disabled={disabled || creating !== null} onClick={() => void generate(ways)}>
            {ways} ways
          </Button>
        ))}
      </div>
      <p className="text-xs text-muted-foreground">{phase === '3' ? 'Three phase · 3 circuit rows per way' : 'Single phase · 1 circuit row per way'}</p>
      <span role="status" className="sr-only">
        {creating !== null ? `Creating ${creating}-way layout` : ''}
      </span>
    </section>
  );
}
