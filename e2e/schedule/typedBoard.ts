// The board the schedule tests type, in Chromium and in the desktop shell:
// the cells typed into its first row, what they store, the header fills, and
// the board's circuits as PostgreSQL holds them, read back in the grid's terms.
import type {Sql} from '../../server/src/db/pool.ts';
import {BUTTON_FLAG_GRID_KEYS, CIRCUIT_FIELDS, CIRCUIT_TEST_COLUMN_BY_GRID_KEY, CIRCUIT_TEST_FIELDS} from '../../web/data/boardRecords.ts';

/** The board's circuits in order, each as one grid row: circuit fields and test fields, null ones left out. */
export async function storedRows(sql: Sql, boardId: string): Promise<Record<string, unknown>[]> {
  const circuits = await sql<Record<string, unknown>[]>`SELECT * FROM "report_circuits" WHERE "boardId" = ${boardId} ORDER BY "order"`;
  const tests = await sql<
    Record<string, unknown>[]
  >`SELECT t.* FROM "report_circuit_tests" t JOIN "report_circuits" c ON c."id" = t."circuitId" WHERE c."boardId" = ${boardId}`;
  const byCircuit = new Map(tests.map((t) => [t.circuitId, t]));
  return circuits.map((circuit) => {
    const row: Record<string, unknown> = {id: circuit.id};
    for (const key of CIRCUIT_FIELDS) if (circuit[key] !== null) row[key] = circuit[key];
    const test = byCircuit.get(circuit.id);
    for (const key of CIRCUIT_TEST_FIELDS) {
      const stored = test?.[CIRCUIT_TEST_COLUMN_BY_GRID_KEY[key]];
      if (stored === null || stored === undefined) continue;
      row[key] = BUTTON_FLAG_GRID_KEYS.has(key) ? stored === 'true' : stored;
    }
    return row;
  });
}

/** A grid row without the keys the grid derives for display only. */
export function comparable(row: Record<string, unknown>): Record<string, unknown> {
  const {testComplete: _complete, feedsBoardDesignation: _designation, testSheetIRDefaults: _defaults, feedsBoardId: _feeds, ...rest} = row;
  for (const [key, value] of Object.entries(rest)) if (value === null || value === undefined) delete rest[key];
  return rest;
}

/** The board's circuit descriptions, one per way; a row without one is a spare that fills pass over. */
export const DESCRIPTIONS: readonly string[] = Array.from({length: 30}, (_, i) =>
  i === 0 ? 'Kitchen sockets' : i === 1 ? 'Old rewirable' : `Circuit ${i + 1}`,
);

/**
 * One row typed through every column type, in column order: null cells are
 * left to the grid (they follow the typed device), " " is a press on a tick cell.
 */
export const TYPED_CELLS: readonly (readonly [string, string | null])[] = [
  ['wiringType', 'a'],
  ['referenceMethod', '100'],
  ['pointsServed', '8'],
  ['conductorLiveCsa', '2.5'],
  ['conductorCpcCsa', null],
  ['maxDisconnectionTimeSecs', null],
  ['opd_bsEn', 'mcb'],
  ['opd_type', 'b'],
  ['opd_ratingA', '32'],
  ['opd_capacityKa', null],
  ['opd_maxZsOhms', null],
  ['rcd_bsEn', '61008'],
  ['rcd_type', 'a'],
  ['rcd_ratingA', '40'],
  ['rcd_operatingCurrentMa', '30'],
  ['cont_r1', '0.52'],
  ['cont_rn', '0.51'],
  ['cont_r2_cpc', '0.85'],
  ['cont_R1R2', '0.34'],
  ['cont_R2_end_to_end', '0.21'],
  ['ins_L_L_MOhms', '>200'],
  ['ins_L_E_MOhms', '>200'],
  ['ins_testVoltageVDC', '500'],
  ['polarityOk', ' '],
  ['maxZsMeasuredOhms', '0.69'],
  ['rcdTest_operatingTimeMs', '18'],
  ['rcdTest_testButtonOk', ' '],
  ['afddTest_testButtonOk', ' '],
  ['comments', 'All good'],
];

/**
 * The typed row as stored: codes upper-cased, "mcb" to 60898 with 6 kA,
 * twin-and-earth cpc, disconnection time and Max Zs from the device, ticks set.
 */
export const TYPED_ROW = {
  wiringType: 'A',
  referenceMethod: '100',
  pointsServed: '8',
  conductorLiveCsa: '2.5',
  conductorCpcCsa: '1.5',
  maxDisconnectionTimeSecs: '0.4',
  opd_bsEn: '60898',
  opd_type: 'B',
  opd_ratingA: '32',
  opd_capacityKa: '6',
  opd_maxZsOhms: '1.37',
  rcd_bsEn: '61008',
  rcd_type: 'A',
  rcd_ratingA: '40',
  rcd_operatingCurrentMa: '30',
  ins_L_L_MOhms: '>200',
  polarityOk: true,
  rcdTest_testButtonOk: true,
  afddTest_testButtonOk: true,
  maxZsMeasuredOhms: '0.69',
} as const;

/** Whole columns filled from their headers (blanks only): key, header title, value. */
export const HEADER_FILLS = [
  ['opd_bsEn', 'Fill OPD BS/EN', '60898'],
  ['opd_type', 'Fill OPD Type', 'B'],
  ['opd_ratingA', 'Fill OPD Rating (A)', '6'],
] as const;

/** What a filled row with no device of its own stores: the device, its 6 kA, 0.4 s and the B6 Max Zs. */
export const FILLED_ROW = {
  opd_bsEn: '60898',
  opd_type: 'B',
  opd_ratingA: '6',
  opd_capacityKa: '6',
  maxDisconnectionTimeSecs: '0.4',
  opd_maxZsOhms: '7.28',
} as const;
