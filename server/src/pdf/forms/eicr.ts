import {brandHeader, document, flatten, footer, humanise, isObject, LABEL_FILL, objectAt, type FormContext, type Json, type JsonObject} from './common.ts';
import {EICR_PART_TITLES, eicrPartFields} from './eicrWording.ts';
import {
  CODE_COLOURS,
  codeKey,
  failingCell,
  codeTotals,
  fieldTable,
  keptPart,
  observationsOf,
  observationTable,
  paragraph,
  part,
  partHeading,
  printed,
  scheduleTable,
  signatoryBlock,
  subHeading,
  type PrintedObservation,
  type ScheduleColumn,
} from './pieces.ts';
import {CERTIFICATE_TITLES, revisionLine} from './generic.ts';
import type {Cell, LayoutDocument, LayoutNode, TableRow} from './layout.ts';
import {EICR_INSPECTION_SCHEDULE, isScheduleSubheading} from '../../../../web/domain/inspectionSchedule.ts';
import {getEarthingFamily, type EarthingFamily} from '../../../../web/schedules/earthingSystem.ts';
import {checkInsulationReading, checkMaxZs, rcdTripAlert} from '../../../../web/schedules/faultChecks.ts';

let catalogueTitles: Map<string, string> | undefined;

/** The printed wording of each schedule path: section titles, subheadings and numbered items. */
function scheduleTitles(): Map<string, string> {
  if (catalogueTitles) return catalogueTitles;
  const titles = new Map<string, string>();
  for (const section of EICR_INSPECTION_SCHEDULE) {
    for (const entry of section.items) {
      const sectionKey = entry.path.includes('.') ? entry.path.split('.')[0]! : '';
      if (sectionKey) titles.set(sectionKey, section.title);
      if (isScheduleSubheading(entry)) {
        titles.set(entry.path, entry.title);
        for (const sub of entry.subItems) titles.set(`${entry.path}.${sub.path}`, sub.text);
      } else {
        titles.set(entry.path, `${entry.ref} ${entry.text}`);
      }
    }
  }
  catalogueTitles = titles;
  return titles;
}

function partOf(payload: JsonObject, key: string): JsonObject {
  return objectAt(payload, key);
}

function fieldsOrNote(fields: [string, string][], pairsPerRow = 2): LayoutNode {
  return fields.length ? fieldTable(fields, pairsPerRow) : paragraph('Not recorded.');
}

const DECLARATION =
  'I/We, the signatories below, carried out the inspection and testing of the electrical installation described in this report, ' +
  'exercising reasonable skill and care in doing so. I/We declare that this report, with its observations and the attached schedules, ' +
  'is an accurate assessment of the condition of the electrical installation, taking into account the extent and limitations stated in Part 4.';

const GUIDANCE: [string, string][] = [
  [
    'What this report is for',
    'This report records the condition of the electrical installation at the time it was inspected and tested. It is not a certificate for new work. ' +
      'It tells you whether the installation is safe to go on using and what, if anything, needs attention. The overall assessment is in Part 5.',
  ],
  [
    'What the codes mean and what to do',
    'C1 means danger is present and someone could be hurt now: the danger must be made safe straight away, and the inspector will normally have done so or told you how. ' +
      'C2 means the installation is potentially dangerous: arrange for it to be put right as a matter of urgency. ' +
      'FI means something needs looking into further without delay, because it may hide a danger. ' +
      'C3 means an improvement is recommended: it is not a danger on its own, but you should consider it. ' +
      'An installation with any C1, C2 or FI observation is assessed as unsatisfactory. Remedial work should be done by a competent person, who can give you a certificate for it.',
  ],
  [
    'When to have it inspected again',
    'Have the installation inspected and tested again by the date recommended in Part 6, or sooner if it is damaged, altered, or its use or occupier changes.',
  ],
  [
    'Keeping this report',
    'Keep this report, with any certificates for later work, in a safe place. Show it to the person who next inspects the installation, and pass it on to a new owner or occupier.',
  ],
];

