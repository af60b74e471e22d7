import type {CircuitGridRow} from '../data/boardRecords.ts';

// The 32 columns of the circuit grid, their two header rows and their widths
// per device class. Constants shared by every grid instance.

export interface CircuitGridColumn {
  key: keyof CircuitGridRow & string;
  type: 'text' | 'checkbox';
  header: string;
}

const text = (key: CircuitGridColumn['key'], header: string): CircuitGridColumn => ({key, type: 'text', header});
const checkbox = (key: CircuitGridColumn['key'], header: string): CircuitGridColumn => ({key, type: 'checkbox', header});

export const CIRCUIT_GRID_COLUMNS: readonly CircuitGridColumn[] = [
  text('circuitNumber', 'No'),
  text('description', 'Circuit description'),
  text('wiringType', 'Wiring'),
  text('referenceMethod', 'Ref Met'),
  text('pointsServed', 'Point No'),
  text('conductorLiveCsa', 'L (mm²)'),
  text('conductorCpcCsa', 'Cpc (mm²)'),
  text('maxDisconnectionTimeSecs', 'Time (s)'),
  text('opd_bsEn', 'BSEN'),
  text('opd_type', 'Type'),
  text('opd_ratingA', 'Rating (A)'),
  text('opd_capacityKa', 'SC (kA)'),
  text('opd_maxZsOhms', 'Max Zs (Ω)'),
  text('rcd_bsEn', 'BSEN'),
  text('rcd_type', 'Type'),
  text('rcd_ratingA', 'Rating (A)'),
  text('rcd_operatingCurrentMa', 'IΔn (mA)'),
  text('cont_r1', 'r₁'),
  text('cont_rn', 'rn'),
  text('cont_r2_cpc', 'r₂'),
  text('cont_R1R2', 'R₁+R₂'),
  text('cont_R2_end_to_end', 'R₂'),
  text('ins_L_L_MOhms', 'L-L (MΩ)'),
  text('ins_L_E_MOhms', 'L-E (MΩ)'),
  text('ins_testVoltageVDC', 'Test V (V)'),
  checkbox('polarityOk', '(✓)'),
  text('maxZsMeasuredOhms', '(measured)'),
  text('rcdTest_operatingTimeMs', 'Trip time'),
  checkbox('rcdTest_testButtonOk', 'Test Button'),
  checkbox('afddTest_testButtonOk', 'Test Button'),
  text('comments', ''),
  checkbox('testComplete', '✓'),
];

export interface NestedHeaderCell {
  label: string;
  colspan: number;
}

export const CIRCUIT_GRID_NESTED_HEADERS: readonly [readonly NestedHeaderCell[], readonly NestedHeaderCell[]] = [
  [
    {label: '', colspan: 2},
    {label: 'Circuit Conductor (number & csa)', colspan: 5},
    {label: 'Max. Disc', colspan: 1},
    {label: 'Overcurrent protective device', colspan: 5},
    {label: 'RCD', colspan: 4},
    {label: 'Continuity (Ω)', colspan: 5},
    {label: 'Insulation Resistance', colspan: 3},
    {label: 'Polarity', colspan: 1},
    {label: 'Max Zs (Ω)', colspan: 1},
    {label: 'RCD', colspan: 2},
    {label: 'AFDD**', colspan: 1},
    {label: 'Comments', colspan: 1},
    {label: '', colspan: 1},
  ],
  CIRCUIT_GRID_COLUMNS.map((c) => ({label: c.header, colspan: 1})),
];

const COLUMN_INDEX = new Map(CIRCUIT_GRID_COLUMNS.map((c, i) => [c.key as string, i]));

export function circuitColumnIndex(key: string): number {
  return COLUMN_INDEX.get(key) ?? -1;
}

export type CircuitGridLayout = 'mobile' | 'tablet' | 'desktop';

export function circuitGridLayoutForWidth(windowWidth: number): CircuitGridLayout {
  if (windowWidth < 768) return 'mobile';
  return windowWidth < 1024 ? 'tablet' : 'desktop';
}

interface LayoutMetrics {
  numberWidth: number;
  textWidth: number;
  completeWidth: number;
  measuredZsWidth: number;
  otherWidth: number;
  rowHeight: number;
  frozenColumns: number;
}

export const CIRCUIT_GRID_LAYOUTS: Readonly<Record<CircuitGridLayout, Readonly<LayoutMetrics>>> = {
  mobile: {numberWidth: 35, textWidth: 200, completeWidth: 30, measuredZsWidth: 90, otherWidth: 70, rowHeight: 28, frozenColumns: 1},
  tablet: {numberWidth: 40, textWidth: 280, completeWidth: 35, measuredZsWidth: 110, otherWidth: 85, rowHeight: 32, frozenColumns: 1},
  desktop: {numberWidth: 50, textWidth: 350, completeWidth: 40, measuredZsWidth: 110, otherWidth: 100, rowHeight: 38, frozenColumns: 2},
};

/** Phase references such as 12/L3 need this much room in the No column. */
const THREE_PHASE_NUMBER_WIDTH = 46;

export function circuitGridColumnWidths(layout: CircuitGridLayout, phaseConfiguration: unknown = '1'): number[] {
  const m = CIRCUIT_GRID_LAYOUTS[layout];
  return CIRCUIT_GRID_COLUMNS.map(({key}) => {
    switch (key) {
      case 'circuitNumber':
        return phaseConfiguration === '3' ? Math.max(m.numberWidth, THREE_PHASE_NUMBER_WIDTH) : m.numberWidth;
      case 'description':
      case 'comments':
        return m.textWidth;
      case 'testComplete':
        return m.completeWidth;
      case 'maxZsMeasuredOhms':
        return m.measuredZsWidth;
      default:
        return m.otherWidth;
    }
  });
}
