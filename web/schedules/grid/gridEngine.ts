// The one module that speaks SlickGrid. Everything else in the program sees
// ScheduleGridInstance and the settings of types.ts.
import {
  Editors,
  SlickCellExternalCopyManager,
  SlickGrid,
  SlickHybridSelectionModel,
  SlickRange,
  SlickRowMoveManager,
  Utils,
  type Column,
  type Formatter,
  type FormatterResultWithHtml,
  type GridOption,
  type SlickEventData,
} from 'slickgrid';
import {GridContextMenu} from './contextMenu.ts';
import {headerSpans, lowerHeaderLabels, splitSpansAtFrozen} from './nestedHeaders.ts';
import {changedRowIndexes} from './settingsDiff.ts';
import {UndoHistory} from './undoHistory.ts';
import type {
  ActiveEditor,
  CellCoords,
  CellRange,
  ContextMenuPlugin,
  GridChange,
  GridChangeSource,
  GridColumn,
  GridHookName,
  GridHooks,
  GridRow,
  ScheduleGridInstance,
  ScheduleGridSettings,
  SelectionTuple,
} from './types.ts';

// SlickGrid's column typing narrows `field` to the row's known keys; our rows are open records.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
type SlickColumn = Column<any>;

/**
 * The cell's text editor keeps Home and End, with or without Shift or Ctrl, for its own caret and
 * selection: the engine would otherwise commit the edit and jump to the row's first or last cell
 * (the key's default then scrolling the page), and its selection model would take Shift+Home and
 * Shift+End for a cell range.
 */
class CellTextEditor<TData, C extends Column<TData>, O extends GridOption<C>> extends Editors.Text<TData, C, O> {
  override init(): void {
    super.init();
    this.input.addEventListener('keydown', (event) => {
      if (event.key === 'Home' || event.key === 'End') event.stopPropagation();
    });
  }
}

interface ViewportSize {
  x: HTMLElement;
  y: HTMLElement;
  width: number;
  height: number;
}

/**
 * The formatter classes on each drawn cell node. SlickGrid adds a formatter's classes to the node
 * and never takes them off; a fresh row started anew. A node redrawn in place has them taken off
 * when its formatter no longer asks for them. (Module-wide: SlickGrid draws before a subclass's
 * own fields exist.)
 */
const cellClasses = new WeakMap<Element, Set<string>>();

/** What a cell's content shows: its markup and the state of its checkboxes, which the markup does not carry. */
function contentKey(content: HTMLElement): string {
  let key = content.outerHTML;
  for (const box of content.getElementsByTagName('input')) key += `|${box.checked}|${box.indeterminate}`;
  return key;
}

/**
 * SlickGrid measures its scrolling viewport every time the active cell moves, to bring the cell into
 * view, and it focuses its key sink the same way. On Enter both come after the commit has redrawn
 * the cell, so each forced a layout of the grid of its own before the frame's. With frozen columns
 * (every schedule has them) the viewport's size is SlickGrid's own to set, in pixels: in resizeCanvas,
 * which the engine calls when the grid's height changes, and when column widths change, as they do
 * when columns are stretched to a new window width. It is kept between those. The key sink sits
 * fixed at the grid's corner and has no size, so focusing it never needs to scroll.
 */
class ScheduleSlickGrid extends SlickGrid<GridRow, SlickColumn, GridOption<SlickColumn>> {
  private kept: ViewportSize | null = null;

  private viewportSize(): ViewportSize {
    const x = this._viewportScrollContainerX;
    const y = this._viewportScrollContainerY;
    if (this.kept?.x !== x || this.kept.y !== y) {
      this.kept = {x, y, width: x.getBoundingClientRect().width, height: y.getBoundingClientRect().height};
    }
    return this.kept;
  }

  override resizeCanvas(): void {
    this.kept = null;
    super.resizeCanvas();
  }

  protected override updateCanvasWidth(forceColumnWidthsUpdate?: boolean): void {
    this.kept = null;
    super.updateCanvasWidth(forceColumnWidthsUpdate);
  }

  protected override setFocus(): void {
    (this.tabbingDirection === -1 ? this._focusSink : this._focusSink2).focus({preventScroll: true});
  }

  private formatted: ReturnType<Formatter> | null = null;

  protected override getFormatter(row: number, column: SlickColumn): Formatter {
    const format = super.getFormatter(row, column);
    return (...args) => (this.formatted = format(...args));
  }

  protected override appendCellHtml(...args: Parameters<SlickGrid['appendCellHtml']>): void {
    this.formatted = null;
    super.appendCellHtml(...args);
    const node = args[0].lastElementChild;
    if (node && this.formatted !== null) cellClasses.set(node, new Set(Utils.classNameToList((this.formatted as FormatterResultWithHtml).addClasses)));
  }

  override applyFormatResultToCellNode(...args: Parameters<SlickGrid['applyFormatResultToCellNode']>): void {
    super.applyFormatResultToCellNode(...args);
    const [result, node] = args;
    const owned = cellClasses.get(node);
    for (const name of Utils.classNameToList((result as FormatterResultWithHtml | null)?.addClasses)) owned?.add(name);
  }

  /**
   * Redraws rows after their data changed. A drawn row is redrawn cell by cell, in place, and a
   * cell whose content and classes come out as they were keeps its nodes: an edit then lays out
   * the one cell it changed, not the two row nodes (frozen and scrolling) SlickGrid would build
   * afresh. A row with its editor open, or with a cell of unknown content, is redrawn whole.
   */
  redrawRows(rows: readonly number[]): void {
    const whole = rows.filter((row) => !this.redrawInPlace(row));
    if (whole.length > 0) this.invalidateRows(whole);
    this.render();
  }

  private redrawInPlace(row: number): boolean {
    const entry = this.rowsCache[row];
    // A row out of view is drawn afresh when it scrolls in.
    if (!entry) return true;
    const item = this.getDataItem(row);
    if (!item || (this.currentEditor && this.activeRow === row)) return false;
    this.ensureCellNodesInRowsCache(row);
    const cells: {node: HTMLElement; drawn: ChildNode; owned: Set<string>; column: SlickColumn; result: ReturnType<Formatter>}[] = [];
    for (const key in entry.cellNodesByColumnIdx) {
      const index = Number(key);
      const node = entry.cellNodesByColumnIdx[index];
      const column = this.columns[index];
      // The content is the node's first child; SlickGrid's fill handle may follow it.
      const drawn = node?.firstChild;
      const owned = node && cellClasses.get(node);
      if (!node || !column || !drawn || !owned) return false;
      const result = this.getFormatter(row, column)(row, index, this.getDataItemValueForColumn(item, column), column, item, this as never);
      const fits =
        typeof result === 'string'
          ? drawn.nodeType === Node.TEXT_NODE
          : drawn instanceof HTMLElement && (result as FormatterResultWithHtml)?.html instanceof HTMLElement;
      if (!fits) return false;
      cells.push({node, drawn, owned, column, result});
    }
    for (const {node, drawn, owned, column, result} of cells) {
      if (typeof result === 'string') {
        if (drawn.textContent !== result) drawn.textContent = result;
        continue;
      }
      const {html, addClasses} = result as FormatterResultWithHtml;
      const wanted = new Set(Utils.classNameToList(addClasses));
      const sameClasses = owned.size === wanted.size && [...wanted].every((name) => owned.has(name));
      if (sameClasses && contentKey(drawn as HTMLElement) === contentKey(html as HTMLElement)) continue;
      node.replaceChild(html, drawn);
      // The column's own classes stay, whatever the formatter asked before.
      const fixed = new Set(Utils.classNameToList(column.cssClass));
      for (const name of owned) if (!wanted.has(name) && !fixed.has(name)) node.classList.remove(name);
      if (wanted.size > 0) node.classList.add(...wanted);
      cellClasses.set(node, wanted);
    }
    return true;
  }

