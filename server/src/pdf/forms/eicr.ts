import {
  brandHeader,
  document,
  fieldGrid,
  flatten,
  footer,
  heading,
  humanise,
  isObject,
  LABEL_FILL,
  objectAt,
  section,
  show,
  signatureBlock,
  type FormContext,
  type Json,
  type JsonObject,
} from './common.ts';
import {EICR_PART_TITLES, eicrPartFields} from './eicrWording.ts';
import {CERTIFICATE_TITLES, revisionLine} from './generic.ts';
import type {LayoutDocument, LayoutNode, TableRow} from './layout.ts';
import {EICR_INSPECTION_SCHEDULE, isScheduleSubheading} from '../../../../web/domain/inspectionSchedule.ts';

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

const CODE_LINES: [string, string, string][] = [
  ['C1', 'Danger present. Risk of injury. Immediate remedial action required', 'immediateRemedialActionItems'],
  ['C2', 'Potentially dangerous. Urgent remedial action required', 'urgentRemedialActionItems'],
  ['C3', 'Improvement recommended', 'improvementRecommendedItems'],
  ['FI', 'Further investigation required without delay', 'furtherInvestigationRequiredItems'],
];

const CODE_COLOURS: Record<string, string> = {C1: '#fbd5d5', C2: '#fde5c8', C3: '#fff4c2', FI: '#dbe8fb'};

function part(payload: JsonObject, key: string): JsonObject {
  return objectAt(payload, key);
}

function without(value: JsonObject, ...keys: string[]): JsonObject {
  return Object.fromEntries(Object.entries(value).filter(([key]) => !keys.includes(key)));
}

function fieldsSection(title: string, value: JsonObject): LayoutNode[] {
  const fields = flatten(value);
  return section(title, [fields.length ? fieldGrid(fields) : {type: 'text', text: 'Not recorded.', italic: true, size: 8}]);
}

/** A part in the model form's words; a part with nothing recorded says so. */
function wordedSection(title: string, fields: [string, string][]): LayoutNode[] {
  return section(title, [fields.length ? fieldGrid(fields) : {type: 'text', text: 'Not recorded.', italic: true, size: 8}]);
}

function partyBox(title: string, part: 'contractorDetails' | 'clientDetails' | 'installationDetails', value: JsonObject): LayoutNode[] {
  const fields = eicrPartFields(part, value);
  return [{type: 'text', text: title, bold: true, size: 8.5}, fields.length ? fieldGrid(fields, 1) : {type: 'text', text: '—', size: 8}];
}

function observations(part5: JsonObject): LayoutNode[] {
  const list = Array.isArray(part5.observations) ? part5.observations.filter(isObject) : [];
  const rows: TableRow[] = list.map((item) => {
    const code = show(item.code);
    return [
      show(item.itemNo),
      {text: code, bold: true, align: 'center', ...(CODE_COLOURS[code] ? {fill: CODE_COLOURS[code]} : {})},
      show(item.observationText),
      show(item.locationReference),
    ];
  });
  const summary = objectAt(part5, 'summary');
  const nodes: LayoutNode[] = [
    list.length
      ? {
          type: 'table',
          columns: [1, 1, 9, 3],
          size: 8,
          header: [{fill: LABEL_FILL, bold: true, cells: ['Item', 'Code', 'Observation', 'Location']}],
          rows,
        }
      : {type: 'text', text: 'There are no observations.', size: 8.5},
    {
      type: 'table',
      columns: [1, 8, 4],
      size: 8,
      rows: CODE_LINES.map(([code, meaning, key]) => [
        {text: code, bold: true, align: 'center', fill: CODE_COLOURS[code]},
        meaning,
        show(summary[key]) || 'None',
      ]),
    },
    {
      type: 'text',
      runs: [{text: 'Remedial action required: ', bold: true}, {text: part5.remedialActionRequired === true ? 'Yes (C1 or C2 observations recorded)' : 'No'}],
      size: 8.5,
    },
  ];
  return section(EICR_PART_TITLES.part5, nodes);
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
      const outcome = inner === true ? '✓' : show(inner);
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
  const nodes: LayoutNode[] = [
    {type: 'text', text: 'Outcomes: ✓ acceptable, C1, C2, C3, FI, NA not applicable, LIM limitation.', size: 7.5},
    rows.length
      ? {type: 'table', columns: [10, 1.4], size: 7.5, header: [{fill: LABEL_FILL, bold: true, cells: ['Item inspected', 'Outcome']}], rows}
      : {type: 'text', text: 'The schedule of inspections has not been completed.', italic: true, size: 8},
  ];
  const signatory = objectAt(items, 'scheduleSignatory');
  const path = 'part9.scheduleOfItemsInspected.scheduleSignatory';
  nodes.push(signatureBlock('Inspection schedule signature', signatory, context.signatures.get(path), images, path));
  return section('Part 9: Schedule of inspections', nodes);
}

