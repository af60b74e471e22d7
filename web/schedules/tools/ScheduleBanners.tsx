import {CheckCircle2, CircleHelp, Table2} from 'lucide-react';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {Popover, PopoverContent, PopoverTrigger} from '../../ui/popover.tsx';

// The two banners above the circuit grid where the touch toolbar is not shown:
// a short guide to the table, or the word that the board is complete.

const GUIDE_SECTIONS: readonly [title: string, text: string][] = [
  ['Table basics', 'Select a cell, double-click to edit, and drag row handles to reorder circuits.'],
  ['Header actions', 'Click ✓ to complete all, No to renumber, or highlighted headers to fill columns.'],
  ['Keyboard shortcuts', 'Use Tab or Enter to move through cells. Arrow keys move the selection.'],
  ['Right-click menu', 'Insert, duplicate, delete, fill from snippet, save as snippet, or link a circuit to another board.'],
];

export function TableGuideBanner({compact = false}: {compact?: boolean}) {
  return (
    <div className={cn('bg-card flex items-center gap-3 rounded-md border', compact ? 'px-2 py-1.5 text-xs' : 'px-3 py-2 text-sm')} data-table-guide>
      <Table2 className="text-muted-foreground size-4 shrink-0" aria-hidden />
      <div className="min-w-0 flex-1">
        <p className="font-medium">Table guide</p>
        <p className="text-muted-foreground">Edit cells, use shortcuts, or right-click for row tools.</p>
      </div>
      {compact ? null : (
        <div className="hidden gap-1 sm:flex" aria-hidden>
          {['Headers', 'Keys', 'Right-click'].map((chip) => (
            <span key={chip} className="bg-muted rounded px-1.5 py-0.5 text-xs">
              {chip}
            </span>
          ))}
        </div>
      )}
      <Popover>
        <PopoverTrigger asChild>
          <Button type="button" variant="ghost" size="icon" aria-label="Table guide">
            <CircleHelp aria-hidden />
          </Button>
        </PopoverTrigger>
        <PopoverContent align="end" className="w-80 space-y-2" aria-label="Circuit table guide">
          <p className="font-semibold">Circuit table guide</p>
          {GUIDE_SECTIONS.map(([title, text]) => (
            <section key={title}>
              <h3 className="text-sm font-medium">{title}</h3>
              <p className="text-muted-foreground text-sm">{text}</p>
            </section>
          ))}
        </PopoverContent>
      </Popover>
    </div>
  );
}

export function BoardCompleteBanner({count, compact = false}: {count: number; compact?: boolean}) {
  return (
    <p
      role="status"
      className={cn(
        'flex items-center gap-2 rounded-md border border-emerald-500/40 bg-emerald-500/10 text-emerald-700 dark:text-emerald-300',
        compact ? 'px-2 py-1.5 text-xs' : 'px-3 py-2 text-sm',
      )}
    >
      <CheckCircle2 className="size-4 shrink-0" aria-hidden />
      <span>
        <span className="font-medium">Board complete.</span> {`${count} ${count === 1 ? 'testable circuit' : 'testable circuits'} verified.`}
      </span>
    </p>
  );
}

/**
 * The banner above the grid: the guide, or "Board complete." once the board is. Both are
 * laid in one grid cell and the one not shown is only hidden, so the slot is always as tall
 * as the taller of the two: completing the last circuit must not move the rows under the
 * pointer, or the next click lands on the wrong row.
 */
export function ScheduleBanner({complete, testableCount, compact = false}: {complete: boolean; testableCount: number; compact?: boolean}) {
  // Opacity, not only visibility: a descendant's own `visible` class would show through a hidden parent.
  const layer = (shown: boolean) => cn('grid min-w-0 [grid-area:1/1]', !shown && 'pointer-events-none invisible opacity-0');
  return (
    <div className="grid" data-schedule-banner={complete ? 'complete' : 'guide'}>
      <div className={layer(!complete)} aria-hidden={complete || undefined} inert={complete}>
        <TableGuideBanner compact={compact} />
      </div>
      <div className={layer(complete)} aria-hidden={!complete || undefined} inert={!complete}>
        <BoardCompleteBanner count={testableCount} compact={compact} />
      </div>
    </div>
  );
}