  // SlickGrid's own rule, with the kept viewport height in place of a measurement.
  override scrollRowIntoView(row: number, doPaging?: boolean): void {
    if (this.isFrozenRowIdx(row)) return;
    const viewportHeight = this.viewportSize().height;
    const position = this.getRowPosition(row);
    const rowAtTop = this.hasFrozenRows && !this._options.frozenBottom ? position - this.frozenRowsHeight : position;
    const rowBottom = rowAtTop + this.getRowHeight(row);
    const rowAtBottom = rowBottom - viewportHeight + (this.viewportHasHScroll ? (this.scrollbarDimensions?.height ?? 0) : 0);
    if (rowBottom > this.scrollTop + viewportHeight + this.offset) {
      this.scrollTo(doPaging ? rowAtTop : rowAtBottom);
      this.render();
    } else if (rowAtTop < this.scrollTop + this.offset) {
      this.scrollTo(doPaging ? rowAtBottom : rowAtTop);
      this.render();
    }
  }

  // SlickGrid's own rule, with the kept viewport width in place of a measurement.
  protected override internalScrollColumnIntoView(left: number, right: number): void {
    const scroller = this._viewportScrollContainerX;
    const scrollRight = this.scrollLeft + this.viewportSize().width - (this.viewportHasVScroll ? (this.scrollbarDimensions?.width ?? 0) : 0);
    if (left < this.scrollLeft) {
      scroller.scrollLeft = left;
    } else if (right > scrollRight) {
      scroller.scrollLeft = Math.min(left, right - scroller.clientWidth);
    } else {
      return;
    }
    this.handleScroll();
    this.render();
  }
}

const ROW_HEADER_ID = '__row';
const HEADER_HEIGHT = 36;
const MIN_VISIBLE_ROWS = 3;
/** Sources that replace data rather than edit it: never recorded for undo. */
const UNRECORDED_SOURCES = new Set(['loadData', 'updateData', 'undo', 'redo']);

type AnyHook = (...args: never[]) => unknown;

function sameValue(a: unknown, b: unknown): boolean {
  return Object.is(a, b) || ((a === undefined || a === null || a === '') && (b === undefined || b === null || b === ''));
}

/** The text a copied cell carries on the clipboard. */
function clipboardText(value: unknown): string {
  if (value === null || value === undefined) return '';
  return String(value);
}

export class GridEngine implements ScheduleGridInstance {
  readonly rootElement: HTMLElement;
  private readonly host: HTMLDivElement;
  private grid: ScheduleSlickGrid;
  private selectionModel: SlickHybridSelectionModel;
  private settings: ScheduleGridSettings;
  private rows: GridRow[];
  private readonly undoHistory = new UndoHistory();
  private readonly addedHooks = new Map<GridHookName, Set<AnyHook>>();
  private readonly menu: GridContextMenu;
  private batchDepth = 0;
  private pendingRows = new Set<number>();
  private pendingAll = false;
  private listening = true;
  private destroyed = false;
  private invalidCells = new Set<string>();
  /** The group header cells drawn last, with the column each starts at. */
  private groupCells: {col: number; cell: HTMLElement}[] = [];
  private readonly cleanups: (() => void)[] = [];

  constructor(root: HTMLElement, settings: ScheduleGridSettings) {
    this.rootElement = root;
    this.settings = {...settings};
    this.rows = [...settings.data];
    root.classList.add('kv-grid');
    this.host = document.createElement('div');
    this.host.className = 'kv-grid-host';
    root.append(this.host);

    this.grid = new ScheduleSlickGrid(this.host, this.dataProvider(), this.buildColumns(), this.buildOptions());
    this.selectionModel = new SlickHybridSelectionModel({
      selectionType: 'mixed',
      rowSelectColumnIds: [ROW_HEADER_ID],
      handleRowMoveManagerColumn: false,
      selectActiveCell: true,
      showDragHandle: true,
      enableMultiSelection: true,
    });
    // Our own key handler is subscribed before any plugin, so unlisten() and
    // undo/redo see every key first.
    this.grid.onKeyDown.subscribe((event) => this.handleKeyDown(event));
    this.grid.setSelectionModel(this.selectionModel);
    this.installCopyManager();
    this.installRowMove();
    this.menu = new GridContextMenu({
      getItems: () => (this.settings.contextMenu ? this.settings.contextMenu.items : null),
      getRanges: () => this.getSelectedRanges(),
      getRoot: () => this.rootElement,
    });
    this.subscribeEvents();
    this.updateHeight();
    this.restretch();
    this.drawNestedHeaders();
    this.callHook('afterInit');
  }

  // ---------------------------------------------------------------- settings

  private get offset(): number {
    return this.hasRowHeader() ? 1 : 0;
  }

  private hasRowHeader(): boolean {
    return Boolean(this.settings.rowHeaders || this.settings.manualRowMove);
  }

  private rowHeight(): number {
    return this.settings.rowHeights ?? 32;
  }

  private baseWidth(col: number): number {
    const widths = this.settings.colWidths;
    if (typeof widths === 'number') return widths;
    return widths?.[col] ?? 100;
  }

  /** Widths grow in proportion to fill the box when the columns are narrower than it; they never shrink. */
  private stretchFactor = 1;

  private columnWidth(col: number): number {
    return Math.floor(this.baseWidth(col) * this.stretchFactor);
  }

  private computeStretch(): number {
    if (!this.settings.stretchColumns) return 1;
    const total = this.settings.columns.reduce((sum, _column, col) => sum + this.baseWidth(col), 0) + (this.hasRowHeader() ? 44 : 0);
    const available = this.host.clientWidth - 20;
    return total > 0 && available > total ? available / total : 1;
  }

  private restretch(): void {
    const factor = this.computeStretch();
    if (Math.abs(factor - this.stretchFactor) < 0.001) return;
    this.stretchFactor = factor;
    this.grid.setColumns(this.buildColumns());
    this.drawNestedHeaders();
  }

  private headerLevels(): number {
    return this.settings.nestedHeaders && this.settings.nestedHeaders.length > 1 ? 2 : 1;
  }

