import {Check, ChevronDown, Copy, LayoutGrid, MapPin, MoreVertical, Plus, Trash2} from 'lucide-react';
import {useMemo, useState} from 'react';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {Dialog, DialogContent, DialogDescription, DialogTitle} from '../../ui/dialog.tsx';
import {DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger} from '../../ui/dropdown-menu.tsx';
import type {ReportBoard} from '../../data/boardRecords.ts';
import {completionPercentage, summarizeBoard, type BoardSummary} from '../boardSummary.ts';

export interface BoardNavigatorProps {
  boards: readonly ReportBoard[];
  activeBoardId: string | null;
  isLocked: boolean;
  onSelectBoard: (id: string) => void;
  onAddBoard: () => void;
  onDuplicateBoard: (id: string) => void;
  onDeleteBoard: (id: string) => void;
}

const DEFAULT_CLOSE_MS = 150;

/** How long the dialog takes to close: the theme's --modal-close-dur, none when motion is reduced. */
export function modalCloseDelay(win: Window = window): number {
  if (win.matchMedia?.('(prefers-reduced-motion: reduce)').matches) return 0;
  const raw = win.getComputedStyle(win.document.documentElement).getPropertyValue('--modal-close-dur').trim();
  const ms = Number.parseFloat(raw);
  return Number.isFinite(ms) && /^[\d.]+(ms)?$/.test(raw) ? ms : DEFAULT_CLOSE_MS;
}

function ProgressBar({value, label, complete}: {value: number; label: string; complete?: boolean}) {
  return (
    <div
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={value}
      className="h-1.5 w-full overflow-hidden rounded-full bg-muted"
    >
      <div className={cn('h-full rounded-full transition-[width]', complete ? 'bg-emerald-500' : 'bg-primary')} style={{width: `${value}%`}} />
    </div>
  );
}

interface PanelProps extends Omit<BoardNavigatorProps, 'boards'> {
  summaries: readonly BoardSummary[];
}

export function BoardNavigatorPanel({summaries, activeBoardId, isLocked, onSelectBoard, onAddBoard, onDuplicateBoard, onDeleteBoard}: PanelProps) {
  const completed = summaries.reduce((sum, s) => sum + s.completedCount, 0);
  const testable = summaries.reduce((sum, s) => sum + s.testableCount, 0);
  const percentage = completionPercentage(completed, testable);
  const readyCount = summaries.filter((s) => s.isComplete).length;
  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-start justify-between gap-3">
        <div>
          <p className="text-sm font-semibold">Distribution boards</p>
          <p className="text-xs text-muted-foreground">
            {readyCount} of {summaries.length} ready
          </p>
        </div>
        <div className="text-right">
          <p className="text-lg font-semibold tabular-nums">{percentage}%</p>
          <p className="text-xs text-muted-foreground">Overall completion</p>
        </div>
      </div>
      <ProgressBar value={percentage} label="Overall board completion" complete={testable > 0 && completed === testable} />
      <p className="text-xs text-muted-foreground">{testable > 0 ? `${completed} of ${testable} testable circuits complete` : 'No testable circuits yet'}</p>
      <ul aria-label="Distribution boards" className="flex max-h-[60vh] flex-col gap-1.5 overflow-y-auto">
        {summaries.map((summary) => {
          const {board, boardName} = summary;
          const active = board.id === activeBoardId;
          const hasTestable = summary.testableCount > 0;
          const location = board.location?.trim();
          return (
            <li
              key={board.id}
              aria-current={active ? 'true' : undefined}
              className={cn('flex items-stretch gap-1 rounded-lg border', active ? 'border-primary bg-primary/5' : 'border-border')}
            >
              <button type="button" className="flex min-w-0 flex-1 flex-col gap-1.5 p-2.5 text-left" onClick={() => onSelectBoard(board.id)}>
                <span className="flex w-full items-start gap-2">
                  {active ? (
                    <Check aria-hidden className="mt-0.5 size-4 text-primary" />
                  ) : (
                    <LayoutGrid aria-hidden className="mt-0.5 size-4 text-muted-foreground" />
                  )}
                  <span className="min-w-0 flex-1">
                    <span className="block truncate text-sm font-medium">{boardName}</span>
                    {location ? (
                      <span className="flex items-center gap-1 truncate text-xs text-muted-foreground">
                        <MapPin aria-hidden className="size-3" />
                        {location}
                      </span>
                    ) : null}
                  </span>
                  <span className="text-right text-xs">
                    {hasTestable ? (
                      <>
                        <span className={cn('block font-semibold tabular-nums', summary.isComplete && 'text-emerald-600 dark:text-emerald-400')}>
                          {summary.percentage}%
                        </span>
                        <span className="block text-muted-foreground">{summary.statusLabel}</span>
                      </>
                    ) : (
                      <span className="text-muted-foreground">{summary.statusLabel}</span>
                    )}
                  </span>
                </span>
                <span className="text-xs text-muted-foreground">
                  {summary.ways > 0 ? `${summary.ways} ways` : 'No ways configured'} / {summary.phaseLabel}
                  {hasTestable ? ` · ${summary.completedCount}/${summary.testableCount} tested` : ''}
                </span>
                <ProgressBar value={summary.percentage} label={`${boardName} completion`} complete={summary.isComplete} />
              </button>
              <DropdownMenu>
                <DropdownMenuTrigger asChild>
                  <Button type="button" variant="ghost" size="icon" aria-label={`Actions for ${boardName}`} disabled={isLocked} className="self-center">
                    <MoreVertical aria-hidden />
                  </Button>
                </DropdownMenuTrigger>
                <DropdownMenuContent align="end">
                  <DropdownMenuItem onSelect={() => onDuplicateBoard(board.id)}>
                    <Copy aria-hidden /> Duplicate board
                  </DropdownMenuItem>
                  <DropdownMenuItem variant="destructive" disabled={summaries.length <= 1} onSelect={() => onDeleteBoard(board.id)}>
                    <Trash2 aria-hidden /> Delete board
                  </DropdownMenuItem>
                </DropdownMenuContent>
              </DropdownMenu>
            </li>
          );
        })}
      </ul>
      <Button type="button" variant="outline" disabled={isLocked} onClick={onAddBoard}>
        <Plus aria-hidden /> Add board
      </Button>
    </div>
  );
}

