import {memo, useEffect, useMemo, useRef, useState} from 'react';
import type {FillColumnConfig, FillContext, FillOptions, FillScope as RowScope} from '../../schedules/columnFill.ts';
import {ColumnFillDialog} from '../../schedules/grid/ColumnFillDialog.tsx';
import {ScheduleGrid, type ScheduleGridInstance} from '../../schedules/grid/ScheduleGrid.tsx';
import {useGridTheme} from '../../schedules/grid/gridTheme.ts';
import {APPLIANCE_ROW_COMMANDS, createRowMoveMenuItems, selectGridRows} from '../../schedules/grid/rowActions.ts';
import {APPLIANCE_ROW_EXTRA_ACTIONS} from '../../schedules/grid/rowToolbar.ts';
import {TouchRowActions} from '../../schedules/tools/TouchRowActions.tsx';
import {useTouchUI} from '../../ui/usePointerCapabilities.tsx';
import type {CellCoords, GridChange, GridColumn, GridRow, MenuItem} from '../../schedules/grid/types.ts';
import {moveSelectedRows} from '../../schedules/boardLayouts.ts';
import {useAuthenticatedFetch} from '../../auth/useAuthenticatedFetch.ts';
import {Button} from '../../ui/button.tsx';
import {Card, CardContent, CardDescription, CardHeader, CardTitle} from '../../ui/card.tsx';
import {DatePicker} from '../../ui/date-picker.tsx';
import {toast} from '../../ui/toast.tsx';
import {
  APPLIANCE_COLUMN_GROUPS,
  APPLIANCE_COLUMN_HEADERS,
  APPLIANCE_COLUMN_WIDTHS,
  applyApplianceCellChanges,
  applyDefaultTestDate,
  createApplianceRow,
  duplicateApplianceRow,
  ensureApplianceRowIds,
  FIRST_APPLIANCE_TABLE_ID,
  formatApplianceDate,
  isAcceptedApplianceDate,
  moveApplianceRows,
  droppedPhotoIds,
  applianceRowToTemplate,
  applyApplianceTemplate,
  type ApplianceTemplate,
  normalizeApplianceRow,
  normalizeApplianceTables,
  numberApplianceRows,
  PAT_APPLIANCE_COLUMNS,
  PAT_RESULT_FIELDS,
  validateApplianceReading,
  type ApplianceNumberingOptions,
  type PATApplianceRow,
  type PATApplianceScheduleTable,
} from './applianceRows.ts';
import {
  APPLIANCE_FILL_PRESETS,
  checkboxFillValue,
  fillApplianceColumn,
  isApplianceInScope,
  isMatchingAppliance,
  type ApplianceFillPreset,
  type FillScope,
} from './applianceFill.ts';
import {APPLIANCE_MATCHING_HINT, ApplianceNumberDialog} from './ApplianceNumberDialog.tsx';
import {PatImportDialog} from './PatImportDialog.tsx';
import {AppliancePhotosDialog, applianceTitle} from './AppliancePhotosDialog.tsx';
import {ApplianceScheduleGuide} from './ApplianceScheduleGuide.tsx';
import {ApplianceTableToolbar} from './ApplianceTableToolbar.tsx';
import {ApplianceDatePopover, type ApplianceDatePopoverProps} from './ApplianceDatePopover.tsx';
import {discardPatAppliancePhoto} from '../../offline/photoStore.ts';
import {ApplianceSnippetPicker, SaveApplianceSnippetDialog} from './ApplianceSnippets.tsx';
import {PatTesterFileUploadDialog} from './PatTesterFileUploadDialog.tsx';
import {testerOf, withTester, type PatUploadFile} from './patImport.ts';
import type {PATTestingReport} from './patFormContext.ts';

type Row = Record<string, unknown>;

const MemoColumnFillDialog = memo(ColumnFillDialog);
const MemoNumberDialog = memo(ApplianceNumberDialog);
const MemoSnippetPicker = memo(ApplianceSnippetPicker);
const MemoSaveSnippetDialog = memo(SaveApplianceSnippetDialog);
const MemoTesterFileUploadDialog = memo(PatTesterFileUploadDialog);
const MemoGuide = memo(ApplianceScheduleGuide);

type Callbacks = Record<string, (...args: never[]) => unknown>;