  private buildOptions(): GridOption<SlickColumn> {
    const frozen = Math.max(0, this.settings.fixedColumnsStart ?? 0) + this.offset;
    return {
      // Cells, headers and menus are built from text nodes only: designations
      // and descriptions come from users, imports and co-workers.
      enableHtmlRendering: false,
      editable: !this.settings.readOnly,
      autoEdit: false,
      // Typing opens the editor in our key handler instead: the engine's own
      // version also fires on Ctrl+V and swallows the paste into the editor.
      autoEditByKeypress: false,
      autoCommitEdit: false,
      enableCellNavigation: true,
      enableColumnReorder: false,
      enableAutoSizeColumns: false,
      enableTextSelectionOnCells: false,
      forceFitColumns: false,
      rowHeight: this.rowHeight(),
      headerRowHeight: HEADER_HEIGHT,
      frozenColumn: frozen > 0 ? frozen - 1 : -1,
      createPreHeaderPanel: this.headerLevels() > 1,
      showPreHeaderPanel: this.headerLevels() > 1,
      preHeaderPanelHeight: HEADER_HEIGHT,
      multiSelect: true,
      editCommandHandler: (_item, _column, command) => this.handleEditCommand(command as EditCommand),
      // Frozen columns wider than the box must not throw; the box scrolls.
      throwWhenFrozenNotAllViewable: false,
      alwaysAllowHorizontalScroll: true,
    };
  }

  private buildColumns(): SlickColumn[] {
    const labels = lowerHeaderLabels(
      this.settings.nestedHeaders,
      this.settings.columns.map((column) => column.title ?? column.data),
    );
    const columns: SlickColumn[] = this.settings.columns.map((column, col) => ({
      id: `c${col}`,
      field: column.data,
      name: labels[col] ?? '',
      width: this.columnWidth(col),
      minWidth: 24,
      resizable: false,
      sortable: false,
      focusable: true,
      selectable: true,
      cssClass: ['kv-cell', column.type === 'checkbox' ? 'kv-cell-checkbox' : '', column.className ?? '', column.wordWrap ? 'kv-cell-wrap' : '']
        .filter(Boolean)
        .join(' '),
      editor: column.type === 'checkbox' || column.editor === false || column.readOnly ? undefined : CellTextEditor,
      formatter: (row: number, cell: number, value: unknown) => this.formatCell(row, cell - this.offset, value),
    }));
    if (this.hasRowHeader()) {
      columns.unshift({
        id: ROW_HEADER_ID,
        field: ROW_HEADER_ID,
        name: '',
        width: 44,
        resizable: false,
        selectable: false,
        focusable: false,
        cssClass: 'kv-row-header',
        behavior: this.settings.manualRowMove ? 'selectAndMove' : undefined,
        formatter: (row: number) => this.formatRowHeader(row),
      });
    }
    return columns;
  }

  private dataProvider() {
    return {
      getLength: () => this.rows.length,
      getItem: (index: number) => this.rows[index] as GridRow,
      getItemMetadata: (index: number) => ({cssClasses: index % 2 === 1 ? 'kv-row-even' : 'kv-row-odd'}),
    };
  }

  // ---------------------------------------------------------------- cells

  private formatCell(row: number, col: number, value: unknown): {html: HTMLElement; addClasses?: string} {
    const column = this.settings.columns[col];
    const content = document.createElement('span');
    content.className = 'kv-cell-content';
    if (!column) return {html: content};
    const properties = this.settings.cells?.(row, col, column.data);
    const rowData = this.rows[row];
    if (column.type === 'checkbox') {
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.tabIndex = -1;
      box.className = 'kv-checkbox';
      const checked = column.checkedTemplate ?? true;
      const unchecked = column.uncheckedTemplate ?? false;
      box.checked = sameValue(value, checked) && value !== undefined && value !== null;
      box.indeterminate = Boolean(column.indeterminate) && !sameValue(value, checked) && !sameValue(value, unchecked);
      box.disabled = Boolean(this.settings.readOnly || column.readOnly || properties?.readOnly);
      box.setAttribute('aria-label', column.title ?? column.data);
      content.append(box);
    } else {
      const renderer = properties?.renderer ?? column.renderer;
      if (renderer) renderer(content, row, col, column.data, value, rowData);
      else if (value !== null && value !== undefined && value !== '') content.textContent = String(value);
      else if (properties?.placeholder) {
        const placeholder = document.createElement('span');
        placeholder.className = 'kv-cell-placeholder';
        placeholder.textContent = properties.placeholder;
        content.append(placeholder);
      }
    }
    this.callHook('afterRenderer', content, row, col, column.data, value);
    const classes = [properties?.className, this.invalidCells.has(`${row}:${col}`) ? 'kv-cell-invalid' : ''].filter(Boolean).join(' ');
    return classes ? {html: content, addClasses: classes} : {html: content};
  }

  /**
   * The row number; a caller that draws into the row header (touch row toggles) gets the cell's
   * content to decorate. Without such a caller the header stays plain text, drawn as cheaply as before.
   */
  private formatRowHeader(row: number): string | {html: HTMLElement} {
    const hooks = this.hooksOf('afterRowHeaderRenderer');
    if (hooks.length === 0) return String(row + 1);
    const content = document.createElement('span');
    content.className = 'kv-cell-content';
    content.textContent = String(row + 1);
    for (const hook of hooks) (hook as NonNullable<GridHooks['afterRowHeaderRenderer']>).call(this, content, row);
    return {html: content};
  }

  // ---------------------------------------------------------------- the change path

  /**
   * Every write goes through here: typing, paste, the fill handle, clearing,
   * undo and redo, setDataAtCell and updateData. beforeChange may refuse the
   * whole write or drop entries; the write lands; afterChange hears it.
   */
  private runChanges(input: GridChange[], source: GridChangeSource): GridChange[] {
    if (this.destroyed || input.length === 0) return [];
    // A read-only grid takes nothing but a fresh load.
    if (this.settings.readOnly && source !== 'loadData') return [];
    const changes: (GridChange | null)[] = input.map((change) => [...change] as GridChange);
    if (this.callBeforeChange(changes, source) === false) return [];
    const applied: GridChange[] = [];
    const copied = new Set<number>();
    for (const change of changes) {
      if (!change) continue;
      const [row, prop, , value] = change;
      if (!Number.isInteger(row) || row < 0 || row >= this.rows.length) continue;
      const col = this.propToCol(prop);
      const column = this.settings.columns[col];
      if (column?.validator && source !== 'loadData') {
        const valid = column.validator(value);
        if (!valid && !column.allowInvalid) continue;
        if (valid) this.invalidCells.delete(`${row}:${col}`);
        else this.invalidCells.add(`${row}:${col}`);
      }
      // Copy on write: the caller's row objects are never mutated, so a
      // caller comparing rows by reference sees exactly which ones changed.
      if (!copied.has(row)) {
        this.rows[row] = {...this.rows[row]};
        copied.add(row);
      }
      const target = this.rows[row] as GridRow;
      const oldValue = target[prop];
      if (value === undefined) delete target[prop];
      else target[prop] = value;
      applied.push([row, prop, oldValue, value]);
      this.pendingRows.add(row);
    }
    if (applied.length === 0) return [];
    if (!UNRECORDED_SOURCES.has(source)) this.undoHistory.record(applied);
    this.flush();
    this.callHook('afterChange', applied, source);
    return applied;
  }

