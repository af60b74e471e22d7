import type {
  CircuitTestRecord as CircuitTestRow,
  DistributionBoard,
  ReportCircuit as CircuitRow,
} from './schema.ts';

// The board, circuit and test records as they travel inside a report record.
// Stored rows hold null for a missing value; records built in memory (a new
// circuit's test stub is just {id, circuitId}) may leave fields out, so every
// field but the identity is optional here.

type Loose<T, Required extends keyof T> = Pick<T, Required> & {[K in Exclude<keyof T, Required>]?: T[K] | null};

export type ReportCircuit = Loose<CircuitRow, 'id' | 'boardId'>;
export type CircuitTestRecord = Loose<CircuitTestRow, 'id' | 'circuitId'>;
export type ReportBoard = Loose<DistributionBoard, 'id'> & {
  circuits: ReportCircuit[];
  circuit_tests: CircuitTestRecord[];
};

/** The flat row the circuit grid shows and edits; a missing value is absent, never null. */
export interface CircuitGridRow {
  id: string;
  circuitNumber?: string;
  description: string;
  wiringType?: string;
  referenceMethod?: string;
  pointsServed?: string;
  conductorLiveCsa?: string;
  conductorCpcCsa?: string;
  maxDisconnectionTimeSecs?: string;
  opd_bsEn?: string;
  opd_type?: string;
  opd_ratingA?: string;
  opd_capacityKa?: string;
  opd_maxZsOhms?: string;
  rcd_bsEn?: string;
  rcd_type?: string;
  rcd_ratingA?: string;
  rcd_operatingCurrentMa?: string;
  feedsBoardId?: string;
  feedsBoardDesignation?: string;
  cont_r1?: string;
  cont_rn?: string;
  cont_r2_cpc?: string;
  cont_R1R2?: string;
  cont_R2_end_to_end?: string;
  ins_L_L_MOhms?: string;
  ins_L_E_MOhms?: string;
  ins_testVoltageVDC?: string;
  polarityOk?: boolean;
  maxZsMeasuredOhms?: string;
  rcdTest_operatingTimeMs?: string;
  rcdTest_testButtonOk?: boolean;
  afddTest_testButtonOk?: boolean;
  comments?: string;
  testSheetIRDefaults?: boolean;
  testComplete?: boolean;
}

/** The 17 circuit columns of the grid, in column order. */
export const CIRCUIT_FIELDS = [
  'circuitNumber', 'description', 'wiringType', 'referenceMethod', 'pointsServed', 'conductorLiveCsa', 'conductorCpcCsa',
  'maxDisconnectionTimeSecs', 'opd_bsEn', 'opd_type', 'opd_ratingA', 'opd_capacityKa', 'opd_maxZsOhms',
  'rcd_bsEn', 'rcd_type', 'rcd_ratingA', 'rcd_operatingCurrentMa',
] as const satisfies readonly (keyof CircuitGridRow & keyof ReportCircuit)[];

/** The 14 result columns of the grid, in column order. */
export const CIRCUIT_TEST_FIELDS = [
  'cont_r1', 'cont_rn', 'cont_r2_cpc', 'cont_R1R2', 'cont_R2_end_to_end', 'ins_L_L_MOhms', 'ins_L_E_MOhms', 'ins_testVoltageVDC',
  'polarityOk', 'maxZsMeasuredOhms', 'rcdTest_operatingTimeMs', 'rcdTest_testButtonOk', 'afddTest_testButtonOk', 'comments',
] as const satisfies readonly (keyof CircuitGridRow)[];

export type CircuitTestField = (typeof CIRCUIT_TEST_FIELDS)[number];

/**
 * Grid result key → test record column. The RCD and AFDD results carry the
 * prefixes rcdTest_/afddTest_ in the grid so they cannot be taken for the
 * circuit's own device columns rcd_*; this table is the one place that maps them.
 */
export const CIRCUIT_TEST_COLUMN_BY_GRID_KEY: Readonly<Record<CircuitTestField, keyof CircuitTestRecord>> = {
  cont_r1: 'cont_r1',
  cont_rn: 'cont_rn',
  cont_r2_cpc: 'cont_r2_cpc',
  cont_R1R2: 'cont_R1R2',
  cont_R2_end_to_end: 'cont_R2_end_to_end',
  ins_L_L_MOhms: 'ins_L_L_MOhms',
  ins_L_E_MOhms: 'ins_L_E_MOhms',
  ins_testVoltageVDC: 'ins_testVoltageVDC',
  polarityOk: 'polarityOk',
  maxZsMeasuredOhms: 'maxZsMeasuredOhms',
  rcdTest_operatingTimeMs: 'rcd_operatingTimeMs',
  rcdTest_testButtonOk: 'rcd_testButtonOk',
  afddTest_testButtonOk: 'afdd_testButtonOk',
  comments: 'comments',
};

/** Grid keys whose stored column holds the text "true" or "false". */
export const BUTTON_FLAG_GRID_KEYS: ReadonlySet<string> = new Set(['rcdTest_testButtonOk', 'afddTest_testButtonOk']);

/** A board with no circuits, numbered n (its designation "DB-0n" and its order), owned through the given column. */
export function newBoardRecord(owner: {reportId?: string; eicReportId?: string}, n: number, id: string): ReportBoard {
  return {
    id, ...owner, designation: `DB-${String(n).padStart(2, '0')}`, order: n, phaseConfiguration: '1',
    location: null, zdbOhms: null, ipfAtDbkA: null, supplyPolarityConfirmed: null, phaseSequenceConfirmed: null, spdDetails: null,
    statusIndicatorChecked: null, circuits: [], circuit_tests: [],
  };
}
