import type {CircuitTemplate} from '../../domain/snippetCatalogue.ts';
import type {PlainObject} from '../../base/merge.ts';
import type {CircuitGridRow, CircuitTestRecord, ReportBoard, ReportCircuit} from '../../data/boardRecords.ts';
import {deriveRcboRcdFields} from '../deviceStandards.ts';
import type {EarthingFamily} from '../earthingSystem.ts';
import {calculateCircuitMaxZs, DEFAULT_BREAKING_CAPACITY_KA, defaultDisconnectionTime, leadingNumber, normalizedOpdType} from '../maxZs.ts';

// A circuit template is the design of a circuit (what it is and what protects
// it), saved once and laid onto empty rows later. It never carries results:
// a polarity tick or an insulation reading copied into an untested circuit
// would certify a test nobody made.

export const TEMPLATE_CIRCUIT_FIELDS = [
  'description',
  'wiringType',
  'referenceMethod',
  'pointsServed',
  'conductorLiveCsa',
  'conductorCpcCsa',
  'maxDisconnectionTimeSecs',
  'opd_bsEn',
  'opd_type',
  'opd_ratingA',
  'opd_capacityKa',
  'opd_maxZsOhms',
  'rcd_bsEn',
  'rcd_type',
  'rcd_ratingA',
  'rcd_operatingCurrentMa',
  'feedsBoardId',
] as const;

export const TEMPLATE_TEST_FIELDS = [
  'polarityOk',
  'maxZsMeasuredOhms',
  'comments',
  'cont_r1',
  'cont_rn',
  'cont_r2_cpc',
  'cont_R1R2',
  'cont_R2_end_to_end',
  'ins_L_L_MOhms',
  'ins_L_E_MOhms',
  'ins_testVoltageVDC',
  'rcd_operatingTimeMs',
  'rcd_testButtonOk',
  'afdd_testButtonOk',
] as const;

const TEMPLATE_TEXT_FIELDS = [
  'description',
  'wiringType',
  'referenceMethod',
  'pointsServed',
  'conductorLiveCsa',
  'conductorCpcCsa',
  'maxDisconnectionTimeSecs',
] as const;
const OPD_FIELDS = [
  ['opd_bsEn', 'bsEn'],
  ['opd_type', 'type'],
  ['opd_ratingA', 'ratingA'],
  ['opd_capacityKa', 'capacityKa'],
  ['opd_maxZsOhms', 'maxZsOhms'],
] as const;
const RCD_FIELDS = [
  ['rcd_bsEn', 'bsEn'],
  ['rcd_type', 'type'],
  ['rcd_ratingA', 'ratingA'],
  ['rcd_operatingCurrentMa', 'operatingCurrentMa'],
] as const;

export function hasFilledValue(value: unknown): boolean {
  return value !== null && value !== undefined && !(typeof value === 'string' && value.trim() === '');
}

const isEmpty = (value: unknown) => value === null || value === undefined || value === '';

export function rowHasCircuitData(circuit: ReportCircuit, test: CircuitTestRecord | undefined): boolean {
  const c = circuit as unknown as PlainObject;
  const t = (test ?? {}) as unknown as PlainObject;
  return TEMPLATE_CIRCUIT_FIELDS.some((f) => hasFilledValue(c[f])) || TEMPLATE_TEST_FIELDS.some((f) => hasFilledValue(t[f]));
}

export function findNextEmptyRow(circuits: readonly ReportCircuit[], tests: readonly CircuitTestRecord[], start = 0): number | null {
  for (let i = Math.max(0, start); i < circuits.length; i++) {
    const circuit = circuits[i]!;
    if (
      !rowHasCircuitData(
        circuit,
        tests.find((t) => t.circuitId === circuit.id),
      )
    )
      return i;
  }
  return null;
}

export function clearRowForTemplate(circuit: ReportCircuit, test: CircuitTestRecord | undefined): {circuit: ReportCircuit; test: CircuitTestRecord} {
  const cleared: PlainObject = {...circuit, description: '', testComplete: false};
  for (const field of TEMPLATE_CIRCUIT_FIELDS) if (field !== 'description') cleared[field] = null;
  const freshTest: PlainObject = {id: test?.id ?? circuit.id, circuitId: circuit.id};
  for (const field of TEMPLATE_TEST_FIELDS) freshTest[field] = null;
  return {circuit: cleared as unknown as ReportCircuit, test: freshTest as unknown as CircuitTestRecord};
}

/** The row's design data, and the insulation test voltage as a suggested setting; no results. */
export function circuitTemplateFromRow(row: Partial<CircuitGridRow>): CircuitTemplate {
  const template: PlainObject = {description: row.description ?? ''};
  for (const field of TEMPLATE_TEXT_FIELDS) if (field !== 'description') template[field] = row[field] ?? null;
  template.opdDetails = Object.fromEntries(OPD_FIELDS.map(([from, to]) => [to, row[from] ?? null]));
  template.rcdDetails = Object.fromEntries(RCD_FIELDS.map(([from, to]) => [to, row[from] ?? null]));
  template.insulationResistanceResults = {testVoltageVDC: row.ins_testVoltageVDC ?? null};
  return template as CircuitTemplate;
}