  private callBeforeChange(changes: (GridChange | null)[], source: GridChangeSource): boolean {
    const hooks: AnyHook[] = [];
    if (this.settings.beforeChange) hooks.push(this.settings.beforeChange as AnyHook);
    hooks.push(...(this.addedHooks.get('beforeChange') ?? []));
    for (const hook of hooks) {
      if ((hook as GridHooks['beforeChange'])!.call(this, changes, source) === false) return false;
    }
    return true;
  }

  private handleEditCommand(command: EditCommand): void {
    const col = command.cell - this.offset;
    const prop = this.colToProp(col);
    if (prop === undefined) return;
    const oldValue = this.rows[command.row]?.[prop];
    const value = command.serializedValue;
    if (sameValue(oldValue, value)) {
      this.pendingRows.add(command.row);
      this.flush();
      return;
    }
    const applied = this.runChanges([[command.row, prop, oldValue, value]], 'edit');
    if (applied.length === 0) {
      // Refused: redraw the cell so it shows the value it still holds.
      this.pendingRows.add(command.row);
      this.flush();
    }
  }

  private handlePaste(command: ClipCommand): void {
    const changes: GridChange[] = [];
    const height = command.destH;
    const width = command.destW;
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const row = command.activeRow + y;
        const col = command.activeCell - this.offset + x;
        const column = this.settings.columns[col];
        if (row >= this.rows.length || !column || col < 0) continue;
        if (column.readOnly || this.settings.cells?.(row, col, column.data)?.readOnly) continue;
        const text = command.oneCellToMultiple ? command.clippedRange[0]?.[0] : command.clippedRange[y]?.[x];
        const value = this.valueFromText(column, text ?? '');
        changes.push([row, column.data, this.rows[row]?.[column.data], value]);
      }
    }
    const applied = this.runChanges(changes, 'paste');
    if (applied.length > 0) {
      const lastRow = Math.min(this.rows.length - 1, command.activeRow + height - 1);
      const lastCell = Math.min(this.settings.columns.length - 1 + this.offset, command.activeCell + width - 1);
      this.selectionModel.setSelectedRanges([new SlickRange(command.activeRow, command.activeCell, lastRow, lastCell)]);
    }
  }

  /** Pasted text for a checkbox column becomes its stored values; text columns keep the text. */
  private valueFromText(column: GridColumn, text: string): unknown {
    if (column.type !== 'checkbox') return text;
    const checked = column.checkedTemplate ?? true;
    const unchecked = column.uncheckedTemplate ?? false;
    const lower = text.trim().toLowerCase();
    if (lower === String(checked).toLowerCase()) return checked;
    if (lower === String(unchecked).toLowerCase()) return unchecked;
    return text;
  }

  /** The fill handle: the original block repeats over the extended area. */
  private handleDragFill(from: SlickRange, to: SlickRange): void {
    const changes: GridChange[] = [];
    const height = from.toRow - from.fromRow + 1;
    const width = from.toCell - from.fromCell + 1;
    for (let row = to.fromRow; row <= to.toRow; row++) {
      for (let cell = to.fromCell; cell <= to.toCell; cell++) {
        if (from.contains(row, cell)) continue;
        const col = cell - this.offset;
        const column = this.settings.columns[col];
        if (!column || row >= this.rows.length) continue;
        if (column.readOnly || this.settings.cells?.(row, col, column.data)?.readOnly) continue;
        const sourceRow = from.fromRow + ((((row - from.fromRow) % height) + height) % height);
        const sourceCol = from.fromCell - this.offset + ((((cell - from.fromCell) % width) + width) % width);
        const sourceProp = this.colToProp(sourceCol);
        if (sourceProp === undefined) continue;
        changes.push([row, column.data, this.rows[row]?.[column.data], this.rows[sourceRow]?.[sourceProp]]);
      }
    }
    this.runChanges(changes, 'autofill');
  }

  private clearSelection(): void {
    const changes: GridChange[] = [];
    for (const range of this.getSelectedRanges()) {
      for (let row = range.from.row; row <= range.to.row; row++) {
        for (let col = range.from.col; col <= range.to.col; col++) {
          const column = this.settings.columns[col];
          if (!column || column.readOnly || this.settings.cells?.(row, col, column.data)?.readOnly) continue;
          const current = this.rows[row]?.[column.data];
          if (current === undefined || current === null || current === '') continue;
          changes.push([row, column.data, current, column.type === 'checkbox' ? (column.uncheckedTemplate ?? false) : '']);
        }
      }
    }
    this.runChanges(changes, 'edit');
  }

  private toggleCheckbox(row: number, col: number): void {
    const column = this.settings.columns[col];
    if (!column || column.type !== 'checkbox' || column.readOnly) return;
    if (this.settings.cells?.(row, col, column.data)?.readOnly) return;
    const checked = column.checkedTemplate ?? true;
    const unchecked = column.uncheckedTemplate ?? false;
    const current = this.rows[row]?.[column.data];
    this.runChanges([[row, column.data, current, sameValue(current, checked) && current != null ? unchecked : checked]], 'edit');
  }

  private replay(kind: 'undo' | 'redo'): void {
    const changes = kind === 'undo' ? this.undoHistory.peekUndo() : this.undoHistory.peekRedo();
    if (!changes) return;
    const applied = this.runChanges(changes, kind);
    if (applied.length === 0) return;
    if (kind === 'undo') this.undoHistory.commitUndo();
    else this.undoHistory.commitRedo();
  }

  // ---------------------------------------------------------------- drawing

  /** Redraws the rows written since the last flush, once per batch. */
  private flush(): void {
    if (this.batchDepth > 0 || this.destroyed) return;
    if (this.pendingAll) {
      this.grid.updateRowCount();
      this.grid.invalidateAllRows();
      this.grid.render();
      this.updateHeight();
    } else if (this.pendingRows.size > 0) {
      this.grid.redrawRows([...this.pendingRows]);
    }
    this.pendingAll = false;
    this.pendingRows.clear();
  }

  /**
   * Replaces the rows and redraws only those whose objects changed. Redrawing
   * a row closes an editor open on it, and new rows arrive while the user
   * types (their own last edit coming back from sync, a co-worker's change to
   * the same circuit): the editor is opened again on the same circuit with
   * the text and caret it had, so nothing typed is thrown away.
   */
  private replaceRows(data: GridRow[]): void {
    const previous = this.rows;
    const editing = this.openEdit();
    this.rows = [...data];
    if (previous.length !== data.length) {
      this.pendingAll = true;
      this.invalidCells.clear();
    } else {
      for (const row of changedRowIndexes(previous, this.rows)) this.pendingRows.add(row);
    }
    this.flush();
    if (editing && !this.grid.getCellEditor()) this.reopenEdit(editing, previous);
  }

  private openEdit(): {row: number; cell: number; text: string; start: number | null; end: number | null} | null {
    const editor = this.grid.getCellEditor();
    const active = this.grid.getActiveCell();
    const input = this.rootElement.querySelector<HTMLInputElement>('input.editor-text');
    if (!editor || !active || !input) return null;
    return {row: active.row, cell: active.cell, text: input.value, start: input.selectionStart, end: input.selectionEnd};
  }

  private reopenEdit(editing: NonNullable<ReturnType<GridEngine['openEdit']>>, previous: GridRow[]): void {
    // The circuit is found by its id, since rows may have been added or
    // removed above it; rows without one only where the count is unchanged.
    const id = previous[editing.row]?.id;
    const row =
      id !== undefined && id !== null ? this.rows.findIndex((candidate) => candidate.id === id) : previous.length === this.rows.length ? editing.row : -1;
    // A circuit deleted meanwhile takes its cell with it.
    if (row < 0 || this.settings.readOnly) return;
    const active = this.grid.getActiveCell();
    if (active?.row !== row || active.cell !== editing.cell) this.grid.setActiveCell(row, editing.cell);
    this.grid.editActiveCell();
    const input = this.rootElement.querySelector<HTMLInputElement>('input.editor-text');
    if (!this.grid.getCellEditor() || !input) return;
    input.value = editing.text;
    if (editing.start !== null && editing.end !== null) input.setSelectionRange(editing.start, editing.end);
  }

  /** Bounded height: grows with the rows up to the window less the offset, then scrolls inside. */
  private updateHeight(): void {
    const headers = HEADER_HEIGHT * this.headerLevels() + 2;
    const scrollbar = 18;
    const wanted = headers + this.rows.length * this.rowHeight() + scrollbar;
    const offset = this.settings.viewportOffset ?? 160;
    const floor = headers + MIN_VISIBLE_ROWS * this.rowHeight() + scrollbar;
    const height = Math.max(floor, Math.min(wanted, window.innerHeight - offset));
    if (this.host.style.height !== `${height}px`) {
      this.host.style.height = `${height}px`;
      this.grid.resizeCanvas();
    }
  }

  private drawNestedHeaders(): void {
    const nested = this.settings.nestedHeaders;
    this.groupCells = [];
    if (!nested || nested.length < 2) {
      this.decorateLowerHeaders();
      return;
    }
    const top = nested[0] ?? [];
    const spans = headerSpans(top, this.settings.columns.length).map((span) => ({...span, col: span.col + this.offset}));
    if (this.offset) spans.unshift({label: '', col: 0, colspan: 1});
    const frozen = (this.grid.getOptions().frozenColumn ?? -1) + 1;
    const {left, right} = frozen > 0 ? splitSpansAtFrozen(spans, frozen) : {left: [], right: spans};
    const columns = this.grid.getColumns();
    const draw = (panel: HTMLElement | undefined | null, list: typeof spans) => {
      if (!panel) return;
      panel.replaceChildren();
      const row = document.createElement('div');
      row.className = 'slick-header-columns kv-group-header-row';
      let total = 0;
      for (const span of list) {
        let width = 0;
        for (let i = span.col; i < span.col + span.colspan; i++) width += columns[i]?.width ?? 0;
        total += width;
        const cell = document.createElement('div');
        cell.className = 'slick-state-default slick-header-column kv-group-header';
        cell.style.width = `${width}px`;
        cell.style.boxSizing = 'border-box';
        cell.dataset.col = String(span.col - this.offset);
        cell.dataset.colspan = String(span.colspan);
        const label = document.createElement('span');
        label.className = 'slick-column-name';
        label.textContent = span.label;
        cell.append(label);
        row.append(cell);
        const col = span.col - this.offset;
        if (col >= 0) {
          this.groupCells.push({col, cell});
          this.callHook('afterGetColHeader', col, cell, 0);
        }
      }
      row.style.width = `${total + 1000}px`;
      panel.append(row);
    };
    if (frozen > 0) {
      draw(this.grid.getPreHeaderPanelLeft(), left);
      draw(this.grid.getPreHeaderPanelRight(), right);
    } else draw(this.grid.getPreHeaderPanel(), right);
    this.decorateLowerHeaders();
  }

  private decorateHeaders(): void {
    for (const {col, cell} of this.groupCells) this.callHook('afterGetColHeader', col, cell, 0);
    this.decorateLowerHeaders();
  }

  private decorateLowerHeaders(): void {
    this.grid.getColumns().forEach((column, index) => {
      const col = index - this.offset;
      if (col < 0) return;
      const node = this.grid.getHeaderColumn(column.id) as HTMLElement | null;
      if (node) this.callHook('afterGetColHeader', col, node, this.headerLevels() - 1);
    });
  }

  // ---------------------------------------------------------------- events

  private subscribeEvents(): void {
    this.grid.onClick.subscribe((event, args) => {
      const col = args.cell - this.offset;
      const column = this.settings.columns[col];
      if (column?.type === 'checkbox' && !this.settings.readOnly) {
        event.stopImmediatePropagation();
        this.toggleCheckbox(args.row, col);
      }
    });
    this.grid.onDragReplaceCells.subscribe((_event, args) => this.handleDragFill(args.prevSelectedRange, args.selectedRange));
    this.selectionModel.onSelectedRangesChanged.subscribe(() => {
      const last = this.getSelectedLast();
      if (!last) {
        this.callHook('afterDeselect');
        return;
      }
      this.callHook('afterSelection', ...last);
      this.callHook('afterSelectionEnd', ...last);
    });
    this.grid.onBeforeEditCell.subscribe((_event, args) => {
      const col = (args.cell ?? 0) - this.offset;
      setTimeout(() => {
        if (!this.destroyed && this.grid.getCellEditor()) this.callHook('afterBeginEditing', args.row, col);
      }, 0);
      return !this.settings.readOnly;
    });
    this.grid.onColumnsResized.subscribe(() => this.drawNestedHeaders());
    this.grid.onHeaderCellRendered.subscribe((_event, args) => {
      const index = this.grid.getColumns().indexOf(args.column);
      const col = index - this.offset;
      if (col >= 0 && args.node) this.callHook('afterGetColHeader', col, args.node as HTMLElement, this.headerLevels() - 1);
    });
    this.grid.onRendered.subscribe(() => this.callHook('afterRender'));

    const onMouseDown = (event: MouseEvent) => this.handleMouseDown(event);
    const onContextMenu = (event: MouseEvent) => this.handleContextMenu(event);
    const onOver = (event: MouseEvent) => this.handleHover(event, 'afterOnCellMouseOver');
    const onOut = (event: MouseEvent) => this.handleHover(event, 'afterOnCellMouseOut');
    const onHeaderKey = (event: KeyboardEvent) => this.handleHeaderKeyDown(event);
    this.rootElement.addEventListener('keydown', onHeaderKey);
    this.cleanups.push(() => this.rootElement.removeEventListener('keydown', onHeaderKey));
    const onResize = () => {
      this.updateHeight();
      this.restretch();
    };
    this.rootElement.addEventListener('mousedown', onMouseDown, true);
    this.rootElement.addEventListener('contextmenu', onContextMenu);
    this.rootElement.addEventListener('mouseover', onOver);
    this.rootElement.addEventListener('mouseout', onOut);
    window.addEventListener('resize', onResize);
    this.cleanups.push(() => {
      this.rootElement.removeEventListener('mousedown', onMouseDown, true);
      this.rootElement.removeEventListener('contextmenu', onContextMenu);
      this.rootElement.removeEventListener('mouseover', onOver);
      this.rootElement.removeEventListener('mouseout', onOut);
      window.removeEventListener('resize', onResize);
    });
  }

  private installCopyManager(): void {
    const manager = new SlickCellExternalCopyManager({
      includeHeaderWhenCopying: false,
      dataItemColumnValueExtractor: (item: GridRow, column: SlickColumn) => {
        const col = this.settings.columns.findIndex((candidate) => candidate.data === column.field);
        const config = this.settings.columns[col];
        if (!config || config.copyable === false) return '';
        return clipboardText(item[config.data]);
      },
      // Paste never writes through the plugin: the block becomes one write on
      // our change path, refusable and undoable like any other.
      clipboardCommandHandler: (command: ClipCommand) => this.handlePaste(command),
    });
    this.grid.registerPlugin(manager);
  }

  private installRowMove(): void {
    if (!this.settings.manualRowMove) return;
    const mover = new SlickRowMoveManager({cancelEditOnDrag: true, singleRowMove: false, disableRowSelection: false});
    // The grid never reorders rows itself: the caller's reorder rewrites the
    // schedule (numbers, order, test records) and hands back new rows.
    // The engine asks onBeforeMoveRows at every step of the drag; the answer
    // is always no, and the last place asked for is handed over at the drop.
    let pending: {rows: number[]; target: number} | null = null;
    mover.onBeforeMoveRows.subscribe((_event, args) => {
      pending = {rows: [...args.rows], target: args.insertBefore};
      return false;
    });
    // Subscribed before the plugin, which stops the drag-end event for others.
    this.grid.onDragEnd.subscribe(() => {
      const move = pending;
      pending = null;
      if (!move || this.settings.readOnly) return;
      const first = Math.min(...move.rows);
      const last = Math.max(...move.rows);
      // Dropping a block onto itself is no move.
      if (move.target >= first && move.target <= last + 1) return;
      this.callHook('beforeRowMove', move.rows, move.target);
    });
    this.grid.registerPlugin(mover);
  }

  private handleKeyDown(event: SlickEventData): void {
    const native = event.getNativeEvent<KeyboardEvent>();
    if (!this.listening) {
      event.stopImmediatePropagation();
      return;
    }
    if (this.grid.getCellEditor()) return;
    if (this.settings.navigableHeaders && native.key === 'ArrowUp' && !native.shiftKey && this.grid.getActiveCell()?.row === 0) {
      const col = (this.grid.getActiveCell()?.cell ?? this.offset) - this.offset;
      if (this.focusHeader(col)) {
        event.stopImmediatePropagation();
        native.preventDefault();
        return;
      }
    }
    const key = native.key.toLowerCase();
    const mod = native.ctrlKey || native.metaKey;
    if (mod && key === 'z' && !native.shiftKey) {
      event.stopImmediatePropagation();
      native.preventDefault();
      this.replay('undo');
    } else if (mod && (key === 'y' || (key === 'z' && native.shiftKey))) {
      event.stopImmediatePropagation();
      native.preventDefault();
      this.replay('redo');
    } else if (!mod && (native.key === 'Delete' || native.key === 'Backspace')) {
      event.stopImmediatePropagation();
      native.preventDefault();
      this.clearSelection();
    } else if (!mod && !native.altKey && native.key.length === 1 && this.startEditingByKey(native)) {
      // The editor is open and focused; the key's character lands in it.
    } else if (!mod && native.key === ' ') {
      const active = this.grid.getActiveCell();
      const col = active ? active.cell - this.offset : -1;
      if (active && this.settings.columns[col]?.type === 'checkbox') {
        event.stopImmediatePropagation();
        native.preventDefault();
        for (const range of this.getSelectedRanges()) {
          for (let row = range.from.row; row <= range.to.row; row++) this.toggleCheckbox(row, col);
        }
      }
    }
  }

  /** The lower header cell of a data column, made focusable for keyboard users. */
  private headerNode(col: number): HTMLElement | null {
    const column = this.grid.getColumns()[col + this.offset];
    return column ? ((this.grid.getHeaderColumn(column.id) as HTMLElement | null) ?? null) : null;
  }

  private focusHeader(col: number): boolean {
    const node = this.headerNode(col);
    if (!node) return false;
    node.tabIndex = -1;
    node.dataset.col = String(col);
    node.focus({preventScroll: false});
    return true;
  }

  /**
   * Keyboard-navigable headers: from the first row, ArrowUp reaches the
   * header; Left and Right move along it, Down returns to the first row, and
   * Enter or Space presses the header as a click would.
   */
  private handleHeaderKeyDown(event: KeyboardEvent): void {
    if (!this.settings.navigableHeaders) return;
    const header = (event.target as Element | null)?.closest<HTMLElement>('.slick-header-column');
    if (!header || !this.rootElement.contains(header) || header.classList.contains('kv-group-header')) return;
    const col = Number(header.dataset.col ?? NaN);
    if (!Number.isInteger(col)) return;
    if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
      const next = col + (event.key === 'ArrowLeft' ? -1 : 1);
      if (next >= 0 && next < this.countCols()) this.focusHeader(next);
    } else if (event.key === 'ArrowDown') {
      if (this.rows.length > 0) {
        this.grid.setActiveCell(0, col + this.offset);
        this.selectCell(0, col);
        this.grid.focus();
      }
    } else if (event.key === 'Enter' || event.key === ' ') {
      const init = {bubbles: true, cancelable: true, view: window};
      if (header.dispatchEvent(new MouseEvent('mousedown', init))) header.dispatchEvent(new MouseEvent('click', init));
    } else return;
    event.preventDefault();
    event.stopPropagation();
  }

  private startEditingByKey(_native: KeyboardEvent): boolean {
    if (this.settings.readOnly) return false;
    const active = this.grid.getActiveCell();
    if (!active) return false;
    const col = active.cell - this.offset;
    const column = this.settings.columns[col];
    if (!column || column.type === 'checkbox' || column.editor === false || column.readOnly) return false;
    if (this.settings.cells?.(active.row, col, column.data)?.readOnly) return false;
    this.grid.editActiveCell();
    return Boolean(this.grid.getCellEditor());
  }

  private coordsOf(target: EventTarget | null): {coords: CellCoords; cell: HTMLElement} | null {
    if (!(target instanceof Element)) return null;
    const group = target.closest<HTMLElement>('.kv-group-header');
    if (group && this.rootElement.contains(group)) return {coords: {row: -2, col: Number(group.dataset.col)}, cell: group};
    const header = target.closest<HTMLElement>('.slick-header-column');
    if (header && this.rootElement.contains(header)) {
      const index = this.grid.getColumns().findIndex((column) => this.grid.getHeaderColumn(column.id) === header);
      return index < 0 ? null : {coords: {row: -1, col: index - this.offset}, cell: header};
    }
    const cell = target.closest<HTMLElement>('.slick-cell');
    if (!cell || !this.rootElement.contains(cell)) return null;
    const found = this.grid.getCellFromEvent({target: cell} as unknown as Event);
    return found ? {coords: {row: found.row, col: (found.cell ?? 0) - this.offset}, cell} : null;
  }

  private handleMouseDown(event: MouseEvent): void {
    const hit = this.coordsOf(event.target);
    if (!hit) return;
    const hooks = this.hooksOf('beforeOnCellMouseDown');
    for (const hook of hooks) {
      (hook as NonNullable<GridHooks['beforeOnCellMouseDown']>).call(this, event, hit.coords);
    }
    // A hook that stopped the event keeps the grid's own handling out: this
    // listener runs in the capture phase at the root, above every grid part.
  }

  private handleHover(event: MouseEvent, name: 'afterOnCellMouseOver' | 'afterOnCellMouseOut'): void {
    const hit = this.coordsOf(event.target);
    if (!hit || hit.coords.row < 0) return;
    const related = event.relatedTarget instanceof Node ? event.relatedTarget : null;
    if (related && hit.cell.contains(related)) return;
    this.callHook(name, event, hit.coords, hit.cell);
  }

  private handleContextMenu(event: MouseEvent): void {
    if (event.defaultPrevented || !this.menu.isEnabled()) return;
    const hit = this.coordsOf(event.target);
    if (!hit || hit.coords.row < 0) return;
    event.preventDefault();
    const {row, col} = hit.coords;
    const inside = this.getSelectedRanges().some((range) => row >= range.from.row && row <= range.to.row && col >= range.from.col && col <= range.to.col);
    if (!inside) this.selectCell(row, Math.max(0, col), row, Math.max(0, col), false);
    this.menu.open(event);
  }

  // ---------------------------------------------------------------- hooks

  private hooksOf(name: GridHookName): AnyHook[] {
    const list: AnyHook[] = [];
    const own = this.settings[name];
    if (typeof own === 'function') list.push(own as AnyHook);
    list.push(...(this.addedHooks.get(name) ?? []));
    return list;
  }

  private callHook(name: GridHookName, ...args: unknown[]): void {
    for (const hook of this.hooksOf(name)) (hook as (...a: unknown[]) => unknown).apply(this, args);
  }

  addHook<K extends GridHookName>(name: K, fn: NonNullable<GridHooks[K]>): void {
    let set = this.addedHooks.get(name);
    if (!set) this.addedHooks.set(name, (set = new Set()));
    set.add(fn as AnyHook);
  }

  removeHook<K extends GridHookName>(name: K, fn: NonNullable<GridHooks[K]>): void {
    this.addedHooks.get(name)?.delete(fn as AnyHook);
  }

  // ---------------------------------------------------------------- data API

  getSourceDataAtRow(row: number): GridRow | undefined {
    return this.rows[row];
  }

  getDataAtCell(row: number, col: number): unknown {
    const prop = this.colToProp(col);
    return prop === undefined ? undefined : this.rows[row]?.[prop];
  }

  getDataAtRowProp(row: number, prop: string): unknown {
    return this.rows[row]?.[prop];
  }

  setDataAtCell(rowOrChanges: number | [number, number, unknown][], colOrSource?: number | string, value?: unknown, source?: string): void {
    const list: [number, number, unknown][] = Array.isArray(rowOrChanges) ? rowOrChanges : [[rowOrChanges, colOrSource as number, value]];
    const from = Array.isArray(rowOrChanges) ? (colOrSource as string | undefined) : source;
    const changes: GridChange[] = [];
    for (const [row, col, next] of list) {
      const prop = this.colToProp(col);
      if (prop !== undefined) changes.push([row, prop, this.rows[row]?.[prop], next]);
    }
    this.runChanges(changes, from ?? 'edit');
  }

  setDataAtRowProp(rowOrChanges: number | [number, string, unknown][], propOrSource?: string, value?: unknown, source?: string): void {
    const list: [number, string, unknown][] = Array.isArray(rowOrChanges) ? rowOrChanges : [[rowOrChanges, propOrSource as string, value]];
    const from = Array.isArray(rowOrChanges) ? propOrSource : source;
    this.runChanges(
      list.map(([row, prop, next]) => [row, prop, this.rows[row]?.[prop], next]),
      from ?? 'edit',
    );
  }

  /** All or nothing: beforeChange may refuse a replacement, not edit it. */
  updateData(data: GridRow[], source: GridChangeSource = 'updateData'): void {
    this.replaceThroughHooks(data, source, false);
  }

  loadData(data: GridRow[]): void {
    this.replaceThroughHooks(data, 'loadData', true);
  }

  private replaceThroughHooks(data: GridRow[], source: GridChangeSource, forget: boolean): void {
    if (this.destroyed) return;
    if (this.settings.readOnly && source !== 'loadData') return;
    const changes: (GridChange | null)[] = [];
    const length = Math.max(this.rows.length, data.length);
    for (let row = 0; row < length; row++) {
      const before = this.rows[row];
      const after = data[row];
      if (before === after) continue;
      for (const column of this.settings.columns) {
        const oldValue = before?.[column.data];
        const newValue = after?.[column.data];
        if (!Object.is(oldValue, newValue)) changes.push([row, column.data, oldValue, newValue]);
      }
    }
    if (this.callBeforeChange(changes, source) === false) return;
    this.replaceRows(data);
    if (forget) this.undoHistory.clear();
    this.clampSelection();
    this.callHook(
      'afterChange',
      changes.filter((change): change is GridChange => change !== null),
      source,
    );
  }

  private clampSelection(): void {
    const max = this.rows.length - 1;
    const ranges = this.selectionModel.getSelectedRanges();
    if (ranges.length === 0) return;
    const kept = ranges
      .filter((range) => range.fromRow <= max)
      .map((range) => new SlickRange(range.fromRow, range.fromCell, Math.min(range.toRow, max), range.toCell));
    if (kept.length !== ranges.length || kept.some((range, i) => range.toRow !== ranges[i]?.toRow)) this.selectionModel.setSelectedRanges(kept);
  }

  batch<T>(fn: () => T): T {
    this.batchDepth++;
    try {
      return fn();
    } finally {
      this.batchDepth--;
      this.flush();
    }
  }

  countRows(): number {
    return this.rows.length;
  }

  countCols(): number {
    return this.settings.columns.length;
  }

  propToCol(prop: string): number {
    return this.settings.columns.findIndex((column) => column.data === prop);
  }

  colToProp(col: number): string | undefined {
    return this.settings.columns[col]?.data;
  }

  // ---------------------------------------------------------------- selection

  selectCell(row: number, col: number, endRow = row, endCol = col, scrollToCell = true): boolean {
    if (row < 0 || row >= this.rows.length || col < 0 || col >= this.countCols()) return false;
    if (scrollToCell) this.grid.setActiveCell(row, col + this.offset);
    this.selectionModel.setSelectedRanges([
      new SlickRange(row, col + this.offset, Math.min(endRow, this.rows.length - 1), Math.min(endCol, this.countCols() - 1) + this.offset),
    ]);
    return true;
  }

  selectCells(ranges: SelectionTuple[], scrollToCell = true): boolean {
    const max = this.rows.length - 1;
    const lastCol = this.countCols() - 1;
    const valid = ranges
      .filter(([r1, , r2]) => Math.min(r1, r2) <= max && Math.max(r1, r2) >= 0)
      .map(([r1, c1, r2, c2]) => new SlickRange(Math.max(0, r1), Math.max(0, c1) + this.offset, Math.min(max, r2), Math.min(lastCol, c2) + this.offset));
    if (valid.length === 0) return false;
    const first = valid[0] as SlickRange;
    if (scrollToCell) this.grid.setActiveCell(first.fromRow, first.fromCell);
    this.selectionModel.setSelectedRanges(valid);
    return true;
  }

  deselectCell(): void {
    this.selectionModel.setSelectedRanges([]);
    this.grid.resetActiveCell();
  }

  getSelectedRanges(): CellRange[] {
    const lastCol = this.countCols() - 1;
    return this.selectionModel.getSelectedRanges().map((range) => ({
      from: {row: range.fromRow, col: Math.min(lastCol, Math.max(0, range.fromCell - this.offset))},
      to: {row: range.toRow, col: Math.min(lastCol, Math.max(0, range.toCell - this.offset))},
    }));
  }

  getSelected(): SelectionTuple[] | undefined {
    const ranges = this.getSelectedRanges();
    return ranges.length ? ranges.map((range) => [range.from.row, range.from.col, range.to.row, range.to.col]) : undefined;
  }

  getSelectedLast(): SelectionTuple | undefined {
    return this.getSelected()?.at(-1);
  }

  getSelectedRangeLast(): CellRange | undefined {
    return this.getSelectedRanges().at(-1);
  }

  getCell(row: number, col: number): HTMLElement | null {
    if (col < 0 || col >= this.countCols()) return null;
    return (this.grid.getCellNode(row, col + this.offset) as HTMLElement | null) ?? null;
  }

  // ---------------------------------------------------------------- editor and keyboard

  getActiveEditor(): ActiveEditor | undefined {
    const editor = this.grid.getCellEditor();
    const active = this.grid.getActiveCell();
    if (!editor || !active) return undefined;
    return {
      input: this.rootElement.querySelector<HTMLInputElement>('input.editor-text'),
      row: active.row,
      col: active.cell - this.offset,
      isOpened: () => this.grid.getCellEditor() === editor,
    };
  }

  isEditorOpened(): boolean {
    return Boolean(this.grid.getCellEditor());
  }

  finishEditing(callback?: () => void): void {
    if (this.grid.getCellEditor()) this.grid.getEditorLock().commitCurrentEdit();
    if (callback) queueMicrotask(callback);
  }

  listen(): void {
    this.listening = true;
  }

  unlisten(): void {
    this.listening = false;
  }

  isListening(): boolean {
    return this.listening;
  }

  undo(): void {
    this.replay('undo');
  }

  redo(): void {
    this.replay('redo');
  }

  isUndoAvailable(): boolean {
    return this.undoHistory.canUndo();
  }

  isRedoAvailable(): boolean {
    return this.undoHistory.canRedo();
  }

  // ---------------------------------------------------------------- lifecycle

  render(): void {
    if (this.destroyed) return;
    this.callHook('beforeRender');
    this.pendingAll = true;
    this.flush();
    this.drawNestedHeaders();
  }

  getSettings(): Readonly<ScheduleGridSettings> {
    return this.settings;
  }

  updateSettings(next: Partial<ScheduleGridSettings>): void {
    if (this.destroyed) return;
    const previous = this.settings;
    this.settings = {...previous, ...next};
    const layoutKeys: (keyof ScheduleGridSettings)[] = [
      'columns',
      'nestedHeaders',
      'colWidths',
      'rowHeights',
      'fixedColumnsStart',
      'rowHeaders',
      'manualRowMove',
    ];
    const layoutChanged = layoutKeys.some((key) => key in next && !Object.is(previous[key], next[key]));
    if (layoutChanged) {
      if (!this.grid.getEditorLock().commitCurrentEdit()) this.grid.getEditorLock().cancelCurrentEdit();
      this.grid.setOptions(this.buildOptions(), false, true);
      this.stretchFactor = this.computeStretch();
      this.grid.setColumns(this.buildColumns());
      this.pendingAll = true;
    } else if ('readOnly' in next && previous.readOnly !== next.readOnly) {
      if (next.readOnly) this.grid.getEditorLock().cancelCurrentEdit();
      this.grid.setOptions({editable: !next.readOnly});
      this.pendingAll = true;
    }
    if ('cells' in next && previous.cells !== next.cells) this.pendingAll = true;
    if ('data' in next && next.data && next.data !== previous.data) this.replaceRows(next.data);
    if ('contextMenu' in next && !next.contextMenu) this.menu.close();
    this.flush();
    if ('viewportOffset' in next || layoutChanged) this.updateHeight();
    // The group headers are built again only when what they show changed. Otherwise the header
    // hook runs over the drawn ones, for state of the caller's that it reads (a lock, say):
    // building them at every cell edit cost each commit a new header row to style and paint.
    if (layoutChanged || ('readOnly' in next && Boolean(previous.readOnly) !== Boolean(next.readOnly))) this.drawNestedHeaders();
    else if ('readOnly' in next) this.decorateHeaders();
    this.callHook('afterUpdateSettings', next);
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.menu.close();
    for (const cleanup of this.cleanups) cleanup();
    this.grid.destroy();
    this.host.remove();
    this.rootElement.classList.remove('kv-grid');
    this.callHook('afterDestroy');
    this.addedHooks.clear();
  }

  isDestroyed(): boolean {
    return this.destroyed;
  }

  getPlugin(_name: 'contextMenu'): ContextMenuPlugin {
    const menu = this.menu;
    return {
      isEnabled: () => menu.isEnabled(),
      enable: () => menu.enable(),
      disable: () => menu.disable(),
      open: (event) => menu.open(event),
      close: () => menu.close(),
      executeCommand: (key, ...ranges) => menu.execute(key, ranges.length ? ranges : this.getSelectedRanges()),
    };
  }
}

interface EditCommand {
  row: number;
  cell: number;
  serializedValue: unknown;
  prevSerializedValue: unknown;
}

interface ClipCommand {
  clippedRange: string[][];
  oneCellToMultiple: boolean;
  activeRow: number;
  activeCell: number;
  destH: number;
  destW: number;
}