function signatory(
  title: string,
  block: JsonObject,
  nameKey: string,
  signatureKey: string,
  path: string,
  context: FormContext,
  images: Record<string, string>,
): LayoutNode {
  return signatoryBlock(
    {
      title,
      name: block[nameKey] ?? block.name,
      position: block.position,
      signature: block[signatureKey] ?? block.signature,
      date: block.date,
      image: context.signatures.get(path),
      id: path,
    },
    images,
  );
}

/** The summary of the condition with the overall assessment, prominent and whole. */
function conditionSummary(part3: JsonObject, observations: readonly PrintedObservation[]): LayoutNode {
  const assessment = printed(part3.overallAssessment);
  const fill = /unsatisfactory/i.test(assessment) ? '#fbd5d5' : /satisfactory/i.test(assessment) ? '#d9f0dc' : '#eef2f7';
  return keptPart(EICR_PART_TITLES.summary, [
    fieldTable(eicrPartFields('part3', part3, {complete: true, keys: ['generalCondition']}), 1),
    {
      type: 'block',
      border: 1,
      borderColor: '#1f3a5f',
      fill,
      padding: 6,
      gap: 2,
      children: [
        {type: 'text', text: 'Overall assessment of the installation in terms of its suitability for continued use', bold: true, size: 8.5},
        {type: 'text', text: assessment || ' ', bold: true, size: 13},
        {
          type: 'text',
          text: 'An unsatisfactory assessment means dangerous (C1) or potentially dangerous (C2) conditions, or items needing further investigation (FI), were found.',
          size: 7,
        },
      ],
    },
    paragraph(codeTotals(observations), 8.5),
  ]);
}

function observationsPart(part5: JsonObject, observations: readonly PrintedObservation[]): LayoutNode[] {
  return [
    ...part(EICR_PART_TITLES.observations, [
      paragraph('Each observation is given a code from the key below, showing how urgently it needs attention.', 8),
      observationTable(observations),
    ]),
    {
      type: 'block',
      gap: 4,
      keepTogether: true,
      children: [
        subHeading('Summary of observations'),
        codeKey(observations),
        paragraph(codeTotals(observations), 8.5),
        {
          type: 'text',
          size: 8.5,
          runs: [
            {text: 'Remedial action required: ', bold: true},
            {text: part5.remedialActionRequired === true ? 'Yes (C1 or C2 observations recorded)' : 'No'},
          ],
        },
      ],
    },
  ];
}

/** "consumerUnit_4_1" → "4.1 Consumer unit": the item number the key carries goes first. */
function itemLabel(key: string): string {
  const numbered = /^(.*?)_(\d+)_(\d+)$/.exec(key);
  if (!numbered) return humanise(key);
  const number = numbered[3] === '0' ? numbered[2] : `${numbered[2]}.${numbered[3]}`;
  return `${number} ${humanise(numbered[1]!)}`;
}

/** The schedule of inspections: every item path with ✓ or its outcome code. */
function inspectionRows(value: Json, path: string[], rows: TableRow[]): void {
  if (!isObject(value)) return;
  for (const [key, inner] of Object.entries(value)) {
    if (key === 'scheduleSignatory' && path.length === 0) continue;
    const here = [...path, key];
    if (isObject(inner)) {
      rows.push({cells: [{text: scheduleTitles().get(here.join('.')) ?? here.map(itemLabel).join(' › '), colspan: 2, bold: true}], fill: LABEL_FILL});
      inspectionRows(inner, here, rows);
    } else {
      const outcome = inner === true ? '✓' : inner === 'NA' ? 'N/A' : printed(inner);
      rows.push([
        scheduleTitles().get(here.join('.')) ?? itemLabel(key),
        {text: outcome, align: 'center', bold: outcome !== '✓', ...(CODE_COLOURS[outcome] ? {fill: CODE_COLOURS[outcome]} : {})},
      ]);
    }
  }
}