const record = (value: unknown): PlainObject => (value && typeof value === 'object' && !Array.isArray(value) ? (value as PlainObject) : {});

/**
 * Lays a template onto one row of the board: only empty fields take the
 * template's value (with `replace`, the row is cleared first). Readings that
 * older templates carry (polarity, L-L, L-E, the test button) are ignored.
 */
export function applyCircuitTemplateToBoard(
  board: ReportBoard,
  rowIndex: number,
  template: CircuitTemplate,
  options: {replace?: boolean; earthingSystem: EarthingFamily},
): ReportBoard | null {
  const original = board.circuits[rowIndex];
  if (!original) return null;
  const tests = board.circuit_tests ?? [];
  let test = tests.find((t) => t.circuitId === original.id);
  let circuit: PlainObject = {...original};
  let testAdded = false;
  if (options.replace) {
    const cleared = clearRowForTemplate(original, test);
    circuit = {...cleared.circuit};
    testAdded = !test;
    test = cleared.test;
  }
  const fill = (field: string, value: unknown) => {
    if (isEmpty(circuit[field]) && hasFilledValue(value)) circuit[field] = value;
  };
  for (const field of TEMPLATE_TEXT_FIELDS) fill(field, template[field]);
  const opd = record(template.opdDetails);
  const rcd = record(template.rcdDetails);
  for (const [to, from] of OPD_FIELDS) fill(to, opd[from]);
  for (const [to, from] of RCD_FIELDS) fill(to, rcd[from]);

  const nextTest: PlainObject | undefined = test ? {...test} : undefined;
  const voltage = record(template.insulationResistanceResults).testVoltageVDC;
  if (nextTest && isEmpty(nextTest.ins_testVoltageVDC) && hasFilledValue(voltage)) nextTest.ins_testVoltageVDC = String(voltage);

  // Device defaults, each only into an empty field.
  const type = normalizedOpdType(circuit.opd_type);
  const standard = typeof circuit.opd_bsEn === 'string' ? circuit.opd_bsEn.trim() : '';
  if (['1', '2', '3'].includes(type) && (standard === '' || standard === '3871')) {
    if (standard === '') circuit.opd_bsEn = '3871';
    if (isEmpty(circuit.opd_capacityKa)) circuit.opd_capacityKa = '4.5';
  }
  const capacity = DEFAULT_BREAKING_CAPACITY_KA[String(circuit.opd_bsEn ?? '').trim()];
  if (isEmpty(circuit.opd_capacityKa) && capacity) circuit.opd_capacityKa = capacity;
  const rcbo = deriveRcboRcdFields(circuit, ['opd_bsEn', 'opd_ratingA']);
  for (const [field, value] of Object.entries(rcbo)) if (isEmpty(circuit[field])) circuit[field] = value;
  const rating = leadingNumber(circuit.opd_ratingA);
  if (isEmpty(circuit.maxDisconnectionTimeSecs) && Number.isFinite(rating) && rating > 0) {
    circuit.maxDisconnectionTimeSecs = defaultDisconnectionTime(rating, options.earthingSystem);
  }
  // Without a limit of its own the template's device sets the limit: a stored
  // one belonged to whatever device the row held before.
  if (!hasFilledValue(opd.maxZsOhms)) {
    const maxZs = calculateCircuitMaxZs(circuit, options.earthingSystem);
    if (maxZs !== null) circuit.opd_maxZsOhms = maxZs;
  }

  const circuits = board.circuits.map((c, i) => (i === rowIndex ? (circuit as unknown as ReportCircuit) : c));
  let nextTests = tests;
  if (nextTest) {
    nextTests = testAdded
      ? [...tests, nextTest as unknown as CircuitTestRecord]
      : tests.map((t) => (t.circuitId === original.id ? (nextTest as unknown as CircuitTestRecord) : t));
  }
  return {...board, circuits, circuit_tests: nextTests};
}

/** The chips a template shows: standard, "<type><rating>A", "<live>/<cpc>mm²", "RCD <IΔn>mA". */
export function circuitTemplateChips(template: PlainObject): string[] {
  const opd = record(template.opdDetails);
  const rcd = record(template.rcdDetails);
  const t = (v: unknown) => (typeof v === 'string' || typeof v === 'number' ? String(v).trim() : '');
  const chips: string[] = [];
  if (t(opd.bsEn)) chips.push(t(opd.bsEn));
  if (t(opd.type) || t(opd.ratingA)) chips.push(`${t(opd.type)}${t(opd.ratingA)}A`);
  if (t(template.conductorLiveCsa) || t(template.conductorCpcCsa)) chips.push(`${t(template.conductorLiveCsa)}/${t(template.conductorCpcCsa)}mm²`);
  if (t(rcd.operatingCurrentMa)) chips.push(`RCD ${t(rcd.operatingCurrentMa)}mA`);
  return chips;
}
