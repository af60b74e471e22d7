import {LayoutGrid} from 'lucide-react';
import {useEffect, useRef, useState, type FormEvent, type ReactNode} from 'react';
import {boardLayoutDefaults} from '../boardLayouts.ts';
import {maxWaysForPhase, rowCountForWays} from '../circuitRefs.ts';
import {SegmentedControl} from '../../ui/SegmentedControl.tsx';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {Dialog, DialogContent, DialogDescription, DialogTitle} from '../../ui/dialog.tsx';
import {Input} from '../../ui/input.tsx';
import {Popover, PopoverAnchor, PopoverContent} from '../../ui/popover.tsx';
import type {ReportBoard} from '../../data/boardRecords.ts';
import {PHASE_OPTIONS, type BoardPhase} from './BoardLayoutChooser.tsx';
import {COLLISION_MARGIN, POPOVER_GAP, planPopoverRoom, scrollForPopover} from './popoverRoom.ts';
import {RollingNumber} from './RollingNumber.tsx';
import {WaysRuler} from './WaysRuler.tsx';

export interface BoardLayoutDialogProps {
  board: ReportBoard;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onGenerate: (choice: {phase: BoardPhase; ways: number}) => void;
  disabled?: boolean;
  hasLayout?: boolean;
}

const DEFAULT_WAYS = 12;
// The form's height before it is measured; enough for every row of the form.
const PANEL_HEIGHT = 430;

export function isCompactScreen(win: Window = window): boolean {
  return win.innerWidth <= 639 || win.innerHeight <= 600;
}

export function waysError(text: string, max: number): string | null {
  const n = /^\d+$/.test(text) ? Number(text) : Number.NaN;
  return n >= 1 && n <= max ? null : `Enter a whole number from 1 to ${max}.`;
}

function LayoutForm({board, disabled, onGenerate}: {board: ReportBoard; disabled: boolean; onGenerate: BoardLayoutDialogProps['onGenerate']}) {
  const [phase, setPhase] = useState<BoardPhase>(() => boardLayoutDefaults(board).phase);
  const max = maxWaysForPhase(phase);
  const [ways, setWays] = useState(() => Math.min(DEFAULT_WAYS, maxWaysForPhase(boardLayoutDefaults(board).phase)));
  const [typing, setTyping] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const valueButton = useRef<HTMLButtonElement>(null);

  /** Commits a typed count; false while it is invalid, and the field stays open. */
  const commitTyped = (refocus: boolean): boolean => {
    if (typing === null) return true;
    const problem = waysError(typing.trim(), max);
    if (problem) {
      setError(problem);
      return false;
    }
    setWays(Number(typing.trim()));
    setTyping(null);
    setError(null);
    if (refocus) queueMicrotask(() => valueButton.current?.focus());
    return true;
  };
  const leaveTyping = () => {
    setTyping(null);
    setError(null);
  };
  const changePhase = (next: string) => {
    if (!commitTyped(false)) return;
    const value: BoardPhase = next === '3' ? '3' : '1';
    setPhase(value);
    setWays((w) => Math.min(w, maxWaysForPhase(value)));
  };
  const submit = (event?: FormEvent) => {
    event?.preventDefault();
    if (disabled || !commitTyped(false)) return;
    const typed = typing === null ? ways : Number(typing.trim());
    onGenerate({phase, ways: typed});
  };
  const rows = rowCountForWays(ways, phase);
  return (
    <form onSubmit={submit} className="board-layout-setup__form w-80 max-w-full" data-editing={typing !== null ? 'true' : 'false'}>
      <div className="board-layout-setup__fields">
        <div className="board-layout-setup__phase-row">
          <p className="text-sm font-medium">Phase Config</p>
          <SegmentedControl
            value={phase}
            options={PHASE_OPTIONS}
            ariaLabel="Phase Config"
            disabled={disabled}
            onValueChange={changePhase}
            className="board-layout-setup__phases"
          />
        </div>
        <div className="space-y-2">
          <div className="flex items-baseline justify-between">
            <p className="text-sm font-medium">Number of ways</p>
            <span className="text-xs text-muted-foreground">1–{max}</span>
          </div>
          <div className="board-layout-setup__readout">
            <div className="board-layout-setup__count-slot" data-editing={typing !== null ? 'true' : 'false'}>
              {typing === null ? (
                <button
                  ref={valueButton}
                  type="button"
                  aria-label={`Edit number of ways, ${ways}`}
                  title="Click to enter number of ways"
                  disabled={disabled}
                  className="board-layout-setup__count-button rounded-md px-2 hover:bg-accent"
                  onClick={() => setTyping(String(ways))}
                >
                  <RollingNumber value={ways} />
                </button>
              ) : (
                <Input
                  autoFocus
                  aria-label="Number of ways"
                  data-ways-input=""
                  inputMode="numeric"
                  className="board-layout-setup__count-input w-24 text-center"
                  value={typing}
                  aria-invalid={error !== null || undefined}
                  onFocus={(event) => event.currentTarget.select()}
                  onChange={(event) => {
                    setTyping(event.target.value);
                    setError(null);
                  }}
                  onBlur={() => commitTyped(false)}
                  onKeyDown={(event) => {
                    if (event.key === 'Enter') {
                      event.preventDefault();
                      commitTyped(true);
                    } else if (event.key === 'Escape') {
                      // Escape leaves the typing only, not the form.
                      event.preventDefault();
                      event.stopPropagation();
                      leaveTyping();
                      queueMicrotask(() => valueButton.current?.focus());
                    }
                  }}
                />
              )}
              {error ? (
                <p role="alert" className="board-layout-setup__count-error text-center text-xs text-destructive">
                  {error}
                </p>
              ) : null}
            </div>
            <span className="board-layout-setup__unit">{ways === 1 ? 'way' : 'ways'}</span>
          </div>
          <WaysRuler value={ways} max={max} disabled={disabled} onChange={setWays} />
        </div>
        <p className="text-center text-xs text-muted-foreground">
          {rows} circuit {rows === 1 ? 'row' : 'rows'}
          {phase === '3' ? ' · 3 rows per way' : ''}
        </p>
      </div>
      <Button type="submit" disabled={disabled}>
        Generate Layout
      </Button>
    </form>
  );
}

