// The schedule of circuit details and test results of one distribution board, as every
// certificate with boards prints it: the board's own details and supply device, then a row
// per circuit under the model form's column headings. A form says whether the RCD trip
// times are judged (only a condition report judges them) and which observations it holds.
import {isObject, objectAt, type JsonObject} from './common.ts';
import {eicrPartFields} from './eicrWording.ts';
import {failingCell, fieldTable, partHeading, printed, scheduleTable, type PrintedObservation, type ScheduleColumn} from './pieces.ts';
import type {Cell, LayoutNode} from './layout.ts';
import type {EarthingFamily} from '../../../../web/schedules/earthingSystem.ts';
import {checkInsulationReading, checkMaxZs, rcdTripAlert} from '../../../../web/schedules/faultChecks.ts';

interface CircuitRow {
  circuit: JsonObject;
  test: JsonObject;
  earthing: EarthingFamily;
  /** Item numbers of the observations logged against this circuit. */
  references: string[];
}

/**
 * The observations logged against a circuit: the schedule logs a failed reading with the
 * location "<board> / Circuit <number>", so that is what names the circuit.
 */
function referencesOf(observations: readonly PrintedObservation[], board: string, circuitNumber: string): string[] {
  if (circuitNumber === '') return [];
  const location = `${board.trim() || 'DB'} / Circuit ${circuitNumber}`.toLowerCase();
  return observations.filter((o) => o.location.trim().toLowerCase() === location).map((o) => o.itemNo);
}

const at = (row: JsonObject, ...path: string[]) => printed(path.length > 1 ? objectAt(row, ...path.slice(0, -1))[path.at(-1)!] : row[path[0]!]);
const c =
  (...path: string[]) =>
  (r: CircuitRow) =>
    at(r.circuit, ...path);
const t =
  (...path: string[]) =>
  (r: CircuitRow) =>
    at(r.test, ...path);

/** A reading, marked when the product's own check fails it (a warning or a slow pass is not marked). */
function judged(read: (r: CircuitRow) => string, fails: (r: CircuitRow) => boolean) {
  return (r: CircuitRow): Cell => {
    const text = read(r);
    return text !== '' && fails(r) ? failingCell(text, r.references) : text;
  };
}

const zsFails = (r: CircuitRow) =>
  checkMaxZs(
    {
      maxZsMeasuredOhms: r.test.maxZsMeasuredOhms,
      opd_maxZsOhms: objectAt(r.circuit, 'opdDetails').maxZsOhms,
      rcd_bsEn: objectAt(r.circuit, 'rcdDetails').bsEn,
      rcd_type: objectAt(r.circuit, 'rcdDetails').type,
      rcd_ratingA: objectAt(r.circuit, 'rcdDetails').ratingA,
      rcd_operatingCurrentMa: objectAt(r.circuit, 'rcdDetails').operatingCurrentMa,
      rcdTest_operatingTimeMs: objectAt(r.test, 'rcd').operatingTimeMs,
      rcdTest_testButtonOk: objectAt(r.test, 'rcd').testButtonOk === true,
      maxDisconnectionTimeSecs: r.circuit.maxDisconnectionTimeSecs,
    },
    r.earthing,
  ) !== null;
const insulationFails = (key: 'L_L_MOhms' | 'L_E_MOhms') => (r: CircuitRow) =>
  checkInsulationReading(objectAt(r.test, 'insulationResistance')[key], objectAt(r.test, 'insulationResistance').testVoltageVDC)?.variant === 'destructive';
const rcdFails = (r: CircuitRow) => rcdTripAlert(objectAt(r.test, 'rcd').operatingTimeMs, objectAt(r.circuit, 'rcdDetails').type)?.status === 'FAIL';

