import {AlertTriangle, ArrowDown, ArrowDownToLine, ArrowUp, ArrowUpToLine, Copy, Link2, ListPlus, Plus, Save, Split, Trash2} from 'lucide-react';
import {useCallback, useEffect, useRef, useState, type MutableRefObject, type ReactNode} from 'react';
import {parseTpCircuitWay} from '../circuitRefs.ts';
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
import {cn} from '../../ui/cn.ts';
import {CIRCUIT_ROW_COMMANDS, selectedRowIndexes, selectGridRows} from '../grid/rowActions.ts';
import {
  buildRowToolbar,
  CIRCUIT_ROW_EXTRA_ACTIONS,
  isApplianceCommands,
  isToolbarItemDisabled,
  touchRowLabel,
  type RowCommandKeys,
  type RowExtraAction,
  type RowToolbarItem,
} from '../grid/rowToolbar.ts';
import type {ScheduleGridInstance} from '../grid/types.ts';

// On a phone the row menu is clumsy: the No cell of each row (or, in a grid
// without one, its row number) becomes a toggle button, and a bar above the
// grid runs the grid's own menu commands for the chosen rows, so a button and
// its menu item never differ.

export interface TouchRowActionsProps {
  hotRef: MutableRefObject<ScheduleGridInstance | null>;
  enabled: boolean;
  disabled: boolean;
  /** The board: a selection belongs to one board. */
  scopeKey: string;
  rows: readonly {id: string; circuitNumber?: string}[];
  /** The column whose cells become select buttons; null for none (rows are chosen by tapping a cell or the row number). */
  selectionColumn?: string | null;
  /** The fault marks keyed "<row>:<column>". */
  faults: ReadonlyMap<string, unknown>;
  idleMessage?: string;
  commandKeys?: RowCommandKeys;
  extras?: readonly RowExtraAction[];
  threePoleConversion?: boolean;
  fallback?: ReactNode;
}

const ICONS: Record<string, ReactNode> = {
  up: <ArrowUp aria-hidden />,
  down: <ArrowDown aria-hidden />,
  duplicate: <Copy aria-hidden />,
  remove: <Trash2 aria-hidden />,
  threePole: <Split aria-hidden />,
  row_below: <Plus aria-hidden />,
  presetta_circuit: <ListPlus aria-hidden />,
  save_circuit_template: <Save aria-hidden />,
  feed_board: <Link2 aria-hidden />,
  insert_above: <ArrowUpToLine aria-hidden />,
  insert_below: <ArrowDownToLine aria-hidden />,
  presetta_appliance: <ListPlus aria-hidden />,
  save_appliance_template: <Save aria-hidden />,
};

function selectionName(text: string, row: number, hasColumn: boolean): string {
  if (!hasColumn) return `Select row ${row + 1}`;
  return text === '' ? `Select circuit without a number at position ${row + 1}` : `Select circuit ${text}`;
}