/**
 * Phase and number of ways for a board, as a popover under its trigger or,
 * on a compact screen or where the popover would not fit, a centred dialog.
 * Only reports the choice; the step generates the rows.
 */
/** Escape while a count is being typed only leaves the typing (the field handles it). */
function keepOpenWhileTyping(event: KeyboardEvent): void {
  const active = document.activeElement;
  if (active instanceof HTMLInputElement && active.dataset.waysInput !== undefined) event.preventDefault();
}

export function BoardLayoutDialog({board, open, onOpenChange, onGenerate, disabled = false, hasLayout = false}: BoardLayoutDialogProps) {
  const trigger = useRef<HTMLButtonElement>(null);
  const [modal, setModal] = useState(false);
  const [compact, setCompact] = useState(false);
  // Shown (and usable) only once it is placed, so it never animates in from the wrong place.
  const [ready, setReady] = useState(false);
  const placement = useRef(0);
  const content = useRef<HTMLDivElement>(null);
  // A scroll to make room is under way: the form is usable once it has stopped.
  const scrolling = useRef(false);
  useEffect(() => {
    if (open) {
      // Opened by the page itself (back from the replace question) rather than from the trigger: already placed.
      if (!scrolling.current) setReady(true);
      return;
    }
    placement.current += 1;
    scrolling.current = false;
    setReady(false);
  }, [open]);
  const openForm = () => {
    const small = isCompactScreen();
    setCompact(small);
    const room = small ? ({kind: 'modal'} as const) : planPopoverRoom(trigger.current, PANEL_HEIGHT);
    setModal(room.kind === 'modal');
    setReady(room.kind !== 'scroll');
    onOpenChange(true);
    if (room.kind !== 'scroll' || !trigger.current) return;
    scrolling.current = true;
    const attempt = ++placement.current;
    const reducedMotion = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
    void scrollForPopover(trigger.current, room.shares, {reducedMotion, isCancelled: () => placement.current !== attempt}).then((placed) => {
      if (!placed || placement.current !== attempt) return;
      scrolling.current = false;
      setReady(true);
      requestAnimationFrame(() => content.current?.querySelector<HTMLElement>('[role="tab"][aria-selected="true"]')?.focus());
    });
  };
  const readyFlag = ready ? 'true' : undefined;
  const form: ReactNode = open ? <LayoutForm key={board.id} board={board} disabled={disabled} onGenerate={onGenerate} /> : null;
  return (
    <Popover open={open && !modal} onOpenChange={onOpenChange}>
      <PopoverAnchor asChild>
        <Button ref={trigger} type="button" variant={hasLayout ? 'outline' : 'default'} size="sm" disabled={disabled} onClick={openForm}>
          <LayoutGrid aria-hidden /> Setup Board Layout
        </Button>
      </PopoverAnchor>
      <PopoverContent
        align="end"
        sideOffset={POPOVER_GAP}
        collisionPadding={COLLISION_MARGIN}
        aria-label="Setup board layout"
        role="dialog"
        ref={content}
        className="board-layout-setup w-auto"
        data-ready={readyFlag}
        inert={!ready}
        onEscapeKeyDown={keepOpenWhileTyping}
        onOpenAutoFocus={(event) => {
          // Focus the selected phase rather than the first control, once placed.
          event.preventDefault();
          if (ready) queueMicrotask(() => (event.target as HTMLElement | null)?.querySelector<HTMLElement>('[role="tab"][aria-selected="true"]')?.focus());
        }}
      >
        {!modal ? form : null}
      </PopoverContent>
      <Dialog open={open && modal} onOpenChange={onOpenChange}>
        <DialogContent
          className={cn('board-layout-setup w-auto', compact && 'board-layout-setup--compact')}
          data-ready={readyFlag}
          onEscapeKeyDown={keepOpenWhileTyping}
        >
          <DialogTitle className="sr-only">Setup board layout</DialogTitle>
          <DialogDescription className="sr-only">Choose the phase and the number of ways.</DialogDescription>
          {modal ? form : null}
        </DialogContent>
      </Dialog>
    </Popover>
  );
}