function inspectionSchedule(part9: JsonObject, context: FormContext, images: Record<string, string>): LayoutNode[] {
  const items = objectAt(part9, 'scheduleOfItemsInspected');
  const rows: TableRow[] = [];
  inspectionRows(items, [], rows);
  const signatory = objectAt(items, 'scheduleSignatory');
  const path = 'part9.scheduleOfItemsInspected.scheduleSignatory';
  return part(EICR_PART_TITLES.inspections, [
    paragraph('Outcomes: ✓ acceptable condition, C1, C2, C3 or FI as the observation key, N/A not applicable, LIM limitation.', 7.5),
    rows.length
      ? {type: 'table', columns: [10, 1.4], size: 7.5, header: [{fill: LABEL_FILL, bold: true, cells: ['Item inspected', 'Outcome']}], rows}
      : paragraph('The schedule of inspections has not been completed.'),
    signatoryBlock(
      {
        title: 'Schedule of inspections: inspected by',
        name: signatory.name,
        position: signatory.position,
        signature: signatory.signature,
        date: signatory.date,
        image: context.signatures.get(path),
        id: path,
      },
      images,
    ),
  ]);
}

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

const CIRCUIT_COLUMNS: ScheduleColumn<CircuitRow>[] = [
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
  {title: 'Time (ms)', group: 'RCD test', width: 1, cell: judged(t('rcd', 'operatingTimeMs'), rcdFails)},
  {title: 'Button', group: 'RCD test', width: 1, cell: t('rcd', 'testButtonOk')},
  {title: 'Button', group: 'AFDD', width: 1, cell: t('afdd', 'testButtonOk')},
  {title: 'Remarks', width: 1.8, cell: t('comments')},
];

function circuitSchedule(
  schedule: JsonObject,
  index: number,
  count: number,
  earthing: EarthingFamily,
  observations: readonly PrintedObservation[],
): LayoutNode[] {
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
  const columns = CIRCUIT_COLUMNS.map((column, i) => (i === 0 ? {...column, group: `Board ${name}`} : column));
  // The first column's group names the board, so every page of a long schedule says whose it is.
  columns[1] = {...columns[1]!, group: `Board ${name}`};
  return [
    partHeading(`${EICR_PART_TITLES.circuits}: ${name} (board ${index + 1} of ${count})`),
    fieldTable(eicrPartFields('board', {...board, ...supply}, {complete: true}), 4, 6.5),
    scheduleTable(columns, rows, 'No circuits recorded on this board.'),
  ];
}

