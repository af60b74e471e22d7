import {brandHeader, document, flatten, footer, humanise, isObject, LABEL_FILL, objectAt, type FormContext, type Json, type JsonObject} from './common.ts';
import {EICR_PART_TITLES, eicrPartFields} from './eicrWording.ts';
import {
  CODE_COLOURS,
  codeKey,
  codeTotals,
  fieldTable,
  keptPart,
  observationsOf,
  observationTable,
  paragraph,
  part,
  printed,
  signatoryBlock,
  subHeading,
  type PrintedObservation,
} from './pieces.ts';
import {CERTIFICATE_TITLES, revisionLine} from './generic.ts';
import type {LayoutDocument, LayoutNode, TableRow} from './layout.ts';
import {EICR_INSPECTION_SCHEDULE, isScheduleSubheading} from '../../../../web/domain/inspectionSchedule.ts';
import {getEarthingFamily} from '../../../../web/schedules/earthingSystem.ts';
import {boardSchedule} from './circuitSchedule.ts';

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
      content: boardSchedule(schedule, {title: EICR_PART_TITLES.circuits, index, count: schedules.length, earthing, observations, judgeRcdTimes: true}),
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