/** The board picker in the board card's header, with each board's test progress. */
export function BoardNavigator({boards, activeBoardId, isLocked, onSelectBoard, onAddBoard, onDuplicateBoard, onDeleteBoard}: BoardNavigatorProps) {
  const [open, setOpen] = useState(false);
  const summaries = useMemo(() => boards.map((board, index) => summarizeBoard(board, index)), [boards]);
  const current = summaries.find((s) => s.board.id === activeBoardId) ?? summaries[0];
  const closeThen = (action: () => void) => {
    setOpen(false);
    action();
  };
  // The board's item stays in place until the dialog has closed, so it never
  // disappears under the pointer mid-animation.
  const deleteLater = (id: string) => {
    setOpen(false);
    window.setTimeout(() => onDeleteBoard(id), modalCloseDelay());
  };
  return (
    <div className="flex min-w-56 flex-col gap-1">
      <div className="flex items-baseline justify-between text-xs text-muted-foreground">
        <span>Distribution board</span>
        <span>
          {boards.length} {boards.length === 1 ? 'board' : 'boards'}
        </span>
      </div>
      <Button
        type="button"
        variant="outline"
        className="w-full justify-between"
        aria-label={current ? `Open board navigator. Current board: ${current.boardName}.` : 'Open board navigator'}
        onClick={() => setOpen(true)}
      >
        <span className="truncate">{current?.boardName ?? 'Select a board'}</span>
        <ChevronDown aria-hidden className={cn('transition-transform', open && 'rotate-180')} />
      </Button>
      <Dialog open={open} onOpenChange={setOpen}>
        <DialogContent showCloseButton={false} className="sm:max-w-md">
          <DialogTitle className="sr-only">Board navigator</DialogTitle>
          <DialogDescription className="sr-only">Pick a distribution board, or add, duplicate or delete one.</DialogDescription>
          <BoardNavigatorPanel
            summaries={summaries}
            activeBoardId={current?.board.id ?? null}
            isLocked={isLocked}
            onSelectBoard={(id) => closeThen(() => onSelectBoard(id))}
            onAddBoard={() => closeThen(onAddBoard)}
            onDuplicateBoard={(id) => closeThen(() => onDuplicateBoard(id))}
            onDeleteBoard={deleteLater}
          />
        </DialogContent>
      </Dialog>
    </div>
  );
}