const CIRCUIT_COLUMNS: [string, number, (c: JsonObject, t: JsonObject) => unknown][] = [
  ['No', 0.8, (c) => c.circuitNumber],
  ['Description', 3.2, (c) => c.description],
  ['Wiring type', 1, (c) => c.wiringType],
  ['Ref', 0.8, (c) => c.referenceMethod],
  ['Pts', 0.8, (c) => c.pointsServed],
  ['Live mm²', 1, (c) => c.conductorLiveCsa],
  ['cpc mm²', 1, (c) => c.conductorCpcCsa],
  ['Max disc s', 1, (c) => c.maxDisconnectionTimeSecs],
  ['OPD BS EN', 1.3, (c) => objectAt(c, 'opdDetails').bsEn],
  ['Type', 0.8, (c) => objectAt(c, 'opdDetails').type],
  ['A', 0.8, (c) => objectAt(c, 'opdDetails').ratingA],
  ['kA', 0.8, (c) => objectAt(c, 'opdDetails').capacityKa],
  ['Max Zs Ω', 1, (c) => objectAt(c, 'opdDetails').maxZsOhms],
  ['RCD BS EN', 1.3, (c) => objectAt(c, 'rcdDetails').bsEn],
  ['Type', 0.8, (c) => objectAt(c, 'rcdDetails').type],
  ['IΔn mA', 0.9, (c) => objectAt(c, 'rcdDetails').operatingCurrentMa],
  ['r1 Ω', 0.9, (_, t) => objectAt(t, 'continuity').r1],
  ['rn Ω', 0.9, (_, t) => objectAt(t, 'continuity').rn],
  ['r2 Ω', 0.9, (_, t) => objectAt(t, 'continuity').r2_cpc],
  ['R1+R2 Ω', 1, (_, t) => objectAt(t, 'continuity').R1R2],
  ['R2 Ω', 0.9, (_, t) => objectAt(t, 'continuity').R2_end_to_end],
  ['L-L MΩ', 1, (_, t) => objectAt(t, 'insulationResistance').L_L_MOhms],
  ['L-E MΩ', 1, (_, t) => objectAt(t, 'insulationResistance').L_E_MOhms],
  ['V DC', 0.8, (_, t) => objectAt(t, 'insulationResistance').testVoltageVDC],
  ['Pol', 0.8, (_, t) => t.polarityOk],
  ['Zs Ω', 0.9, (_, t) => t.maxZsMeasuredOhms],
  ['RCD ms', 0.9, (_, t) => objectAt(t, 'rcd').operatingTimeMs],
  ['RCD btn', 0.9, (_, t) => objectAt(t, 'rcd').testButtonOk],
  ['AFDD btn', 0.9, (_, t) => objectAt(t, 'afdd').testButtonOk],
  ['Comments', 2.4, (_, t) => t.comments],
];

function circuitSchedule(schedule: JsonObject, index: number, count: number): LayoutNode[] {
  const board = objectAt(schedule, 'part11a', 'distributionBoardDetails');
  const supply = objectAt(schedule, 'part11a', 'dbSupplyDetails');
  const circuits = Array.isArray(schedule.circuitDetails) ? schedule.circuitDetails.filter(isObject) : [];
  const tests = Array.isArray(schedule.testResults) ? schedule.testResults.filter(isObject) : [];
  const name = show(board.designation) || `Board ${index + 1}`;
  const rows: TableRow[] = circuits.map((circuit, i) => {
    const test = tests[i] ?? {};
    return CIRCUIT_COLUMNS.map(([, , read]) => show(read(circuit, test)));
  });
  const boardFields = [...flatten(board), ...flatten(supply)];
  return [
    heading(`Part 11A: Schedule of circuit details and test results: ${name} (board ${index + 1} of ${count})`),
    boardFields.length ? fieldGrid(boardFields, 4) : {type: 'text', text: 'No board details recorded.', size: 8},
    {
      type: 'table',
      columns: CIRCUIT_COLUMNS.map(([, width]) => width),
      size: 6.5,
      padding: [1.5, 1.5, 1.5, 1.5],
      header: [
        {
          fill: '#d5dde8',
          bold: true,
          cells: [
            {text: `Circuit details: ${name}`, colspan: 8},
            {text: 'Overcurrent device', colspan: 5},
            {text: 'RCD', colspan: 3},
            {text: 'Test results', colspan: 14},
          ],
        },
        {fill: LABEL_FILL, bold: true, cells: CIRCUIT_COLUMNS.map(([title]) => title)},
      ],
      rows: rows.length ? rows : [[{text: 'No circuits recorded on this board.', colspan: CIRCUIT_COLUMNS.length}]],
    },
  ];
}