/** The EICR in the order of the model report: parts 1 to 11 in portrait, a landscape circuit schedule per board, then the test results and the guidance. */
export function eicrForm(payload: JsonObject, context: FormContext): LayoutDocument {
  const images: Record<string, string> = {};
  const details = objectAt(payload, 'eicrDetails');
  const pageFooter = footer(details);
  const part1 = partOf(payload, 'part1');
  const part2 = partOf(payload, 'part2');
  const part3 = partOf(payload, 'part3');
  const part4 = partOf(payload, 'part4');
  const part5 = partOf(payload, 'part5');
  const observations = observationsOf(part5.observations);
  const furtherPart1 = flatten(
    Object.fromEntries(Object.entries(part1).filter(([key]) => !['contractorDetails', 'clientDetails', 'installationDetails'].includes(key))),
  );
  const cover: LayoutNode[] = [
    brandHeader(CERTIFICATE_TITLES.EICR!, `${revisionLine(payload)} · Serial number ${printed(details.serialNumber)}`, context, images),
    keptPart(EICR_PART_TITLES.client, [fieldsOrNote(eicrPartFields('clientDetails', objectAt(part1, 'clientDetails'), {complete: true}))]),
    keptPart(EICR_PART_TITLES.reason, [
      fieldsOrNote(eicrPartFields('part2', part2, {complete: true, omit: ['recordsAvailable', 'previousReportAvailable', 'previousReportDate']}), 1),
    ]),
    keptPart(EICR_PART_TITLES.installation, [
      fieldsOrNote([
        ...eicrPartFields('installationDetails', objectAt(part1, 'installationDetails'), {complete: true}),
        ...eicrPartFields('part3', part3, {complete: true, omit: ['generalCondition', 'overallAssessment']}),
        ...eicrPartFields('part2', part2, {complete: true, keys: ['recordsAvailable', 'previousReportAvailable', 'previousReportDate']}),
        ...furtherPart1.map(([label, value]): [string, string] => [label, printed(value)]),
      ]),
    ]),
    ...part(EICR_PART_TITLES.extent, [fieldsOrNote(eicrPartFields('part6', partOf(payload, 'part6'), {complete: true}), 1)]),
    conditionSummary(part3, observations),
    keptPart(EICR_PART_TITLES.recommendations, [
      fieldsOrNote(eicrPartFields('part4', part4, {complete: true, omit: ['declaration', 'review']}), 1),
      paragraph(
        'Where the overall assessment is unsatisfactory, the C1 and C2 observations of Part 8 should be put right as a matter of urgency and the FI observations investigated without delay. ' +
          'C3 observations should be given due consideration.',
      ),
    ]),
    keptPart(EICR_PART_TITLES.declaration, [
      paragraph(DECLARATION, 8),
      fieldTable(eicrPartFields('contractorDetails', objectAt(part1, 'contractorDetails'), {complete: true})),
      signatory('Inspected and tested by', objectAt(part4, 'declaration'), 'inspectorName', 'inspectorSignature', 'part4.declaration', context, images),
      signatory(
        'Report reviewed and authorised by (qualified supervisor)',
        objectAt(part4, 'review'),
        'reviewerName',
        'reviewerSignature',
        'part4.review',
        context,
        images,
      ),
    ]),
    ...observationsPart(part5, observations),
    keptPart(EICR_PART_TITLES.supply, [fieldTable(eicrPartFields('part7', partOf(payload, 'part7'), {complete: true}))]),
    ...part(EICR_PART_TITLES.particulars, [fieldTable(eicrPartFields('part8', partOf(payload, 'part8'), {complete: true}), 1)]),
    {type: 'pageBreak'},
    ...inspectionSchedule(partOf(payload, 'part9'), context, images),
  ];
  const schedules = Array.isArray(payload.schedules) ? payload.schedules.filter(isObject) : [];
  const earthing = getEarthingFamily(objectAt(payload, 'part7', 'systemTypeAndEarthing'));
  const summary = partOf(payload, 'part11b_summary');
  const tester = objectAt(summary, 'testedBy');
  const sequences: LayoutDocument['sequences'] = [{footer: pageFooter, content: cover}];
  schedules.forEach((schedule, index) =>
    sequences.push({
      orientation: 'landscape',
      margin: [24, 20, 32, 20],
      footer: pageFooter,
      content: circuitSchedule(schedule, index, schedules.length, earthing, observations),
    }),
  );
  const pages = partOf(payload, 'part10');
  sequences.push({
    footer: pageFooter,
    content: [
      ...part(EICR_PART_TITLES.testResults, [
        fieldsOrNote(eicrPartFields('part11b', Object.fromEntries(Object.entries(summary).filter(([key]) => key !== 'testedBy')), {complete: true}), 1),
        signatoryBlock(
          {
            title: 'Tested by',
            name: tester.name,
            position: tester.position,
            signature: tester.signature,
            date: tester.date,
            image: context.signatures.get('part11b_summary.testedBy'),
            id: 'part11b_summary.testedBy',
          },
          images,
        ),
        ...(Object.keys(pages).length
          ? [subHeading('Schedule pages'), fieldTable(flatten(pages).map(([label, value]): [string, string] => [label, printed(value)]))]
          : []),
      ]),
      {type: 'pageBreak'},
      ...part(
        EICR_PART_TITLES.guidance,
        GUIDANCE.flatMap(([title, text]): LayoutNode[] => [subHeading(title), paragraph(text, 8.5)]),
      ),
    ],
  });
  return document(`EICR ${printed(details.serialNumber)}`, images, sequences);
}
