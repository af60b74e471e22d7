import {memo, useCallback, useEffect, useId, useMemo, useRef, useState, type DragEvent, type KeyboardEvent} from 'react';
import {useVirtualizer} from '@tanstack/react-virtual';
import {motion, useReducedMotion} from 'motion/react';
import {CalendarIcon, CheckIcon, ExternalLinkIcon, GripVerticalIcon, MoreHorizontalIcon, PlusIcon} from 'lucide-react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {getReportPath} from '../../data/reportTypes.ts';
import {useNavigate} from '../../platform/router.tsx';
import {DatePicker} from '../../ui/date-picker.tsx';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../ui/alert-dialog.tsx';
import {Button} from '../../ui/button.tsx';
import {Popover, PopoverContent, PopoverTrigger} from '../../ui/popover.tsx';
import {cn} from '../../ui/cn.ts';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuSub,
  DropdownMenuSubContent,
  DropdownMenuSubTrigger,
  DropdownMenuTrigger,
} from '../../ui/dropdown-menu.tsx';
import {useReportPreloadScope} from '../../sync/useReportPreloadScope.ts';
import {
  CARD_LAYOUT_TRANSITION,
  CARD_LIST_HEIGHT,
  CARD_LIST_INITIAL_RECT,
  CARD_OVERSCAN,
  cardLayoutAnimation,
  cardPreloadRequests,
  ESTIMATED_CARD_HEIGHT,
  isWindowedColumn,
} from '../model/windowing.ts';
import {beforeIdForCardDrop, getColumnShift, KANBAN_CARD_TRANSFER_TYPE, previewCardPlacement, readTransferCardId} from '../model/dragRules.ts';
import {KANBAN_COLUMN_COLOR_KEYS, KANBAN_COLUMN_COLORS, type KanbanColumnColor} from '../model/columns.ts';
import {parseLocalDateKey} from '../model/moves.ts';
import {usePlanner, type PlannerBoardColumn, type PlannerCard} from '../PlannerContext.tsx';
import {useNativeDragMonitor} from './DndMonitorProvider.tsx';
import {FilterCombobox} from './FilterCombobox.tsx';
import {useKanbanBoard} from './KanbanBoardProvider.tsx';

export interface BoardUser {
  id: string;
  name?: string | null;
}

const SHORT_DATE = new Intl.DateTimeFormat('en-GB', {day: 'numeric', month: 'short'});

export function ColumnColorDot({color = 'primary', className}: {color?: string | null; className?: string}) {
  const key = (color ?? 'primary') as KanbanColumnColor;
  return <span aria-hidden="true" className={cn('inline-block size-2 shrink-0 rounded-full', KANBAN_COLUMN_COLORS[key], className)} />;
}

const halfOf = (event: DragEvent<HTMLElement>): 'top' | 'bottom' => {
  const rect = event.currentTarget.getBoundingClientRect();
  return event.clientY < rect.top + rect.height / 2 ? 'top' : 'bottom';
};
const hasCardData = (event: DragEvent) => Array.from(event.dataTransfer.types).includes(KANBAN_CARD_TRANSFER_TYPE);
const droppedId = (event: DragEvent) =>
  readTransferCardId(event.dataTransfer.getData(KANBAN_CARD_TRANSFER_TYPE), readTransferCardId(event.dataTransfer.getData('text/plain')));