/** The EICR after the BS 7671 model form: parts 1 to 8 and the schedules in portrait, the circuit schedules in landscape. */
export function eicrForm(payload: JsonObject, context: FormContext): LayoutDocument {
  const images: Record<string, string> = {};
  const details = objectAt(payload, 'eicrDetails');
  const pageFooter = footer(details);
  const part1 = part(payload, 'part1');
  const part4 = part(payload, 'part4');
  const cover: LayoutNode[] = [
    brandHeader(CERTIFICATE_TITLES.EICR!, `${revisionLine(payload)} · Serial number ${show(details.serialNumber)}`, context, images),
    heading(EICR_PART_TITLES.part1),
    {
      type: 'row',
      gap: 6,
      columns: [
        {border: 0.5, borderColor: '#9aa7b8', padding: 4, gap: 3, children: partyBox('Contractor', 'contractorDetails', objectAt(part1, 'contractorDetails'))},
        {border: 0.5, borderColor: '#9aa7b8', padding: 4, gap: 3, children: partyBox('Client', 'clientDetails', objectAt(part1, 'clientDetails'))},
        {
          border: 0.5,
          borderColor: '#9aa7b8',
          padding: 4,
          gap: 3,
          children: partyBox('Installation', 'installationDetails', objectAt(part1, 'installationDetails')),
        },
      ],
    },
    ...(flatten(without(part1, 'contractorDetails', 'clientDetails', 'installationDetails')).length
      ? fieldsSection('Part 1: Further details', without(part1, 'contractorDetails', 'clientDetails', 'installationDetails'))
      : []),
    ...wordedSection(EICR_PART_TITLES.part2, eicrPartFields('part2', part(payload, 'part2'))),
    ...wordedSection(EICR_PART_TITLES.part3, eicrPartFields('part3', part(payload, 'part3'))),
    ...wordedSection(EICR_PART_TITLES.part4, eicrPartFields('part4', without(part4, 'declaration', 'review'))),
    signatureBlock(
      'Inspected and tested by',
      objectAt(part4, 'declaration'),
      context.signatures.get('part4.declaration'),
      images,
      'part4.declaration',
      'inspectorName',
      'inspectorSignature',
    ),
    signatureBlock(
      'Report reviewed and authorised by',
      objectAt(part4, 'review'),
      context.signatures.get('part4.review'),
      images,
      'part4.review',
      'reviewerName',
      'reviewerSignature',
    ),
    ...observations(part(payload, 'part5')),
    ...wordedSection(EICR_PART_TITLES.part6, eicrPartFields('part6', part(payload, 'part6'))),
    ...wordedSection(EICR_PART_TITLES.part7, eicrPartFields('part7', part(payload, 'part7'))),
    ...wordedSection(EICR_PART_TITLES.part8, eicrPartFields('part8', part(payload, 'part8'))),
    {type: 'pageBreak'},
    ...inspectionSchedule(part(payload, 'part9'), context, images),
  ];
  const schedules = Array.isArray(payload.schedules) ? payload.schedules.filter(isObject) : [];
  const summary = part(payload, 'part11b_summary');
  const sequences: LayoutDocument['sequences'] = [{footer: pageFooter, content: cover}];
  schedules.forEach((schedule, index) =>
    sequences.push({orientation: 'landscape', margin: [24, 20, 32, 20], footer: pageFooter, content: circuitSchedule(schedule, index, schedules.length)}),
  );
  sequences.push({
    footer: pageFooter,
    content: [
      ...wordedSection(EICR_PART_TITLES.part11b, eicrPartFields('part11b', without(summary, 'testedBy'))),
      signatureBlock(
        'Test results signature',
        objectAt(summary, 'testedBy'),
        context.signatures.get('part11b_summary.testedBy'),
        images,
        'part11b_summary.testedBy',
      ),
      ...(Object.keys(part(payload, 'part10')).length ? fieldsSection('Part 10: Schedule pages', part(payload, 'part10')) : []),
    ],
  });
  return document(`EICR ${show(details.serialNumber)}`, images, sequences);
}
