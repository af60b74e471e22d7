// Our own terms for a spreadsheet grid. Callers (the circuit schedules, the PAT
// and lighting registers) speak only these; the engine behind them stays
// replaceable at one place (gridEngine.ts).

/** A grid row: the schedule's flat row object. Values are text, booleans or absent. */
export type GridRow = Record<string, unknown>;

/** [row index, property, old value, new value]. A beforeChange hook may set an entry to null to drop it. */
export type GridChange = [row: number, prop: string, oldValue: unknown, newValue: unknown];

/**
 * Where a write came from. The grid's own sources are "edit" (typing, a
 * checkbox toggle, clearing with Delete), "paste", "autofill" (the fill
 * handle), "undo" and "redo"; callers pass their own names ("loadData",
 * "updateData", "columnFill", "renumber", "ocr-stream-preview",
 * "ocr-stream-rollback"), which pass through unchanged.
 */
export type GridChangeSource = string;

export interface CellCoords {
  /** -1 is the lower header row, -2 the group header row above it. */
  row: number;
  col: number;
}

export interface CellRange {
  from: CellCoords;
  to: CellCoords;
}

/** [startRow, startCol, endRow, endCol] */
export type SelectionTuple = [number, number, number, number];

export type CellRenderer = (cell: HTMLElement, row: number, col: number, prop: string, value: unknown, rowData: GridRow | undefined) => void;

export type CellValidator = (value: unknown) => boolean;

export interface GridColumn {
  /** The row property this column shows. */
  data: string;
  type?: 'text' | 'checkbox';
  /** Text shown in the lower header row when no nested headers are given. */
  title?: string;
  readOnly?: boolean;
  /** false: the cell cannot be opened for typing (writes by code still work). */
  editor?: false;
  /** false: the column is left out of copied text. */
  copyable?: boolean;
  className?: string;
  wordWrap?: boolean;
  renderer?: CellRenderer;
  validator?: CellValidator;
  /** With a validator: true keeps an invalid value and marks the cell; false refuses it. */
  allowInvalid?: boolean;
  /** Checkbox columns whose stored values are texts such as "PASS" and "FAIL". */
  checkedTemplate?: unknown;
  uncheckedTemplate?: unknown;
  /** Show the indeterminate look for a value that is neither template. */
  indeterminate?: boolean;
}

export interface CellProperties {
  className?: string;
  placeholder?: string;
  renderer?: CellRenderer;
  readOnly?: boolean;
}

export type NestedHeaderCell = string | {label: string; colspan?: number};

export interface MenuItem {
  /** Shown as text, never as markup. A function is read when the menu opens. */
  name?: string | ((ranges: CellRange[]) => string);
  separator?: boolean;
  disabled?: boolean | ((ranges: CellRange[]) => boolean);
  hidden?: boolean | ((ranges: CellRange[]) => boolean);
  className?: string;
  /** Drawn before the name: an element the caller builds (an icon). */
  icon?: () => Element | null;
  callback?: (key: string, ranges: CellRange[], event?: Event) => void;
}

export interface ContextMenuSettings {
  /** In display order; the key is the command key that executeCommand runs. */
  items: Record<string, MenuItem>;
}

export interface GridHooks {
  /** Return false to refuse the whole write; set an entry to null to drop it; values may be replaced in place. */
  beforeChange?: (changes: (GridChange | null)[], source: GridChangeSource) => boolean | void;
  afterChange?: (changes: GridChange[], source: GridChangeSource) => void;
  afterInit?: (this: ScheduleGridInstance) => void;
  afterUpdateSettings?: (this: ScheduleGridInstance, changed: Partial<ScheduleGridSettings>) => void;
  afterDestroy?: (this: ScheduleGridInstance) => void;
  beforeRender?: () => void;
  afterRender?: () => void;
  afterSelection?: (row: number, col: number, row2: number, col2: number) => void;
  afterSelectionEnd?: (row: number, col: number, row2: number, col2: number) => void;
  afterDeselect?: () => void;
  afterBeginEditing?: (row: number, col: number) => void;
  /** Called with the moved rows and the index they would land before; the grid never moves rows itself. */
  beforeRowMove?: (rows: number[], target: number) => void;
  /** Runs for every header cell drawn: level 1 is the lower row, level 0 the group row above it. */
  afterGetColHeader?: (col: number, cell: HTMLElement, level: number) => void;
  /** coords.row is -1 or -2 on headers. Call event.stopImmediatePropagation() to stop the grid's own handling. */
  beforeOnCellMouseDown?: (event: MouseEvent, coords: CellCoords) => void;
  afterOnCellMouseOver?: (event: MouseEvent, coords: CellCoords, cell: HTMLElement) => void;
  afterOnCellMouseOut?: (event: MouseEvent, coords: CellCoords, cell: HTMLElement) => void;
  afterRenderer?: (cell: HTMLElement, row: number, col: number, prop: string, value: unknown) => void;
  /** Runs for every row-number cell drawn (with rowHeaders or manualRowMove); the cell holds the 1-based number. */
  afterRowHeaderRenderer?: (cell: HTMLElement, row: number) => void;
}