function circuitColumns(judgeRcdTimes: boolean): ScheduleColumn<CircuitRow>[] {
  return [
    {title: 'No.', width: 0.9, cell: c('circuitNumber')},
    {title: 'Description', width: 3.6, cell: c('description')},
    {title: 'Wiring type', width: 1, cell: c('wiringType')},
    {title: 'Ref. method', width: 1.15, cell: c('referenceMethod')},
    {title: 'Points served', width: 1, cell: c('pointsServed')},
    {title: 'Live (mm²)', group: 'Conductors', width: 0.9, cell: c('conductorLiveCsa')},
    {title: 'cpc (mm²)', group: 'Conductors', width: 0.9, cell: c('conductorCpcCsa')},
    {title: 'Max disc. time (s)', width: 1.1, cell: c('maxDisconnectionTimeSecs')},
    {title: 'BS (EN)', group: 'Overcurrent protective device', width: 1.1, cell: c('opdDetails', 'bsEn')},
    {title: 'Type', group: 'Overcurrent protective device', width: 0.8, cell: c('opdDetails', 'type')},
    {title: 'Rating (A)', group: 'Overcurrent protective device', width: 1, cell: c('opdDetails', 'ratingA')},
    {title: 'Capacity (kA)', group: 'Overcurrent protective device', width: 1.25, cell: c('opdDetails', 'capacityKa')},
    {title: 'Max Zs (Ω)', group: 'Overcurrent protective device', width: 1.1, cell: c('opdDetails', 'maxZsOhms')},
    {title: 'BS (EN)', group: 'RCD', width: 1.1, cell: c('rcdDetails', 'bsEn')},
    {title: 'Type', group: 'RCD', width: 0.8, cell: c('rcdDetails', 'type')},
    {title: 'Rating (A)', group: 'RCD', width: 1, cell: c('rcdDetails', 'ratingA')},
    {title: 'IΔn (mA)', group: 'RCD', width: 0.8, cell: c('rcdDetails', 'operatingCurrentMa')},
    {title: 'r1 (Ω)', group: 'Ring final continuity', width: 0.9, cell: t('continuity', 'r1')},
    {title: 'rn (Ω)', group: 'Ring final continuity', width: 0.9, cell: t('continuity', 'rn')},
    {title: 'r2 (Ω)', group: 'Ring final continuity', width: 0.9, cell: t('continuity', 'r2_cpc')},
    {title: 'R1+R2 (Ω)', group: 'Continuity', width: 1.5, cell: t('continuity', 'R1R2')},
    {title: 'R2 (Ω)', group: 'Continuity', width: 0.8, cell: t('continuity', 'R2_end_to_end')},
    {title: 'Test voltage (V)', group: 'Insulation resistance', width: 1.1, cell: t('insulationResistance', 'testVoltageVDC')},
    {title: 'L-L (MΩ)', group: 'Insulation resistance', width: 1.05, cell: judged(t('insulationResistance', 'L_L_MOhms'), insulationFails('L_L_MOhms'))},
    {title: 'L-E (MΩ)', group: 'Insulation resistance', width: 1.05, cell: judged(t('insulationResistance', 'L_E_MOhms'), insulationFails('L_E_MOhms'))},
    {title: 'Polarity', width: 1.05, cell: t('polarityOk')},
    {title: 'Zs (Ω)', width: 1.05, cell: judged(t('maxZsMeasuredOhms'), zsFails)},
    {title: 'Time (ms)', group: 'RCD test', width: 1, cell: judgeRcdTimes ? judged(t('rcd', 'operatingTimeMs'), rcdFails) : t('rcd', 'operatingTimeMs')},
    {title: 'Button', group: 'RCD test', width: 1, cell: t('rcd', 'testButtonOk')},
    {title: 'Button', group: 'AFDD', width: 1, cell: t('afdd', 'testButtonOk')},
    {title: 'Remarks', width: 1.8, cell: t('comments')},
  ];
}

export interface BoardScheduleOptions {
  /** The part heading the board's schedule prints under. */
  title: string;
  index: number;
  count: number;
  earthing: EarthingFamily;
  /** The certificate's observations, for the references beside a failing reading. */
  observations: readonly PrintedObservation[];
  /** Mark an RCD trip time over its limit (a condition report judges it; a certificate of new work does not). */
  judgeRcdTimes: boolean;
}

/** One board's schedule: its heading, its details as entered and the circuit table. */
export function boardSchedule(schedule: JsonObject, {title, index, count, earthing, observations, judgeRcdTimes}: BoardScheduleOptions): LayoutNode[] {
  const board = objectAt(schedule, 'part11a', 'distributionBoardDetails');
  const supply = objectAt(schedule, 'part11a', 'dbSupplyDetails');
  const circuits = Array.isArray(schedule.circuitDetails) ? schedule.circuitDetails.filter(isObject) : [];
  const tests = Array.isArray(schedule.testResults) ? schedule.testResults.filter(isObject) : [];
  const name = printed(board.designation) || `Board ${index + 1}`;
  const rows = circuits.map((circuit, i) => ({
    circuit,
    test: tests[i] ?? {},
    earthing,
    references: referencesOf(observations, printed(board.designation), printed(circuit.circuitNumber)),
  }));
  // The first columns' group names the board, so every page of a long schedule says whose it is.
  const columns = circuitColumns(judgeRcdTimes).map((column, i) => (i < 2 ? {...column, group: `Board ${name}`} : column));
  return [
    partHeading(`${title}: ${name} (board ${index + 1} of ${count})`),
    fieldTable(eicrPartFields('board', {...board, ...supply}, {complete: true}), 4, 6.5),
    scheduleTable(columns, rows, 'No circuits recorded on this board.'),
  ];
}