function PlannerCardSummary({card, users}: {card: PlannerCard; users: readonly BoardUser[]}) {
  const assignee = users.find((u) => u.id === card.assigneeId);
  return (
    <div className="space-y-2 text-left">
      <p className="line-clamp-2 text-sm font-medium">{card.siteAddress}</p>
      {card.scheduledDate || card.assigneeInitials ? (
        <div className="flex items-center justify-between gap-2 text-xs text-muted-foreground">
          {card.scheduledDate ? (
            <span className="inline-flex items-center gap-1">
              <CalendarIcon className="size-3" aria-hidden="true" />
              {SHORT_DATE.format(parseLocalDateKey(card.scheduledDate))}
            </span>
          ) : (
            <span />
          )}
          {card.assigneeInitials ? (
            <span
              title={assignee?.name ?? card.assigneeInitials}
              className="inline-flex size-6 items-center justify-center rounded-full bg-muted text-[10px] font-semibold"
            >
              {card.assigneeInitials}
            </span>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

interface CardProps {
  card: PlannerCard;
  cardIndex: number;
  columnId: string;
  isAdmin: boolean;
  isCompletedColumn: boolean;
  isExpanded: boolean;
  onExpandedChange(id: string | null): void;
  onDropCardAtIndex(id: string, index: number, half: 'top' | 'bottom'): void;
  /** Reports the card's drawn height to a windowed list. */
  measureRef?: (element: HTMLElement | null) => void;
  /** The board has had its first frame, so cards may glide from their places. */
  boardShown: boolean;
  users: readonly BoardUser[];
}

export const PlannerBoardCard = memo(function PlannerBoardCard({
  card,
  cardIndex,
  columnId,
  isAdmin,
  isCompletedColumn,
  isExpanded,
  onExpandedChange,
  onDropCardAtIndex,
  measureRef,
  boardShown,
  users,
}: CardProps) {
  const drag = useKanbanBoard();
  const planner = usePlanner();
  const monitor = useNativeDragMonitor();
  const navigate = useNavigate();
  const panelId = useId();
  const [half, setHalf] = useState<'top' | 'bottom'>('bottom');
  const path = getReportPath(card.reportType, card.id) ?? '/certificates';
  const isDragged = drag.active?.id === card.id;
  const layout = cardLayoutAnimation(useReducedMotion(), drag.keyboard && drag.active !== null, boardShown);
  const content = (
    <div className="relative rounded-lg border bg-card p-3 shadow-lg">
      <PlannerCardSummary card={card} users={users} />
      <ExternalLinkIcon className="absolute top-2 right-2 size-3 text-muted-foreground" aria-hidden="true" />
    </div>
  );
  const dragInfo = {id: card.id, columnId, content};

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key === ' ' && !drag.active) {
      event.preventDefault();
      onExpandedChange(null);
      drag.startKeyboardDrag(dragInfo, event.currentTarget);
    }
  };
  const onClick = () => {
    if (drag.consumeDragClick()) return;
    if (isAdmin) onExpandedChange(isExpanded ? null : card.id);
    else navigate(path);
  };

  return (
    <motion.li
      ref={measureRef}
      layout={layout}
      transition={CARD_LAYOUT_TRANSITION}
      data-layout-animation={layout || 'off'}
      data-index={cardIndex}
      data-kanban-card={card.id}
      data-kanban-slot={isDragged ? 'true' : undefined}
      onDragOver={(event) => {
        if (!hasCardData(event)) return;
        event.preventDefault();
        event.stopPropagation();
        setHalf(halfOf(event));
        monitor.dragOver(null, card.id);
      }}
      onDrop={(event) => {
        const id = droppedId(event);
        if (!id) return;
        event.preventDefault();
        event.stopPropagation();
        // The drop's own position decides where no drag-over came before it.
        onDropCardAtIndex(id, cardIndex, Number.isFinite(event.clientY) ? halfOf(event) : half);
        monitor.dragEnd(id, card.id);
      }}
      className="relative"
    >
      {isDragged ? (
        <div className="flex items-center justify-center rounded-lg border-2 border-dashed text-sm text-muted-foreground" style={{height: drag.active!.height}}>
          Drop report here
        </div>
      ) : null}
      <div className={cn('group relative rounded-lg border bg-card shadow-sm', isDragged && 'hidden')}>
        <button
          type="button"
          id={`kanban-card-${card.id}`}
          aria-roledescription="draggable"
          aria-describedby="kanban-drag-instructions"
          aria-label={`${isAdmin ? 'Edit planning details for' : 'Open certificate for'} ${card.siteAddress}`}
          aria-expanded={isAdmin ? isExpanded : undefined}
          aria-controls={isAdmin ? panelId : undefined}
          className="block w-full touch-none rounded-lg p-3 pr-8 focus-visible:ring-2 focus-visible:ring-ring focus-visible:outline-none"
          onPointerDown={(event) => drag.pointerDown(dragInfo, event)}
          onKeyDown={onKeyDown}
          onClick={onClick}
        >
          <PlannerCardSummary card={card} users={users} />
        </button>
        <a
          href={path}
          onClick={(e) => (e.preventDefault(), navigate(path))}
          aria-label={`Open certificate for ${card.siteAddress}`}
          title="Open certificate"
          className="absolute top-2 right-2 p-1 text-muted-foreground hover:text-foreground"
        >
          <ExternalLinkIcon className="size-3" aria-hidden="true" />
        </a>
        {isAdmin && isExpanded ? (
          <section
            id={panelId}
            aria-label={`Planning details for ${card.siteAddress}`}
            className="space-y-3 border-t p-3 text-sm"
            onKeyDown={(e) => e.key === 'Escape' && (onExpandedChange(null), document.getElementById(`kanban-card-${card.id}`)?.focus())}
          >
            <div className="space-y-1">
              <span className="block text-xs font-medium">Assignee</span>
              <FilterCombobox
                label={`Assignee for ${card.siteAddress}`}
                allLabel="Unassigned"
                searchPlaceholder="Search team members…"
                emptyMessage="No team members found."
                value={card.assigneeId}
                options={users.map((u) => ({value: u.id, label: u.name ?? u.id}))}
                onChange={(userId) => planner.onAssigneeChange(card.id, userId)}
              />
            </div>
            <div className="block space-y-1">
              <label htmlFor={`scheduled-date-${card.id}`} className="text-xs font-medium">
                Scheduled date
              </label>
              <DatePicker
                id={`scheduled-date-${card.id}`}
                value={card.scheduledDate ?? ''}
                onChange={(next) => planner.onScheduleDateChange(card.id, next ? parseLocalDateKey(next) : undefined)}
              />
            </div>
            <div className="flex justify-end gap-2">
              {isCompletedColumn ? (
                <Button size="sm" variant="outline" onClick={() => planner.onArchiveCard(card.id)}>
                  Archive
                </Button>
              ) : null}
              <Button size="sm" onClick={() => (onExpandedChange(null), document.getElementById(`kanban-card-${card.id}`)?.focus())}>
                Done
              </Button>
            </div>
          </section>
        ) : isCompletedColumn ? (
          <div className="flex justify-end border-t px-3 py-2">
            <Button size="sm" variant="outline" onClick={() => planner.onArchiveCard(card.id)}>
              Archive
            </Button>
          </div>
        ) : null}
      </div>
    </motion.li>
  );
});

function ColumnOptions({column, onEdit, onDelete}: {column: PlannerBoardColumn; onEdit(): void; onDelete(): void}) {
  const planner = usePlanner();
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button id={`kanban-column-options-${column.id}`} variant="ghost" size="icon" aria-label={`Column options for ${column.title}`} className="size-7">
          <MoreHorizontalIcon className="size-4" />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        <DropdownMenuItem onSelect={onEdit}>Edit Title</DropdownMenuItem>
        <DropdownMenuSub>
          <DropdownMenuSubTrigger>Set Color</DropdownMenuSubTrigger>
          <DropdownMenuSubContent>
            {KANBAN_COLUMN_COLOR_KEYS.map((key) => (
              <DropdownMenuItem key={key} onSelect={() => planner.onColumnColorChange(column.id, key)}>
                <ColumnColorDot color={key} />
                <span className="capitalize">{key}</span>
                {column.color === key ? <CheckIcon className="ml-auto size-4" /> : null}
              </DropdownMenuItem>
            ))}
          </DropdownMenuSubContent>
        </DropdownMenuSub>
        <DropdownMenuItem onSelect={() => planner.onColumnSetCompleted(column.id)}>
          Set as &apos;Completed&apos; Stage
          {column.isCompleted ? <CheckIcon className="ml-auto size-4" /> : null}
        </DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuItem variant="destructive" onSelect={onDelete}>
          Delete Column
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

/** A column's grip: opens "Move to position", a numbered list of the board's columns. */
export function ColumnPositionPicker({
  columnId,
  title,
  columns,
  onReorder,
}: {
  columnId: string;
  title: string;
  columns: readonly {id: string; title: string}[];
  onReorder(columnId: string, beforeId: string | null): void;
}) {
  const [open, setOpen] = useState(false);
  const drag = useKanbanBoard();
  const source = {id: columnId, title, onReorder};
  const others = columns.filter((c) => c.id !== columnId);
  const choose = (position: number) => {
    setOpen(false);
    const current = columns.findIndex((c) => c.id === columnId);
    if (position !== current) onReorder(columnId, others[position]?.id ?? null);
    requestAnimationFrame(() => document.getElementById(`kanban-column-grip-${columnId}`)?.focus({preventScroll: true}));
  };
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <button
          type="button"
          id={`kanban-column-grip-${columnId}`}
          aria-label={`Move ${title} column`}
          title="Drag to reorder, or click to choose a position"
          aria-roledescription="draggable"
          aria-describedby="kanban-drag-instructions"
          className="inline-flex size-6 touch-none items-center justify-center rounded text-muted-foreground hover:text-foreground pointer-coarse:size-11"
          onPointerDown={(event) => drag.gripPointerDown(source, event)}
          onKeyDown={(event) => {
            // Space carries the column; Enter (the button's click) opens the position list.
            if (event.key !== ' ' || drag.columnDrag || drag.active) return;
            event.preventDefault();
            setOpen(false);
            drag.startKeyboardColumnDrag(source);
          }}
          onKeyUp={(event) => event.key === ' ' && event.preventDefault()}
          onClick={(event) => drag.consumeGripClick() && event.preventDefault()}
        >
          <GripVerticalIcon className="size-4" aria-hidden="true" />
        </button>
      </PopoverTrigger>
      <PopoverContent className="w-56 p-1" align="start">
        <p className="px-2 py-1 text-xs font-medium text-muted-foreground">Move to position</p>
        <ul>
          {columns.map((c, index) => (
            <li key={c.id}>
              <button
                type="button"
                className="flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-sm hover:bg-muted"
                onClick={() => choose(index)}
              >
                <span className="w-4 text-muted-foreground">{index + 1}</span>
                <span className="flex-1 truncate">{c.title}</span>
                {c.id === columnId ? <CheckIcon className="size-4" aria-label="Current position" /> : null}
              </button>
            </li>
          ))}
        </ul>
      </PopoverContent>
    </Popover>
  );
}

const CARD_GAP_PX = 8;

/**
 * The cards of one column. A long column draws only the cards in and near its view, with
 * spacers for the rest; either way the cards in and near view are preloaded. While a card is
 * carried from the keyboard its slot is kept in view, so the cards either side of it are drawn
 * and the arrow keys can step past them.
 */
export const PlannerKanbanColumnCardList = memo(function PlannerKanbanColumnCardList({
  columnId,
  items,
  isAdmin,
  isCompletedColumn,
  expanded,
  setExpanded,
  onDropCardAtIndex,
  boardShown,
  users,
}: {
  columnId: string;
  items: readonly PlannerCard[];
  isAdmin: boolean;
  isCompletedColumn: boolean;
  expanded: string | null;
  setExpanded(id: string | null): void;
  onDropCardAtIndex(id: string, index: number, half: 'top' | 'bottom'): void;
  boardShown: boolean;
  users: readonly BoardUser[];
}) {
  const drag = useKanbanBoard();
  const list = useRef<HTMLUListElement>(null);
  const windowed = isWindowedColumn(items.length);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => list.current,
    estimateSize: () => ESTIMATED_CARD_HEIGHT,
    initialRect: CARD_LIST_INITIAL_RECT,
    overscan: CARD_OVERSCAN,
    gap: CARD_GAP_PX,
    getItemKey: (index) => items[index]?.id ?? index,
  });
  const virtualItems = virtualizer.getVirtualItems();
  const scrollOffset = virtualizer.scrollOffset ?? 0;
  const viewport = virtualizer.scrollRect?.height ?? 0;
  const preload = useMemo(() => cardPreloadRequests(virtualItems, items, scrollOffset, viewport), [virtualItems, items, scrollOffset, viewport]);
  useReportPreloadScope(preload);

  const carriedIndex = drag.active && drag.keyboard ? items.findIndex((card) => card.id === drag.active!.id) : -1;
  useEffect(() => {
    if (windowed && carriedIndex >= 0) virtualizer.scrollToIndex(carriedIndex, {align: 'auto'});
  }, [windowed, carriedIndex, virtualizer]);

  const card = (item: PlannerCard, index: number) => (
    <PlannerBoardCard
      key={item.id}
      card={item}
      cardIndex={index}
      columnId={columnId}
      isAdmin={isAdmin}
      isCompletedColumn={isCompletedColumn}
      isExpanded={expanded === item.id}
      onExpandedChange={setExpanded}
      onDropCardAtIndex={onDropCardAtIndex}
      measureRef={virtualizer.measureElement}
      boardShown={boardShown}
      users={users}
    />
  );
  const first = windowed ? virtualItems[0] : undefined;
  const last = windowed ? virtualItems.at(-1) : undefined;
  // The list's own gap sits between a spacer and its neighbour, so each spacer is one gap short.
  const above = first ? Math.max(0, first.start - CARD_GAP_PX) : 0;
  const below = last ? Math.max(0, virtualizer.getTotalSize() - last.end - CARD_GAP_PX) : 0;
  return (
    <ul
      ref={list}
      data-windowed={windowed ? 'true' : undefined}
      style={{maxHeight: CARD_LIST_HEIGHT}}
      className="flex min-h-60 flex-col gap-2 overflow-y-auto p-2"
    >
      {windowed ? (
        <>
          {above > 0 ? <li aria-hidden="true" data-kanban-spacer="above" style={{height: above}} className="shrink-0" /> : null}
          {virtualItems.map((v) => card(items[v.index]!, v.index))}
          {below > 0 ? <li aria-hidden="true" data-kanban-spacer="below" style={{height: below}} className="shrink-0" /> : null}
        </>
      ) : (
        items.map(card)
      )}
    </ul>
  );
});
PlannerKanbanColumnCardList.displayName = 'PlannerKanbanColumnCardList';

const COLUMN_SLIDE = 'transform 180ms cubic-bezier(0.22, 1, 0.36, 1)';

function KanbanColumnSection({
  column,
  position,
  isAdmin,
  users,
  expanded,
  setExpanded,
  boardShown,
}: {
  column: PlannerBoardColumn;
  position: number;
  isAdmin: boolean;
  users: readonly BoardUser[];
  expanded: string | null;
  setExpanded(id: string | null): void;
  boardShown: boolean;
}) {
  const planner = usePlanner();
  const drag = useKanbanBoard();
  const monitor = useNativeDragMonitor();
  const [editing, setEditing] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [highlight, setHighlight] = useState(false);
  const deleted = useRef(false);
  const {onCardMove} = planner;
  const {registerColumn} = drag;

  useEffect(
    () => registerColumn(column.id, (cardId, beforeId) => onCardMove(cardId, column.id, beforeId), column.title),
    [registerColumn, column.id, column.title, onCardMove],
  );

  const carried = drag.active ? planner.columns.flatMap((c) => c.items).find((i) => i.id === drag.active!.id) : undefined;
  const items = previewCardPlacement(column.items, column.id, drag.active ? {...drag.active, item: carried} : null, drag.slot);
  const ids = items.map((i) => i.id);
  const onDropCardAtIndex = useCallback(
    (id: string, index: number, half: 'top' | 'bottom') => {
      const before = beforeIdForCardDrop(ids, id, index, half);
      if (before !== undefined) onCardMove(id, column.id, before);
    },
    [ids.join('\u0000'), column.id, onCardMove], // eslint-disable-line react-hooks/exhaustive-deps
  );

  const reduceMotion = useReducedMotion();
  const columnDrag = drag.columnDrag;
  const shift = columnDrag ? getColumnShift(position, columnDrag.index, columnDrag.target, columnDrag.step) : 0;
  const isCarried = columnDrag?.id === column.id;

  const submitTitle = (text: string) => {
    setEditing(false);
    const title = text.trim();
    if (title && title !== column.title) planner.onColumnEdit(column.id, title);
    requestAnimationFrame(() => document.getElementById(`kanban-column-options-${column.id}`)?.focus());
  };

  return (
    <section
      id={`kanban-column-${column.id}`}
      data-kanban-column={column.id}
      aria-labelledby={`column-${column.id}-title`}
      data-column-shift={shift}
      data-column-drag-index={isCarried ? columnDrag.target : undefined}
      style={{
        transform: shift ? `translateX(${shift}px)` : undefined,
        transition: columnDrag && !columnDrag.keyboard && !reduceMotion ? COLUMN_SLIDE : undefined,
      }}
      className={cn(
        'flex w-72 shrink-0 flex-col rounded-xl border bg-muted/40',
        (highlight || (drag.active && drag.slot?.columnId === column.id)) && 'ring-2 ring-primary/50',
        // The carried column's place: a dashed outline, its content hidden under the copy being carried.
        isCarried && 'border-2 border-dashed bg-transparent *:invisible',
      )}
      onDragOver={(event) => {
        if (!hasCardData(event)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = 'move';
        setHighlight(true);
        monitor.dragOver(null, column.id);
      }}
      onDragLeave={() => setHighlight(false)}
      onDrop={(event) => {
        setHighlight(false);
        const id = droppedId(event);
        if (!id) return;
        event.preventDefault();
        onCardMove(id, column.id, null);
        monitor.dragEnd(id, column.id);
      }}
    >
      <header className="flex items-center gap-2 px-3 py-2">
        {isAdmin && planner.columns.length > 1 && !editing ? (
          <ColumnPositionPicker columnId={column.id} title={column.title} columns={planner.columns} onReorder={planner.onColumnReorder} />
        ) : null}
        {column.color ? <ColumnColorDot color={column.color} /> : null}
        {editing ? (
          <input
            id={`kanban-column-title-input-${column.id}`}
            name="columnTitle"
            aria-label={`Title for ${column.title} column`}
            autoFocus
            defaultValue={column.title}
            className="min-w-0 flex-1 rounded border bg-background px-1 text-sm"
            onBlur={(e) => submitTitle(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') submitTitle(e.currentTarget.value);
              if (e.key === 'Escape') {
                setEditing(false);
                requestAnimationFrame(() => document.getElementById(`kanban-column-options-${column.id}`)?.focus());
              }
            }}
          />
        ) : (
          <h2 id={`column-${column.id}-title`} className="min-w-0 flex-1 truncate text-sm font-semibold">
            {column.title}
          </h2>
        )}
        <span className="text-xs text-muted-foreground">{column.items.length}</span>
        {isAdmin ? (
          <ColumnOptions column={column} onEdit={() => setTimeout(() => setEditing(true), 0)} onDelete={() => setTimeout(() => setDeleting(true), 0)} />
        ) : null}
      </header>
      <PlannerKanbanColumnCardList
        columnId={column.id}
        items={items}
        isAdmin={isAdmin}
        isCompletedColumn={column.isCompleted}
        expanded={expanded}
        setExpanded={setExpanded}
        onDropCardAtIndex={onDropCardAtIndex}
        boardShown={boardShown}
        users={users}
      />
      <AlertDialog
        open={deleting}
        onOpenChange={(open) => {
          setDeleting(open);
          if (!open) {
            const target = deleted.current
              ? (document.getElementById('planner-board-options') ?? document.getElementById('planner-heading'))
              : document.getElementById(`kanban-column-options-${column.id}`);
            requestAnimationFrame(() => target?.focus());
          }
        }}
      >
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Delete column?</AlertDialogTitle>
            <AlertDialogDescription>This will permanently delete the “{column.title}” column. This action cannot be undone.</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Cancel</AlertDialogCancel>
            <AlertDialogAction
              className="bg-destructive text-white hover:bg-destructive/90"
              onClick={() => {
                if (deleted.current) return;
                deleted.current = true;
                planner.onColumnDelete(column.id);
              }}
            >
              Delete column
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </section>
  );
}

/** The row of workflow columns with their cards. */
export function KanbanBoardContent({users}: {users: readonly BoardUser[]}) {
  const planner = usePlanner();
  const {user} = useAuth();
  const isAdmin = user?.role === 'admin';
  const [expanded, setExpanded] = useState<string | null>(null);
  const board = useRef<HTMLDivElement>(null);
  const [boardShown, setBoardShown] = useState(false);
  useEffect(() => {
    const frame = requestAnimationFrame(() => setBoardShown(true));
    return () => cancelAnimationFrame(frame);
  }, []);
  return (
    <div ref={board} data-kanban-board="true" className="flex gap-4 overflow-x-auto pb-4">
      {planner.columns.map((column, position) => (
        <KanbanColumnSection
          key={column.id}
          column={column}
          position={position}
          isAdmin={isAdmin}
          users={users}
          expanded={expanded}
          setExpanded={setExpanded}
          boardShown={boardShown}
        />
      ))}
      {isAdmin ? (
        <button
          type="button"
          aria-label="Add new column to kanban board"
          className="flex w-72 shrink-0 items-center justify-center gap-2 rounded-xl border-2 border-dashed text-sm text-muted-foreground hover:text-foreground"
          onClick={() => {
            planner.onColumnAdd();
            setTimeout(() => board.current?.scrollTo({left: board.current.scrollWidth}), 100);
          }}
        >
          <PlusIcon className="size-4" aria-hidden="true" />
          Add Column
        </button>
      ) : null}
    </div>
  );
}
KanbanBoardContent.displayName = 'KanbanBoardContent';
