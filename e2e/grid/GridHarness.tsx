// A test page that uses ScheduleGrid the way a schedule step does: rows in
// React state, every afterChange written back as new row objects, memoised
// settings. window.__grid and window.__changes let the browser tests look in.
import {useCallback, useMemo, useRef, useState} from 'react';
import {ReadOnlyProvider} from '../../web/ui/read-only.tsx';
import {ScheduleGrid} from '../../web/schedules/grid/ScheduleGrid.tsx';
import {ScheduleBanner} from '../../web/schedules/tools/ScheduleBanners.tsx';
import {useGridTheme} from '../../web/schedules/grid/gridTheme.ts';
import type {
  CellRenderer,
  ContextMenuSettings,
  GridChange,
  GridColumn,
  GridRow,
  NestedHeaderCell,
  ScheduleGridInstance,
} from '../../web/schedules/grid/types.ts';

export const HOSTILE_DESIGNATION = '<img src=x onerror=window.__x=1>';

const COLUMNS: GridColumn[] = [
  {data: 'circuitNumber'},
  {data: 'description'},
  {data: 'wiringType'},
  {data: 'opd_bsEn'},
  {data: 'opd_type'},
  {data: 'opd_ratingA'},
  {data: 'polarityOk', type: 'checkbox'},
  {data: 'maxZsMeasuredOhms'},
  {data: 'comments'},
];

const NESTED: NestedHeaderCell[][] = [
  [{label: '', colspan: 2}, 'Wiring', {label: 'Overcurrent protective device', colspan: 3}, 'Polarity', 'Max Zs (Ω)', 'Comments'],
  ['No', 'Circuit description', 'Wiring', 'BSEN', 'Type', 'Rating (A)', '(✓)', '(measured)', ''],
];

const WIDTHS = [50, 260, 100, 100, 100, 100, 80, 110, 260];

function makeRows(count: number, demo: boolean): GridRow[] {
  return Array.from({length: count}, (_, i) => ({
    id: `c${i + 1}`,
    circuitNumber: String(i + 1),
    description: i === 1 ? 'Kitchen sockets' : i === 2 ? 'Garage feed' : demo ? DEMO[i % DEMO.length] : '',
    feedsBoardDesignation: i === 2 ? (demo ? 'DB2' : HOSTILE_DESIGNATION) : undefined,
    ...(demo
      ? {
          wiringType: 'A',
          opd_bsEn: '60898',
          opd_type: 'B',
          opd_ratingA: i === 1 ? '32' : '6',
          polarityOk: i % 3 !== 0,
          maxZsMeasuredOhms: i === 1 ? '1.6' : '0.42',
        }
      : {}),
  }));
}

// A schedule as an electrician would see it, for the screenshots.
const DEMO = ['Lights ground floor', 'Lights first floor', 'Cooker', 'Shower', 'Immersion heater', 'Smoke alarms', 'Boiler spur', 'Outside lights'];

/** Fault marks of the demo schedule: the Zs of row 1 is over its limit. */
const DEMO_FAULTS: Record<string, string> = {'1:maxZsMeasuredOhms': 'zs-warning-cell', '4:comments': 'ir-warning-cell'};

declare global {
  interface Window {
    __grid?: ScheduleGridInstance | null;
    __changes?: {source: string; changes: GridChange[]}[];
    __menuRuns?: {key: string; rows: number[]}[];
    __moves?: {rows: number[]; target: number}[];
    __x?: unknown;
    __rerender?: () => void;
    __headerPresses?: {row: number; col: number}[];
    __setBoardComplete?: (complete: boolean) => void;
  }
}

const badgeRenderer: CellRenderer = (cell, _row, _col, _prop, value, rowData) => {
  cell.textContent = typeof value === 'string' ? value : '';
  const fed = rowData?.feedsBoardDesignation;
  if (typeof fed === 'string') {
    const badge = document.createElement('span');
    badge.className = 'board-link-badge';
    badge.textContent = `↳ ${fed}`;
    cell.append(badge);
  }
};