export function TouchRowActions({
  hotRef,
  enabled,
  disabled,
  scopeKey,
  rows,
  selectionColumn = 'circuitNumber',
  faults,
  idleMessage,
  commandKeys = CIRCUIT_ROW_COMMANDS,
  extras = CIRCUIT_ROW_EXTRA_ACTIONS,
  threePoleConversion = false,
  fallback = null,
}: TouchRowActionsProps) {
  const [selection, setSelection] = useState<{scope: string; ids: string[]}>({scope: scopeKey, ids: []});
  const [focused, setFocused] = useState<{scope: string; id: string} | null>(null);
  const [pendingDelete, setPendingDelete] = useState<string[] | null>(null);
  const deleteButton = useRef<HTMLButtonElement | null>(null);
  const bar = useRef<HTMLDivElement | null>(null);
  const active = enabled && !disabled;
  const live = useRef({rows, selection, scopeKey, active});
  live.current = {rows, selection, scopeKey, active};

  const ids = selection.scope === scopeKey ? selection.ids.filter((id) => rows.some((r) => r.id === id)) : [];
  const activeRows = active ? rows.flatMap((r, i) => (ids.includes(r.id) ? [i] : [])) : [];
  const focusedRow = focused && focused.scope === scopeKey ? rows.findIndex((r) => r.id === focused.id) : -1;
  const chosen = activeRows.length > 0 ? activeRows : focusedRow >= 0 ? [focusedRow] : [];

  // The selection column's cells (or, without one, the row numbers) as toggle buttons, and presses
  // outside them clearing the touch selection.
  useEffect(() => {
    const grid = hotRef.current;
    if (!active || !grid) return;
    const root = grid.rootElement;
    root.classList.add('kv-touch-row-selection');
    // The row whose button has focus: a redraw replaces the button, and the new one takes focus back.
    let focusRow: number | null = null;
    const draw = (cell: HTMLElement, row: number, text: string) => {
      const id = live.current.rows[row]?.id;
      const {selection: sel, scopeKey: scope} = live.current;
      cell.replaceChildren();
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'kv-row-select';
      button.textContent = text === '' ? '—' : text;
      button.setAttribute('aria-label', selectionName(text, row, selectionColumn !== null));
      button.setAttribute('aria-pressed', String(Boolean(id && sel.scope === scope && sel.ids.includes(id))));
      button.dataset.rowIndex = String(row);
      cell.append(button);
    };
    const decorate = (cell: HTMLElement, row: number, _col: number, prop: string) => {
      if (prop === selectionColumn) draw(cell, row, (cell.textContent ?? '').trim());
    };
    const decorateRowHeader = (cell: HTMLElement, row: number) => draw(cell, row, String(row + 1));
    const buttonOf = (row: number) => root.querySelector<HTMLButtonElement>(`.kv-row-select[data-row-index="${row}"]`);
    const refocus = () => {
      if (focusRow === null) return;
      const current = document.activeElement;
      if (current !== null && current !== document.body) return;
      const button = buttonOf(focusRow);
      if (button) button.focus({preventScroll: true});
      else {
        // Its row is gone: the grid takes the keys again.
        focusRow = null;
        grid.listen();
      }
    };
    const toggle = (row: number) => {
      const {rows: current, selection: sel, scopeKey: scope} = live.current;
      const id = current[row]?.id;
      if (!id) return;
      const kept = (sel.scope === scope ? sel.ids : []).filter((x) => current.some((r) => r.id === x));
      const next = kept.includes(id) ? kept.filter((x) => x !== id) : [...kept, id];
      setSelection({scope, ids: next});
      setFocused(null);
      live.current.selection = {scope, ids: next};
      const indexes = current.flatMap((r, i) => (next.includes(r.id) ? [i] : []));
      if (indexes.length > 0) selectGridRows(grid, indexes);
      else grid.deselectCell();
      focusRow = row;
      grid.render();
      buttonOf(row)?.focus({preventScroll: true});
    };
    const onPress = (event: Event) => {
      const target = event.target instanceof Element ? event.target.closest('.kv-row-select') : null;
      if (!target) {
        if (
          event.type === 'pointerdown' &&
          target === null &&
          live.current.selection.ids.length > 0 &&
          (event.target as Element | null)?.closest?.('.slick-cell')
        ) {
          setSelection({scope: live.current.scopeKey, ids: []});
          live.current.selection = {scope: live.current.scopeKey, ids: []};
          requestAnimationFrame(() => !grid.isDestroyed() && grid.render());
        }
        return;
      }
      event.stopPropagation();
      // A key on the button keeps its default, the button's own click; a touch start likewise,
      // since cancelling it would also cancel the click the tap becomes.
      if (event.type === 'keydown') return;
      if (event.type !== 'touchstart') event.preventDefault();
      if (event.type !== 'click') return;
      const row = Number((target as HTMLElement).dataset.rowIndex);
      if (grid.isEditorOpened()) grid.finishEditing(() => toggle(row));
      else toggle(row);
    };
    const onFocusIn = (event: FocusEvent) => {
      const button = event.target instanceof Element ? event.target.closest<HTMLElement>('.kv-row-select') : null;
      if (!button) return;
      focusRow = Number(button.dataset.rowIndex);
      grid.unlisten();
    };
    const onFocusOut = (event: FocusEvent) => {
      const button = event.target instanceof Element ? event.target.closest('.kv-row-select') : null;
      if (!button) return;
      // A button taken out by a redraw keeps its row for the new one; focus sent elsewhere does not.
      if (event.relatedTarget !== null || button.isConnected) focusRow = null;
      grid.listen();
    };
    const afterSelectionEnd = (r1: number, _c1: number, r2: number) => {
      const {rows: current, selection: sel, scopeKey: scope} = live.current;
      if (sel.scope === scope && sel.ids.length > 0) {
        // A selection made on the grid itself (a drag, Shift and the arrows, a moved row
        // selected again) becomes the rows the bar acts on. Ids come from the grid's own
        // rows, which a move has already reordered before the page's copy follows.
        const ids = selectedRowIndexes(undefined, grid).flatMap((i) => {
          const id = (grid.getSourceDataAtRow(i) as {id?: unknown} | undefined)?.id ?? current[i]?.id;
          return typeof id === 'string' && id ? [id] : [];
        });
        if (ids.length === 0 || (ids.length === sel.ids.length && ids.every((id) => sel.ids.includes(id)))) return;
        live.current.selection = {scope, ids};
        setSelection({scope, ids});
        requestAnimationFrame(() => !grid.isDestroyed() && grid.render());
        return;
      }
      const id = current[Math.max(r1, r2)]?.id;
      if (id) setFocused({scope, id});
    };
    const events = ['pointerdown', 'mousedown', 'touchstart', 'click', 'keydown'] as const;
    if (selectionColumn === null) grid.addHook('afterRowHeaderRenderer', decorateRowHeader);
    else grid.addHook('afterRenderer', decorate);
    grid.addHook('afterSelectionEnd', afterSelectionEnd);
    grid.addHook('afterRender', refocus);
    for (const type of events) root.addEventListener(type, onPress, true);
    root.addEventListener('focusin', onFocusIn);
    root.addEventListener('focusout', onFocusOut);
    grid.render();
    return () => {
      grid.removeHook('afterRowHeaderRenderer', decorateRowHeader);
      grid.removeHook('afterRenderer', decorate);
      grid.removeHook('afterSelectionEnd', afterSelectionEnd);
      grid.removeHook('afterRender', refocus);
      for (const type of events) root.removeEventListener(type, onPress, true);
      root.removeEventListener('focusin', onFocusIn);
      root.removeEventListener('focusout', onFocusOut);
      root.classList.remove('kv-touch-row-selection');
      if (root.contains(document.activeElement) && document.activeElement?.closest('.kv-row-select')) grid.listen();
      if (!grid.isDestroyed()) grid.render();
    };
  }, [active, hotRef, selectionColumn, scopeKey]);

  const execute = useCallback(
    (key: string, target: number[]) => {
      const grid = hotRef.current;
      if (!grid || target.length === 0 || disabled) return;
      selectGridRows(grid, target);
      const ranges = grid.getSelectedRanges();
      grid.getPlugin('contextMenu').executeCommand(key, ...ranges);
    },
    [disabled, hotRef],
  );

  if (!enabled) return <>{fallback}</>;
  const first = chosen[0];
  const firstRow = first === undefined ? undefined : rows[first];
  const number = firstRow?.circuitNumber?.trim() ?? '';
  const label = firstRow && first !== undefined ? (selectionColumn === null ? `Row ${first + 1}` : touchRowLabel(number)) : '';
  const isTp = chosen.length === 1 && parseTpCircuitWay(number) !== null;
  const items = buildRowToolbar(commandKeys, extras, threePoleConversion, isTp);
  const applianceBar = isApplianceCommands(commandKeys);
  const issues = [...faults.keys()].filter((key) => chosen.includes(Number(key.split(':')[0]))).length;
  const prompt = disabled
    ? 'Row actions are unavailable while this table is locked or busy.'
    : (idleMessage ?? (selectionColumn === null ? 'Tap a cell to manage, or row numbers to select.' : 'Tap a cell to manage, or No to select circuits.'));
  const status = chosen.length === 0 ? 'No Row Selected' : chosen.length === 1 ? label : `${chosen.length} rows selected`;

  const press = (item: RowToolbarItem, button: HTMLButtonElement) => {
    if (item.action === 'remove') {
      deleteButton.current = button;
      setPendingDelete(chosen.map((i) => rows[i]!.id));
      return;
    }
    execute(item.key, chosen);
  };
  const pendingRows = pendingDelete ? rows.flatMap((r, i) => (pendingDelete.includes(r.id) ? [i] : [])) : [];
  const closeDelete = () => {
    setPendingDelete(null);
    const target = deleteButton.current;
    const fallbackButton = bar.current?.querySelector<HTMLButtonElement>('[data-touch-row-toolbar] button:not(:disabled)');
    (target?.isConnected ? target : fallbackButton)?.focus({preventScroll: true});
  };

  return (
    <div
      ref={bar}
      data-touch-row-actions=""
      className={cn('rounded-lg border p-2 transition-colors', chosen.length > 0 && 'border-primary/40 bg-primary/5')}
      onKeyDown={(event) => event.stopPropagation()}
    >
      <div role="status" aria-live="polite" className="flex items-center gap-2 px-1 pb-2 text-sm" data-touch-row-status="">
        {issues > 0 ? <AlertTriangle className="size-4 text-amber-600" aria-hidden /> : null}
        <span className="font-medium">{status}</span>
        {issues > 0 ? <span className="text-amber-700">{issues === 1 ? '1 issue' : `${issues} issues`}</span> : null}
        {chosen.length === 0 ? <span className="text-muted-foreground">{prompt}</span> : null}
      </div>
      <div role="group" aria-label="Row actions" data-touch-row-toolbar="" className="flex items-center gap-1 overflow-x-auto">
        {items.map((item) => (
          <span key={item.key} className="flex items-center gap-1">
            {item.separatorBefore ? <span aria-hidden className="bg-border mx-1 h-6 w-px" /> : null}
            <Button
              type="button"
              variant={item.action === 'remove' ? 'ghost' : 'outline'}
              aria-label={item.label}
              title={item.label}
              disabled={disabled || isToolbarItemDisabled(item, chosen, rows.length)}
              className={cn(
                'h-11 min-w-11',
                item.action === 'remove' && 'text-destructive',
                item.key.startsWith('presetta_') && 'border-amber-400 text-amber-700',
              )}
              onClick={(event) => press(item, event.currentTarget)}
            >
              {ICONS[item.action === 'extra' ? item.key : item.action] ?? null}
              {item.caption ? <span className={cn(item.action === 'threePole' || applianceBar ? 'inline' : 'hidden sm:inline')}>{item.caption}</span> : null}
            </Button>
          </span>
        ))}
      </div>
      <AlertDialog open={pendingDelete !== null} onOpenChange={(open) => !open && closeDelete()}>
        <AlertDialogContent className="kv-touch-row-dialog" onCloseAutoFocus={(event) => event.preventDefault()}>
          <AlertDialogHeader>
            <AlertDialogTitle>{pendingDelete && pendingDelete.length > 1 ? `Delete ${pendingDelete.length} rows?` : 'Delete row?'}</AlertDialogTitle>
            <AlertDialogDescription>This removes the selected rows and their test results. This action cannot be undone.</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Cancel</AlertDialogCancel>
            <AlertDialogAction
              className="bg-destructive text-white hover:bg-destructive/90"
              disabled={pendingRows.length === 0}
              onClick={() => {
                // Only the rows that still carry the chosen ids.
                execute(commandKeys.remove, pendingRows);
                setSelection({scope: scopeKey, ids: []});
              }}
            >
              {pendingDelete && pendingDelete.length > 1 ? 'Delete rows' : 'Delete row'}
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </div>
  );
}