export type GridHookName = keyof GridHooks;

export interface ScheduleGridSettings extends GridHooks {
  data: GridRow[];
  columns: GridColumn[];
  nestedHeaders?: NestedHeaderCell[][];
  /** One width per column, or one width for all. */
  colWidths?: number[] | number;
  rowHeights?: number;
  /** Columns frozen at the left. */
  fixedColumnsStart?: number;
  /** A row-number column at the left (also the drag handle when manualRowMove is on). */
  rowHeaders?: boolean;
  /** Arrow keys from the first row move onto the header row. */
  navigableHeaders?: boolean;
  manualRowMove?: boolean;
  readOnly?: boolean;
  contextMenu?: ContextMenuSettings | false;
  cells?: (row: number, col: number, prop: string) => CellProperties | undefined;
  /**
   * Bounded height: the grid grows with its rows up to the window height less
   * this many pixels, then scrolls inside. Never renders every row.
   */
  viewportOffset?: number;
  /** Widen the columns in proportion when together they are narrower than the box. */
  stretchColumns?: boolean;
  className?: string;
}

export interface ActiveEditor {
  input: HTMLInputElement | null;
  row: number;
  col: number;
  isOpened(): boolean;
}

export interface ContextMenuPlugin {
  isEnabled(): boolean;
  enable(): void;
  disable(): void;
  /** Opens the menu at the pointer for the current selection. */
  open(event: MouseEvent | {clientX: number; clientY: number}): void;
  close(): void;
  /** Runs a menu command by key on the given ranges (the current selection when none). */
  executeCommand(key: string, ...ranges: CellRange[]): void;
}

export interface ScheduleGridInstance {
  readonly rootElement: HTMLElement;
  // data
  getSourceDataAtRow(row: number): GridRow | undefined;
  getDataAtCell(row: number, col: number): unknown;
  getDataAtRowProp(row: number, prop: string): unknown;
  setDataAtCell(row: number, col: number, value: unknown, source?: GridChangeSource): void;
  setDataAtCell(changes: [number, number, unknown][], source?: GridChangeSource): void;
  setDataAtRowProp(row: number, prop: string, value: unknown, source?: GridChangeSource): void;
  setDataAtRowProp(changes: [number, string, unknown][], source?: GridChangeSource): void;
  /** Replaces the rows, keeping selection and settings. */
  updateData(data: GridRow[], source?: GridChangeSource): void;
  /** Replaces the rows and forgets undo history. */
  loadData(data: GridRow[]): void;
  /** Runs fn and draws once afterwards. */
  batch<T>(fn: () => T): T;
  countRows(): number;
  countCols(): number;
  propToCol(prop: string): number;
  colToProp(col: number): string | undefined;
  // selection
  selectCell(row: number, col: number, endRow?: number, endCol?: number, scrollToCell?: boolean): boolean;
  /** Several ranges at once, e.g. whole rows; scrollToCell false keeps the scroll position. */
  selectCells(ranges: SelectionTuple[], scrollToCell?: boolean): boolean;
  deselectCell(): void;
  getSelected(): SelectionTuple[] | undefined;
  getSelectedLast(): SelectionTuple | undefined;
  getSelectedRangeLast(): CellRange | undefined;
  getSelectedRanges(): CellRange[];
  // cells
  getCell(row: number, col: number): HTMLElement | null;
  // editor
  getActiveEditor(): ActiveEditor | undefined;
  isEditorOpened(): boolean;
  finishEditing(callback?: () => void): void;
  // keyboard
  listen(): void;
  unlisten(): void;
  isListening(): boolean;
  // undo
  undo(): void;
  redo(): void;
  isUndoAvailable(): boolean;
  isRedoAvailable(): boolean;
  // lifecycle
  render(): void;
  updateSettings(settings: Partial<ScheduleGridSettings>): void;
  getSettings(): Readonly<ScheduleGridSettings>;
  destroy(): void;
  isDestroyed(): boolean;
  addHook<K extends GridHookName>(name: K, fn: NonNullable<GridHooks[K]>): void;
  removeHook<K extends GridHookName>(name: K, fn: NonNullable<GridHooks[K]>): void;
  getPlugin(name: 'contextMenu'): ContextMenuPlugin;
}