/** Functions that keep their identity for the component's life and call the latest render's version. */
function useStableCallbacks<T extends Callbacks>(callbacks: T): T {
  const latest = useRef(callbacks);
  latest.current = callbacks;
  return useMemo(
    () => Object.fromEntries(Object.keys(callbacks).map((name) => [name, (...args: never[]) => latest.current[name]!(...args)])) as T,
    // The names are fixed in the source; only the functions behind them change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );
}

// Bounded height: a site of a thousand appliances scrolls inside the card.
const GRID_VIEWPORT_OFFSET = 220;
const QUICK_COUNTS = [10, 20, 30, 40, 50];
const NO_FAULTS: ReadonlyMap<string, unknown> = new Map();
const READING_FIELDS = new Set(['earthContinuityOhms', 'insulationMOhms', 'loadKva', 'leakageMa']);
const RESULT_FIELDS = new Set<string>(PAT_RESULT_FIELDS);

const svg = (body: string) =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">${body}</svg>`;
const ICONS = {
  arrowUp: svg('<path d="m5 12 7-7 7 7"/><path d="M12 19V5"/>'),
  arrowDown: svg('<path d="M12 5v14"/><path d="m19 12-7 7-7-7"/>'),
  copy: svg('<rect width="14" height="14" x="8" y="8" rx="2"/><path d="M4 16c-1.1 0-2-.9-2-2V4c0-1.1.9-2 2-2h10c1.1 0 2 .9 2 2"/>'),
  trash: svg('<path d="M3 6h18"/><path d="M19 6v14c0 1-1 2-2 2H7c-1 0-2-1-2-2V6"/><path d="M8 6V4c0-1 1-2 2-2h4c1 0 2 1 2 2v2"/>'),
};

const THUMBNAIL_PREFIX = 'data:image/jpeg;base64,';

/** The photos cell: a button that opens the row's photos, with the first thumbnail and the count. */
function photosCell(readOnly: boolean) {
  return (cell: HTMLElement, _row: number, _col: number, _prop: string, value: unknown, rowData: GridRow | undefined): void => {
    const photos = Array.isArray(value) ? (value as {thumbnail?: unknown}[]) : [];
    const count = photos.length;
    const button = document.createElement('button');
    button.type = 'button';
    button.tabIndex = -1;
    button.className = 'pat-photos-cell inline-flex h-full items-center justify-center gap-1';
    button.dataset.applianceRow = typeof rowData?.id === 'string' ? rowData.id : '';
    button.setAttribute('aria-haspopup', 'dialog');
    button.setAttribute('aria-label', `${applianceTitle(rowData ?? {})}, ${count} ${count === 1 ? 'photo' : 'photos'}`);
    const thumbnail = photos[0]?.thumbnail;
    if (typeof thumbnail === 'string' && thumbnail.startsWith(THUMBNAIL_PREFIX)) {
      const image = document.createElement('img');
      image.src = thumbnail;
      image.alt = '';
      image.width = 24;
      image.height = 24;
      image.className = 'size-6 rounded-sm object-cover';
      button.append(image);
    }
    button.append(count > 0 ? String(count) : readOnly ? '0' : '+ Add');
    cell.replaceChildren(button);
    cell.classList.add('htCenter');
  };
}

const columnsOf = (readOnly: boolean): GridColumn[] =>
  PAT_APPLIANCE_COLUMNS.map((key): GridColumn => {
    if (key === 'photos') return {data: key, readOnly: true, editor: false, copyable: false, renderer: photosCell(readOnly)};
    if (RESULT_FIELDS.has(key))
      return {data: key, type: 'checkbox', checkedTemplate: 'PASS', uncheckedTemplate: 'FAIL', indeterminate: true, className: 'htCenter'};
    if (key === 'testDate') return {data: key, type: 'text', editor: false, validator: isAcceptedApplianceDate, allowInvalid: false};
    if (READING_FIELDS.has(key)) return {data: key, type: 'text', validator: validateApplianceReading, allowInvalid: true};
    if (key === 'applianceClass') return {data: key, type: 'text', className: 'htCenter'};
    if (key === 'comments') return {data: key, type: 'text', wordWrap: true};
    return {data: key, type: 'text'};
  });
// Showing a date takes several strict parses, and every edit redraws all rows from a fresh
// copy of the report; the rows of a site share a handful of dates, so each is worked out once.
const shownDates = new Map<string, string>();
function shownDate(value: string): string {
  let shown = shownDates.get(value);
  if (shown === undefined) {
    if (shownDates.size >= 2000) shownDates.clear();
    shown = formatApplianceDate(value);
    shownDates.set(value, shown);
  }
  return shown;
}

/** The grid's view of a row; the same row object keeps the same view, so the grid redraws only rows that changed. */
const gridRows = new WeakMap<PATApplianceRow, GridRow>();
function gridRowOf(row: PATApplianceRow): GridRow {
  let shown = gridRows.get(row);
  if (!shown) {
    shown = {...normalizeApplianceRow(row), testDate: shownDate(row.testDate ?? '')};
    gridRows.set(row, shown);
  }
  return shown;
}

const hasText = (value: unknown) => value !== undefined && value !== null && !(typeof value === 'string' && value.trim() === '');
const needsDefaults = (row: PATApplianceRow, testDate: string) =>
  !hasText(row.id) || (Boolean(testDate) && !row.testDateDefaultSuppressed && !hasText(row.testDate));

/**
 * Whether a row may lack its id or the report's test date. Rows that are the very objects of the
 * list last checked (under the same test date) are skipped; a list of another length is read whole.
 */
function rowsNeedDefaults(rows: readonly PATApplianceRow[], checked: readonly PATApplianceRow[] | undefined, testDate: string): boolean {
  if (rows === checked) return false;
  const compare = checked !== undefined && checked.length === rows.length;
  for (let i = 0; i < rows.length; i++) {
    const row = rows[i]!;
    if (compare && row === checked[i]) continue;
    if (needsDefaults(row, testDate)) return true;
  }
  return false;
}

/** The same keys with the same values: a row the grid already shows as it is. */
function sameView(a: GridRow, b: GridRow): boolean {
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  for (const key of keys) if (!Object.is(a[key], b[key])) return false;
  return true;
}

const PHOTOS_COLUMN = PAT_APPLIANCE_COLUMNS.indexOf('photos');
const TEST_DATE_COLUMN = PAT_APPLIANCE_COLUMNS.indexOf('testDate');

const NESTED_HEADERS = [APPLIANCE_COLUMN_GROUPS.map((group) => ({...group})), PAT_APPLIANCE_COLUMNS.map((key) => APPLIANCE_COLUMN_HEADERS[key])];

export interface ApplianceScheduleGridProps {
  onImported(reportId: string, tableId: string, rows: readonly PATApplianceRow[], updatedAt: string | null): void;
  report: PATTestingReport | null;
  updateReport(changes: Row): unknown;
  isContentLocked: boolean;
}

const textOf = (value: unknown) => (typeof value === 'string' ? value : '');

const HEADER_ACTION_CLASSES = ['kv-hot-action-header', 'kv-hot-action-header-renumber', 'kv-hot-action-header-fill'];
const NUMBER_COLUMN = PAT_APPLIANCE_COLUMNS.indexOf('applianceId');
const presetOf = (col: number) => APPLIANCE_FILL_PRESETS.find((preset) => preset.column === col);
const hasHeaderAction = (col: number) => col === NUMBER_COLUMN || presetOf(col) !== undefined;
/** The header action of a column that has one: its class suffix, data attribute and label. */
function headerActionOf(col: number): {kind: 'renumber' | 'fill'; action: string; label: string} {
  if (col === NUMBER_COLUMN) return {kind: 'renumber', action: 'renumber', label: 'Generate appliance numbers'};
  const preset = presetOf(col)!;
  return preset.kind === 'checkbox'
    ? {kind: 'fill', action: 'checkbox-fill', label: `Check or uncheck all ${preset.label.toLowerCase()} results`}
    : {kind: 'fill', action: 'fill', label: `Fill ${preset.label}`};
}

function setAttributeIfChanged(element: HTMLElement, name: string, value: string | undefined): void {
  if (value === undefined) {
    if (element.hasAttribute(name)) element.removeAttribute(name);
  } else if (element.getAttribute(name) !== value) element.setAttribute(name, value);
}
const toScope = (scope: RowScope): FillScope => (scope.mode === 'custom' ? {ids: scope.selectedCircuitIds} : scope.mode);

/** The fill dialog's view of an appliance column. */
function fillConfigOf(preset: ApplianceFillPreset): FillColumnConfig {
  return {
    colIndex: preset.column,
    dataKey: preset.key as FillColumnConfig['dataKey'],
    label: preset.label,
    ...(preset.kind === 'checkbox' ? {type: 'checkbox' as const} : {}),
    presets: preset.presets.map(({label, value}) => ({label, value})),
    ...(preset.placeholder ? {placeholder: preset.placeholder} : {}),
    description: preset.description,
    allowCustom: preset.allowCustom,
  };
}

/** "Appliance Schedule": one grid per building table, with the table's and the rows' commands. */
export function ApplianceScheduleGrid({onImported, report, updateReport, isContentLocked}: ApplianceScheduleGridProps) {
  const request = useAuthenticatedFetch();
  const gridTheme = useGridTheme();
  const touch = useTouchUI();
  const tables = useMemo(() => normalizeApplianceTables(report), [report]);
  const [selectedId, setSelectedId] = useState(tables[0]?.id ?? FIRST_APPLIANCE_TABLE_ID);
  const selected = tables.find((t) => t.id === selectedId) ?? tables[0]!;
  const rows = selected.rows;
  const testDate = textOf((report?.test_details as Row | null | undefined)?.testDate);
  const gridRef = useRef<ScheduleGridInstance | null>(null);
  // Dialog results name the building they were opened for and are dropped once it changed.
  const boardKey = `${report?.id ?? ''}:${selected.id}`;
  const latest = useRef({tables, selected, rows, testDate, locked: isContentLocked, boardKey});
  latest.current = {tables, selected, rows, testDate, locked: isContentLocked, boardKey};
  const [fillPreset, setFillPreset] = useState<ApplianceFillPreset | null>(null);
  const [numbering, setNumbering] = useState(false);
  const [importOpen, setImportOpen] = useState(false);
  // The row a snippet command was given on, by its index at that moment.
  const [snippetRow, setSnippetRow] = useState<number | null>(null);
  const [saveTemplate, setSaveTemplate] = useState<ApplianceTemplate | null>(null);
  const narrow = typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia('(max-width: 900px)').matches;
  const [testerOpen, setTesterOpen] = useState(false);
  const testDetails = (report?.test_details ?? {}) as Row;
  const uploadedFiles = Array.isArray(testDetails.patUploadFiles) ? (testDetails.patUploadFiles as PatUploadFile[]) : [];
  const pendingSelection = useRef<number[] | null>(null);
  const columns = useMemo(() => columnsOf(isContentLocked), [isContentLocked]);
  // The row whose photos are open, with the building it was opened for.
  const [photosFor, setPhotosFor] = useState<{rowId: string; boardKey: string} | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // The test date being chosen: its row, building and cell.
  const [dateFor, setDateFor] = useState<{rowId: string; boardKey: string; anchor: ApplianceDatePopoverProps['anchor']} | null>(null);
  const openTestDate = (row: number) => {
    const target = latest.current.rows[row];
    if (!target || latest.current.locked) return;
    const box = gridRef.current?.getCell(row, TEST_DATE_COLUMN)?.getBoundingClientRect();
    setDateFor({
      rowId: target.id,
      boardKey: latest.current.boardKey,
      anchor: box ? {top: box.top, left: box.left, width: box.width, height: box.height} : {top: 0, left: 0, width: 0, height: 0},
    });
  };
  const commitTestDate = (rowId: string, openedFor: string, value: string) => {
    const {locked, boardKey: current, rows: now} = latest.current;
    if (locked || current !== openedFor) return;
    const index = now.findIndex((r) => r.id === rowId);
    const before = now[index]?.testDate ?? '';
    if (index < 0 || before === value) return;
    writeRows(applyApplianceCellChanges(now, [[index, 'testDate', before, value]]));
  };
  const openPhotos = (row: number) => {
    const target = latest.current.rows[row];
    if (target) setPhotosFor({rowId: target.id, boardKey: latest.current.boardKey});
  };
  /** The photos dialog's writer: only to its own row of the building it was opened for, and only a real change. */
  const photoUpdater =
    (rowId: string, openedFor: string) =>
    (change: (row: PATApplianceRow) => PATApplianceRow): boolean => {
      const {locked, boardKey: current, rows: now} = latest.current;
      if (locked || current !== openedFor || !mounted.current) return false;
      const index = now.findIndex((r) => r.id === rowId);
      if (index < 0) return false;
      const next = change(now[index]!);
      if (next === now[index]) return false;
      writeRows(now.map((r, i) => (i === index ? next : r)));
      return true;
    };
  const focusPhotosCell = (rowId: string) => {
    const root = gridRef.current?.rootElement;
    const button = [...(root?.querySelectorAll<HTMLElement>('.pat-photos-cell') ?? [])].find((b) => b.dataset.applianceRow === rowId);
    if (button) button.focus();
    else gridRef.current?.listen();
  };

  // Enter or Space on a selected photos or test-date cell opens its photos or date, as a click does.
  // The date opens on the click itself, once the grid has taken the selection and focus for it,
  // so the popover never sees its focus leave at once.
  useEffect(() => {
    const root = gridRef.current?.rootElement;
    if (!root) return;
    const onClick = (event: MouseEvent) => {
      const grid = gridRef.current;
      if (event.button !== 0 || !grid || latest.current.locked || !(event.target as Element | null)?.closest('.slick-cell')) return;
      const last = grid.getSelectedLast();
      if (last && last[0] === last[2] && last[1] === last[3] && last[0] >= 0 && last[1] === TEST_DATE_COLUMN) openTestDate(last[0]);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      const grid = gridRef.current;
      // Keys on a header or a row toggle are theirs, whatever cell is selected.
      if (!grid || grid.isEditorOpened() || (event.target as Element | null)?.closest('.slick-header-column, .kv-row-select')) return;
      const last = grid.getSelectedLast();
      if (!last || last[0] !== last[2] || last[1] !== last[3] || last[0] < 0) return;
      if (last[1] !== PHOTOS_COLUMN && (last[1] !== TEST_DATE_COLUMN || latest.current.locked)) return;
      event.preventDefault();
      event.stopPropagation();
      if (last[1] === PHOTOS_COLUMN) openPhotos(last[0]);
      else openTestDate(last[0]);
    };
    root.addEventListener('keydown', onKey, true);
    root.addEventListener('click', onClick);
    return () => {
      root.removeEventListener('keydown', onKey, true);
      root.removeEventListener('click', onClick);
    };
  }, []);

  const writeTables = (next: PATApplianceScheduleTable[], tableId: string = latest.current.selected.id) => {
    if (latest.current.locked) return;
    const target = next.find((t) => t.id === tableId) ?? next[0];
    // A photo that leaves the report before it was uploaded goes from the device and the queue too.
    for (const photoId of droppedPhotoIds(latest.current.tables, next)) void discardPatAppliancePhoto(photoId).catch(() => undefined);
    void updateReport({appliance_schedule_tables: next, appliance_schedule: target?.rows ?? []});
    // Read by the next command before this render shows the write (photos attached one after another).
    const shown = next.find((t) => t.id === latest.current.selected.id);
    if (shown) latest.current = {...latest.current, tables: next, selected: shown, rows: shown.rows};
  };
  const writeRows = (nextRows: PATApplianceRow[], select?: number[]) => {
    const {tables: current, selected: table} = latest.current;
    if (latest.current.locked) return;
    pendingSelection.current = select ?? null;
    writeTables(current.map((t) => (t.id === table.id ? {...t, rows: nextRows} : t)));
  };

  useEffect(() => {
    setFillPreset(null);
    setNumbering(false);
    setImportOpen(false);
  }, [boardKey, isContentLocked]);

  // The tester exports' answers go with the report, each with the tester it came from.
  const liveReport = useRef(report);
  liveReport.current = report;
  const recordUploads = (answers: PatUploadFile[]) => {
    // Read at the end of the upload: the details may have changed meanwhile.
    const current = (liveReport.current?.test_details ?? {}) as Row;
    const tester = testerOf(current);
    const before = Array.isArray(current.patUploadFiles) ? (current.patUploadFiles as PatUploadFile[]) : [];
    void updateReport({test_details: {...current, patUploadFiles: [...before, ...withTester(answers, tester)], machineType: tester.machineType}});
  };

  const openHeaderAction = (col: number) => {
    if (latest.current.locked || !hasHeaderAction(col)) return;
    if (latest.current.rows.length === 0) {
      toast.error('Add an appliance row before using header actions.');
      return;
    }
    if (col === NUMBER_COLUMN) setNumbering(true);
    else setFillPreset(presetOf(col)!);
  };

  const runFill = (key: string, label: string, value: string | boolean, options: FillOptions) => {
    const {locked, boardKey: current, rows: now} = latest.current;
    if (locked || !options.scope || options.scope.boardId !== current) return;
    const outcome = fillApplianceColumn(now, key, value, {overrideExisting: options.overrideExisting, scope: toScope(options.scope)});
    if (outcome.kind === 'no-rows') toast.error('No appliances to update.');
    else if (outcome.kind === 'nothing') toast.info('No appliance values to update.');
    else {
      writeRows(outcome.rows);
      toast.success(`Updated ${outcome.count} rows`, {description: value === '' ? `${label} cleared.` : `${label} updated.`});
    }
  };

  const applyNumbers = (options: ApplianceNumberingOptions, scope: RowScope) => {
    const {locked, boardKey: current, rows: now} = latest.current;
    if (locked || scope.boardId !== current) return;
    const inScope = toScope(scope);
    const numbered = new Map(
      numberApplianceRows(
        now.filter((row) => isApplianceInScope(row, inScope)),
        options,
      ).map((row) => [row.id, row]),
    );
    writeRows(now.map((row) => numbered.get(row.id) ?? row));
    toast.success('Appliance numbers updated');
  };

  // A row deleted elsewhere while its photos are open stays on show: its next attach is refused, with the reason.
  const lastPhotosRow = useRef<PATApplianceRow | null>(null);
  const liveRow = photosFor && photosFor.boardKey === boardKey ? rows.find((row) => row.id === photosFor.rowId) : undefined;
  if (liveRow) lastPhotosRow.current = liveRow;
  const photosRow =
    photosFor && photosFor.boardKey === boardKey ? (liveRow ?? (lastPhotosRow.current?.id === photosFor.rowId ? lastPhotosRow.current : undefined)) : undefined;

  const scopeContext = (valueOf: (row: PATApplianceRow) => unknown): FillContext => ({
    boardId: boardKey,
    earthingSystem: 'Unknown',
    rowLabel: 'appliance',
    matchingHint: APPLIANCE_MATCHING_HINT,
    rows: rows.map((row, i) => ({
      id: row.id,
      number: textOf(row.applianceId).trim() || String(i + 1),
      description: textOf(row.description),
      matches: isMatchingAppliance(row),
      currentValue: valueOf(row),
    })),
  });

  const applySnippet = (template: ApplianceTemplate) => {
    const index = snippetRow;
    const now = latest.current.rows;
    const row = index === null ? undefined : now[index];
    if (latest.current.locked) return;
    if (index === null || !row) {
      toast.error('Could not find the selected appliance row.');
      return;
    }
    writeRows(
      now.map((r, i) => (i === index ? applyApplianceTemplate(r, template) : r)),
      [index],
    );
  };

  // Headers are drawn again with every change of the grid's settings, a cell edit included: only
  // what differs is touched, so an unchanged header costs the page no new style or paint.
  const afterGetColHeader = (col: number, cell: HTMLElement, level: number) => {
    const action = level === 1 && !latest.current.locked && hasHeaderAction(col) ? headerActionOf(col) : null;
    for (const name of HEADER_ACTION_CLASSES) {
      const wanted = action !== null && (name === 'kv-hot-action-header' || name === `kv-hot-action-header-${action.kind}`);
      if (cell.classList.contains(name) !== wanted) cell.classList.toggle(name, wanted);
    }
    setAttributeIfChanged(cell, 'data-hot-action', action?.action);
    setAttributeIfChanged(cell, 'title', action?.label);
    setAttributeIfChanged(cell, 'aria-label', action?.label);
    setAttributeIfChanged(cell, 'aria-haspopup', action ? 'dialog' : undefined);
    setAttributeIfChanged(cell, 'tabindex', action ? '0' : undefined);
    cell.onkeydown = action
      ? (event) => {
          if (event.key !== 'Enter' && event.key !== ' ') return;
          event.preventDefault();
          event.stopPropagation();
          openHeaderAction(col);
        }
      : null;
  };

  const beforeOnCellMouseDown = (event: MouseEvent, coords: CellCoords) => {
    // The group headings above carry no action.
    if (coords.row < -1) {
      event.stopImmediatePropagation();
      event.preventDefault();
      return;
    }
    if (coords.row >= 0 && coords.col === PHOTOS_COLUMN && event.button === 0) {
      event.stopImmediatePropagation();
      event.preventDefault();
      gridRef.current?.selectCell(coords.row, coords.col);
      openPhotos(coords.row);
      return;
    }
    if (coords.row !== -1 || !hasHeaderAction(coords.col) || latest.current.locked) return;
    event.stopImmediatePropagation();
    event.preventDefault();
    openHeaderAction(coords.col);
  };

  // Every row has an id and, unless the user cleared it, the report's test date; a record from before tables gets its list.
  // Rows are never changed in place, so a row object checked under this test date needs no second look:
  // after a cell edit only the edited row is checked, not the whole building.
  const checkedRows = useRef<{testDate: string; tables: Map<string, readonly PATApplianceRow[]>} | null>(null);
  useEffect(() => {
    if (isContentLocked || !report) {
      checkedRows.current = null;
      return;
    }
    const seen = checkedRows.current?.testDate === testDate ? checkedRows.current.tables : null;
    let changed = !Array.isArray(report.appliance_schedule_tables) || report.appliance_schedule_tables.length === 0;
    const next = tables.map((table) => {
      if (!rowsNeedDefaults(table.rows, seen?.get(table.id), testDate)) return table;
      const fixed = applyDefaultTestDate(ensureApplianceRowIds(table.rows), testDate);
      if (fixed === table.rows) return table;
      changed = true;
      return {...table, rows: fixed};
    });
    checkedRows.current = {testDate, tables: new Map(next.map((table) => [table.id, table.rows]))};
    if (changed) writeTables(next);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tables, testDate, isContentLocked]);

  // The view of the rows drawn last: a row object that stayed in its place keeps its view as it is.
  const lastData = useRef<{rows: readonly PATApplianceRow[]; data: GridRow[]} | null>(null);
  const data = useMemo<GridRow[]>(() => {
    const grid = gridRef.current;
    const last = lastData.current && lastData.current.rows.length === rows.length ? lastData.current : null;
    const next = rows.map((row, i) => {
      if (last && last.rows[i] === row) return last.data[i]!;
      const view = gridRowOf(row);
      const shown = grid?.getSourceDataAtRow(i);
      if (!shown || shown === view || !sameView(shown, view)) return view;
      // The grid drew this edit itself as the cell was committed: its own row stands for the
      // view, so the write coming back is not drawn a second time.
      gridRows.set(row, shown);
      return shown;
    });
    lastData.current = {rows, data: next};
    return next;
  }, [rows]);

  // The rows a command just wrote are selected once the grid shows them.
  useEffect(() => {
    const grid = gridRef.current;
    const wanted = pendingSelection.current;
    if (!grid || !wanted) return;
    pendingSelection.current = null;
    selectGridRows(grid, wanted);
  }, [data]);

  const newRows = (count: number) => Array.from({length: count}, () => createApplianceRow(latest.current.testDate ? {testDate: latest.current.testDate} : {}));
  const insertRows = (at: number, count: number) => {
    const current = latest.current.rows;
    const index = Math.max(0, Math.min(at, current.length));
    const added = newRows(count);
    writeRows([...current.slice(0, index), ...added, ...current.slice(index)], [index]);
  };
  const addRows = (count: number) => insertRows(latest.current.rows.length, count);

  const afterChange = (changes: GridChange[], source: string) => {
    if (latest.current.locked || source === 'loadData' || source === 'updateData') return;
    const real = changes.filter(([, , before, after]) => before !== after);
    if (real.length === 0) return;
    writeRows(applyApplianceCellChanges(latest.current.rows, real));
  };

  const contextMenu = useMemo(() => {
    const move = createRowMoveMenuItems({
      icons: ICONS,
      grid: () => gridRef.current,
      isLocked: () => latest.current.locked,
      move: (indices, direction) => {
        const current = latest.current.rows;
        const plan = moveSelectedRows(current.length, indices, direction);
        if (plan)
          writeRows(
            plan.order.map((i) => current[i]!),
            plan.selectedRows,
          );
      },
      duplicate: (indices) => {
        const current = latest.current.rows;
        const last = indices.at(-1)!;
        const copies = indices.map((i) => duplicateApplianceRow(current[i]!));
        writeRows(
          [...current.slice(0, last + 1), ...copies, ...current.slice(last + 1)],
          copies.map((_, i) => last + 1 + i),
        );
      },
      remove: (indices) => {
        const current = latest.current.rows;
        const drop = new Set(indices);
        const kept = current.filter((_, i) => !drop.has(i));
        const at = Math.min(indices[0]!, kept.length - 1);
        writeRows(kept, at >= 0 ? [at] : []);
      },
    });
    const rowOf = (ranges: {from: {row: number}}[]) => ranges[0]?.from.row ?? gridRef.current?.getSelectedLast()?.[0] ?? 0;
    const items: Record<string, MenuItem> = {
      insert_above: {name: 'Insert Row Above', disabled: () => latest.current.locked, callback: (_k, ranges) => insertRows(rowOf(ranges), 1)},
      insert_below: {name: 'Insert Row Below', disabled: () => latest.current.locked, callback: (_k, ranges) => insertRows(rowOf(ranges) + 1, 1)},
      separator_1: {separator: true},
      [APPLIANCE_ROW_COMMANDS.up]: move.move_row_up!,
      [APPLIANCE_ROW_COMMANDS.down]: move.move_row_down!,
      separator_2: {separator: true},
      [APPLIANCE_ROW_COMMANDS.duplicate]: move.duplicate_row!,
      [APPLIANCE_ROW_COMMANDS.remove]: move.remove_row!,
      separator_3: {separator: true},
      presetta_appliance: {name: 'Fill from Snippet...', disabled: () => latest.current.locked, callback: (_k, ranges) => setSnippetRow(rowOf(ranges))},
      save_appliance_template: {
        name: 'Save Row as Snippet...',
        disabled: () => latest.current.locked,
        callback: (_k, ranges) => {
          const row = latest.current.rows[rowOf(ranges)];
          if (row) setSaveTemplate(applianceRowToTemplate(row));
        },
      },
    };
    return {items};
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const beforeRowMove = (moved: number[], target: number) => {
    if (latest.current.locked) return;
    const current = latest.current.rows;
    const before = moved.filter((i) => i < target).length;
    const at = target - before;
    writeRows(
      moveApplianceRows(current, moved, at),
      moved.map((_, i) => at + i),
    );
  };

  const addTable = () => {
    if (isContentLocked) return;
    const table = {id: crypto.randomUUID(), name: `Building ${tables.length + 1}`, rows: []};
    writeTables([...tables, table], table.id);
    setSelectedId(table.id);
  };
  const renameTable = (name: string) => writeTables(tables.map((t) => (t.id === selected.id ? {...t, name} : t)));
  const deleteTable = () => {
    const index = tables.findIndex((t) => t.id === selected.id);
    const next = tables.filter((t) => t.id !== selected.id);
    const neighbour = next[index - 1] ?? next[index] ?? next[0]!;
    writeTables(next, neighbour.id);
    setSelectedId(neighbour.id);
  };

  // Every edit of a cell gives the card a new report. The bar, the closed dialogs and the guide
  // depend on little of it: with callbacks that keep their identity and props that keep theirs,
  // they are not drawn again, and a commit in a large schedule paints sooner.
  const handlers = useStableCallbacks({
    addTable,
    renameTable,
    deleteTable,
    openImport: () => setImportOpen(true),
    addRows,
    recordUploads,
    applySnippet,
    applyNumbers,
    clearNumbers: (scope: RowScope) => runFill('applianceId', 'Number ID', '', {overrideExisting: true, scope}),
    fill: (value: string | boolean, options: FillOptions) => {
      if (fillPreset) runFill(fillPreset.key, fillPreset.label, value, options);
    },
    fillOpenChange: (open: boolean) => {
      if (!open) setFillPreset(null);
    },
    snippetOpenChange: (open: boolean) => {
      if (!open) setSnippetRow(null);
    },
    saveTemplateOpenChange: (open: boolean) => {
      if (!open) setSaveTemplate(null);
    },
  });
  const tableKey = tables.map((t) => `${t.id}\u0000${t.name}`).join('\u0001');
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const tableList = useMemo(() => tables.map(({id, name}) => ({id, name})), [tableKey]);
  const fillConfig = useMemo(() => (fillPreset ? fillConfigOf(fillPreset) : null), [fillPreset]);
  // The tester dialog reads the report's id and test details only.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const testerReport = useMemo(() => report, [report?.id, report?.test_details]);

  return (
    <Card id="pat-appliance-schedule" aria-labelledby="pat-appliance-schedule-title" className="pat-appliance-schedule-card">
      <CardHeader>
        <CardTitle id="pat-appliance-schedule-title" className="text-lg">
          Appliance Schedule
        </CardTitle>
        <CardDescription>Tick Visual, Polarity, and Overall status to mark a pass. Unticked results are marked as FAIL on the report.</CardDescription>
      </CardHeader>
      <CardContent className="grid gap-4">
        <ApplianceTableToolbar
          tables={tableList}
          selectedId={selected.id}
          locked={isContentLocked}
          uploadDisabled={isContentLocked || !report?.id}
          uploadedCount={uploadedFiles.length}
          onSelect={setSelectedId}
          onAddTable={handlers.addTable}
          onRename={handlers.renameTable}
          onDelete={handlers.deleteTable}
          onUpload={handlers.openImport}
          onAddRows={handlers.addRows}
        />
        {rows.length === 0 && !isContentLocked ? (
          <div className="grid gap-2 rounded-lg border border-dashed p-4" data-slot="pat-empty-table">
            <p className="font-medium">Add appliance rows</p>
            <div className="flex flex-wrap gap-2">
              {QUICK_COUNTS.map((n) => (
                <Button
                  key={n}
                  type="button"
                  variant="outline"
                  size="sm"
                  onClick={() => {
                    // Twice pressed before the first write shows: the table is no longer empty.
                    if (latest.current.rows.length === 0 && !pendingSelection.current) addRows(n);
                  }}
                >{`${n} appliances`}</Button>
              ))}
            </div>
          </div>
        ) : null}
        {!touch && rows.length > 0 ? <MemoGuide /> : null}
        {touch && rows.length > 0 ? (
          <TouchRowActions
            hotRef={gridRef}
            enabled
            disabled={isContentLocked}
            scopeKey={boardKey}
            rows={rows}
            selectionColumn={null}
            faults={NO_FAULTS}
            commandKeys={APPLIANCE_ROW_COMMANDS}
            extras={APPLIANCE_ROW_EXTRA_ACTIONS}
          />
        ) : null}
        <div className="pat-appliance-schedule-grid w-full" data-grid-theme={gridTheme}>
          <ScheduleGrid
            gridRef={gridRef}
            data={data}
            columns={columns}
            nestedHeaders={NESTED_HEADERS}
            colWidths={APPLIANCE_COLUMN_WIDTHS as number[]}
            rowHeights={36}
            rowHeaders
            navigableHeaders
            fixedColumnsStart={3}
            manualRowMove={!isContentLocked}
            stretchColumns
            readOnly={isContentLocked}
            contextMenu={isContentLocked ? false : contextMenu}
            viewportOffset={GRID_VIEWPORT_OFFSET}
            afterChange={afterChange}
            beforeRowMove={beforeRowMove}
            afterGetColHeader={afterGetColHeader}
            beforeOnCellMouseDown={beforeOnCellMouseDown}
          />
        </div>
      </CardContent>
      <MemoColumnFillDialog
        key={`${boardKey}:${fillPreset?.key ?? ''}`}
        open={fillPreset !== null}
        onOpenChange={handlers.fillOpenChange}
        columnConfig={fillConfig}
        scopeContext={
          fillPreset ? scopeContext((row) => (fillPreset.kind === 'checkbox' ? checkboxFillValue(row, fillPreset.key) : row[fillPreset.key])) : null
        }
        renderValueInput={
          fillPreset?.kind === 'date' ? (value, setValue) => <DatePicker id="column-fill-value" value={value} onChange={setValue} /> : undefined
        }
        onFill={handlers.fill}
      />
      {importOpen && report?.id && !isContentLocked ? (
        <PatImportDialog
          key={boardKey}
          reportId={report.id}
          tableId={selected.id}
          tableName={selected.name || 'this building'}
          request={request}
          onClose={() => setImportOpen(false)}
          onSendSample={() => setTesterOpen(true)}
          onImported={onImported}
        />
      ) : null}
      {testerReport?.id ? (
        <MemoTesterFileUploadDialog
          isOpen={testerOpen}
          onOpenChange={setTesterOpen}
          report={testerReport}
          request={request}
          onUploadComplete={handlers.recordUploads}
        />
      ) : null}
      {dateFor && dateFor.boardKey === boardKey && !isContentLocked ? (
        <ApplianceDatePopover
          key={dateFor.rowId}
          anchor={dateFor.anchor}
          value={rows.find((row) => row.id === dateFor.rowId)?.testDate ?? ''}
          onCommit={(value) => {
            commitTestDate(dateFor.rowId, dateFor.boardKey, value);
            setDateFor(null);
            gridRef.current?.listen();
          }}
          onCancel={() => {
            setDateFor(null);
            gridRef.current?.listen();
          }}
        />
      ) : null}
      {photosFor && photosRow ? (
        <AppliancePhotosDialog
          key={photosFor.rowId}
          reportId={report?.id || null}
          row={photosRow}
          locked={isContentLocked}
          update={photoUpdater(photosFor.rowId, photosFor.boardKey)}
          close={() => setPhotosFor(null)}
          restoreFocus={() => focusPhotosCell(photosFor.rowId)}
        />
      ) : null}
      <MemoSnippetPicker
        open={snippetRow !== null && !isContentLocked}
        onOpenChange={handlers.snippetOpenChange}
        onApply={handlers.applySnippet}
        isMobile={narrow}
      />
      <MemoSaveSnippetDialog open={saveTemplate !== null} onOpenChange={handlers.saveTemplateOpenChange} applianceData={saveTemplate} isMobile={narrow} />
      <MemoNumberDialog
        open={numbering}
        onOpenChange={setNumbering}
        scopeContext={numbering ? scopeContext((row) => row.applianceId) : null}
        onApply={handlers.applyNumbers}
        onClear={handlers.clearNumbers}
      />
    </Card>
  );
}