export function GridHarness({rows: rowCount, readOnly, demo, banner = false}: {rows: number; readOnly: boolean; demo: boolean; banner?: boolean}) {
  const [boardComplete, setBoardComplete] = useState(false);
  window.__setBoardComplete = setBoardComplete;
  const [rows, setRows] = useState(() => makeRows(rowCount, demo));
  const gridRef = useRef<ScheduleGridInstance | null>(null);
  const variant = useGridTheme();
  const [, setTick] = useState(0);
  window.__rerender = () => setTick((tick) => tick + 1);
  window.__changes ??= [];
  window.__menuRuns ??= [];
  window.__moves ??= [];
  window.__headerPresses ??= [];

  const afterChange = useCallback((changes: GridChange[], source: string) => {
    window.__changes?.push({source, changes: changes.map((change) => [...change] as GridChange)});
    if (source === 'loadData' || source === 'updateData') return;
    setRows((current) => {
      const next = [...current];
      for (const [row, prop, , value] of changes) next[row] = {...next[row], [prop]: value};
      return next;
    });
  }, []);

  const beforeChange = useCallback((changes: (GridChange | null)[]) => {
    // The schedule's own rule for checkbox columns: text "true"/"false" only.
    changes.forEach((change, index) => {
      if (!change || change[1] !== 'polarityOk') return;
      const value = change[3];
      if (typeof value === 'boolean' || value === null) return;
      const text = String(value).toLowerCase();
      if (text === 'true' || text === 'false') change[3] = text === 'true';
      else if (text === '') change[3] = null;
      else changes[index] = null;
    });
  }, []);

  const cells = useCallback(
    (row: number, _col: number, prop: string) =>
      prop === 'description' ? {renderer: badgeRenderer, className: row === 2 ? 'circuit-feeds-board' : undefined} : {className: DEMO_FAULTS[`${row}:${prop}`]},
    [],
  );

  // Action headers as the schedule step marks them: a fill column and a calculating column.
  const afterGetColHeader = useCallback((col: number, cell: HTMLElement, level: number) => {
    if (level !== 1) return;
    cell.classList.remove('kv-hot-action-header', 'kv-hot-action-header-fill', 'kv-hot-action-header-calculate');
    const prop = COLUMNS[col]?.data;
    if (prop === 'opd_type') cell.classList.add('kv-hot-action-header', 'kv-hot-action-header-fill');
    if (prop === 'maxZsMeasuredOhms') cell.classList.add('kv-hot-action-header', 'kv-hot-action-header-calculate');
  }, []);

  const contextMenu = useMemo<ContextMenuSettings>(
    () => ({
      items: {
        row_above: {
          name: 'Insert Row Above',
          callback: (key, ranges) => window.__menuRuns?.push({key, rows: ranges.map((range) => range.from.row)}),
        },
        sep1: {separator: true},
        feed_board: {
          name: (ranges) => {
            const row = ranges[0] ? gridRef.current?.getSourceDataAtRow(ranges[0].from.row) : undefined;
            const fed = row?.feedsBoardDesignation;
            return typeof fed === 'string' ? `Manage Link → ${fed}` : 'Feed Distribution Board...';
          },
          callback: (key, ranges) => window.__menuRuns?.push({key, rows: ranges.map((range) => range.from.row)}),
        },
      },
    }),
    [],
  );

  const beforeOnCellMouseDown = useCallback((_event: MouseEvent, coords: {row: number; col: number}) => {
    if (coords.row < 0) window.__headerPresses?.push(coords);
  }, []);

  const afterInit = useCallback(function (this: ScheduleGridInstance) {
    window.__grid = this;
  }, []);

  const beforeRowMove = useCallback((moved: number[], target: number) => {
    window.__moves?.push({rows: moved, target});
  }, []);

  const grid = (
    <div className="circuit-schedule-grid" data-grid-theme={variant} data-testid="grid-wrapper">
      <ScheduleGrid
        gridRef={gridRef}
        data={rows}
        columns={COLUMNS}
        nestedHeaders={NESTED}
        colWidths={WIDTHS}
        rowHeights={38}
        fixedColumnsStart={2}
        manualRowMove
        stretchColumns
        contextMenu={contextMenu}
        cells={cells}
        beforeChange={beforeChange}
        afterChange={afterChange}
        beforeRowMove={beforeRowMove}
        afterGetColHeader={afterGetColHeader}
        beforeOnCellMouseDown={beforeOnCellMouseDown}
        navigableHeaders
        viewportOffset={120}
        afterInit={afterInit}
      />
    </div>
  );
  return (
    <main style={{padding: 16}}>
      <h1 style={{fontSize: 18, marginBottom: 12}}>Circuit schedule</h1>
      {/* The banner as the schedule step mounts it above the grid, where the touch toolbar is off. */}
      {banner ? (
        <div style={{marginBottom: 12}}>
          <ScheduleBanner complete={boardComplete} testableCount={rowCount} />
        </div>
      ) : null}
      <ReadOnlyProvider readOnly={readOnly}>{grid}</ReadOnlyProvider>
    </main>
  );
}
