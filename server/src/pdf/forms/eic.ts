// The Electrical Installation Certificate in the order of the model certificate, and the
// Certificate of Construction (Scotland) as its variant: the construction certification
// takes the place of the single-signatory declaration and the comments on the existing
// installation, and the separate-party declarations are headed Part 4.
import {brandHeader, document, footer, isObject, objectAt, type FormContext, type JsonObject} from './common.ts';
import {boardSchedule} from './circuitSchedule.ts';
import {
  AM3_ONLY,
  AM4_ONLY,
  declarationTexts,
  EIC_FIELD_LABELS,
  EIC_GUIDANCE,
  EIC_NOT_PRINTED,
  eicPartTitles,
  PARTY_LABELS,
  type EicKind,
} from './eicWording.ts';
import {eicrPartFields} from './eicrWording.ts';
import {CERTIFICATE_TITLES, detailsOf, revisionLine} from './generic.ts';
import type {LayoutDocument, LayoutNode} from './layout.ts';
import {fieldTable, keptPart, labelledFields, paragraph, part, printed, signatoryBlock, subHeading, type PartFieldOptions} from './pieces.ts';
import {EIC_INSPECTION_ITEMS} from '../../../../web/certificates/eic/eicInspectionItems.ts';
import {getEarthingFamily} from '../../../../web/schedules/earthingSystem.ts';

interface Printing {
  am4: boolean;
  context: FormContext;
  images: Record<string, string>;
}

/**
 * A part's fields under the certificate's labels. Rows of the other amendment's form print
 * only where something is stored under them, so an AM3 certificate shows no AM4-only blanks.
 */
function fields(part: string, value: JsonObject, am4: boolean, options: PartFieldOptions = {complete: true}, prefix = part): [string, string][] {
  const other = am4 ? AM3_ONLY : AM4_ONLY;
  const labels = Object.fromEntries(
    Object.entries(EIC_FIELD_LABELS[part] ?? {}).filter(([path]) => {
      if (!other.has(`${prefix}.${path}`)) return true;
      return printed(objectAt(value, ...path.split('.').slice(0, -1))[path.split('.').at(-1)!]) !== '';
    }),
  );
  return labelledFields(labels, value, options, EIC_NOT_PRINTED[part] ?? []);
}

function fieldsOrNote(list: [string, string][], pairsPerRow = 2): LayoutNode {
  return list.length ? fieldTable(list, pairsPerRow) : paragraph('Not recorded.');
}

/** Whether a signatory block holds anything the user entered. */
const filled = (block: JsonObject, keys: readonly string[]) => keys.some((key) => printed(block[key]) !== '');
const PARTY_KEYS = ['name', 'signature', 'date', ...Object.keys(PARTY_LABELS)];

/** A signatory of the certificate with their particulars (organisation, address ...) where the form records them. */
function party(
  title: string,
  block: JsonObject,
  path: string,
  p: Printing,
  withParticulars: boolean,
  keys = {name: 'name', signature: 'signature', date: 'date'},
): LayoutNode {
  return signatoryBlock(
    {
      title,
      name: block[keys.name],
      position: undefined,
      withPosition: false,
      signature: block[keys.signature],
      date: block[keys.date],
      ...(withParticulars ? {details: Object.entries(PARTY_LABELS).map(([key, label]): [string, string] => [label, printed(block[key])])} : {}),
      image: p.context.signatures.get(path),
      id: path,
    },
    p.images,
  );
}

function singleDeclaration(part4a: JsonObject, texts: ReturnType<typeof declarationTexts>, title: string, p: Printing): LayoutNode[] {
  const options = Object.fromEntries(Object.entries(part4a).filter(([key]) => key in EIC_FIELD_LABELS.part4aOptions!));
  return part(title, [
    paragraph('Where the design, construction, inspection and testing have been the responsibility of one person.', 7.5),
    paragraph(texts.single, 8),
    fieldTable(fields('part4aOptions', options, p.am4, {complete: true}, 'part4a'), 1),
    party('Design, construction, inspection and testing', part4a, 'part4a_declaration', p, true),
    party('Reviewed by qualified supervisor', part4a, 'part4a_declaration.supervisor', p, false, {
      name: 'supervisorName',
      signature: 'supervisorSignature',
      date: 'supervisorDate',
    }),
  ]);
}

function separateDeclarations(part4b: JsonObject, texts: ReturnType<typeof declarationTexts>, title: string, p: Printing): LayoutNode[] {
  const design = objectAt(part4b, 'design');
  const designOptions = Object.fromEntries(Object.entries(design).filter(([key]) => key in EIC_FIELD_LABELS.designOptions!));
  const designer2 = objectAt(design, 'designer2');
  const work = (key: 'construction' | 'inspection', heading: string, text: string, departures: string): LayoutNode => {
    const block = objectAt(part4b, key);
    const pages = p.am4 || printed(block.departurePageNos) !== '' ? [fieldTable([[departures, printed(block.departurePageNos)]], 1)] : [];
    return {
      type: 'block',
      gap: 4,
      keepTogether: true,
      children: [subHeading(heading), paragraph(text, 8), ...pages, party(`${heading}: signatory`, block, `part4b_declaration.${key}`, p, true)],
    };
  };
  return part(title, [
    paragraph(texts.liability, 7.5),
    {
      type: 'block',
      gap: 4,
      keepTogether: true,
      children: [
        subHeading('Design'),
        paragraph(texts.design, 8),
        fieldTable(fields('designOptions', designOptions, p.am4, {complete: true}, 'design'), 1),
        party('Design: designer 1', objectAt(design, 'designer1'), 'part4b_declaration.design.designer1', p, true),
      ],
    },
    ...(filled(designer2, PARTY_KEYS)
      ? [party('Design: designer 2 (where there is divided responsibility for design)', designer2, 'part4b_declaration.design.designer2', p, true)]
      : []),
    work('construction', 'Construction', texts.construction, 'Construction departure page number(s)'),
    work('inspection', 'Inspection and testing', texts.inspection, 'Inspection and testing departure page number(s)'),
    party(
      'Reviewed by qualified supervisor (for the contractor detailed in Part 1)',
      objectAt(part4b, 'supervisor'),
      'part4b_declaration.supervisor',
      p,
      false,
    ),
  ]);
}

function constructionCertification(part3: JsonObject, texts: ReturnType<typeof declarationTexts>, title: string, p: Printing): LayoutNode[] {
  const certifier = objectAt(part3, 'approvedCertifier');
  return part(title, [
    {
      type: 'block',
      gap: 4,
      keepTogether: true,
      children: [
        subHeading('Part 3A: Approved certifier of construction'),
        paragraph(texts.approvedCertifier, 8),
        signatoryBlock(
          {
            title: 'Approved certifier',
            name: certifier.name,
            withPosition: false,
            position: undefined,
            signature: certifier.signature,
            date: certifier.date,
            details: [['Registration number', printed(certifier.registrationNo)]],
            image: p.context.signatures.get('coc_part3_declaration.approvedCertifier'),
            id: 'coc_part3_declaration.approvedCertifier',
          },
          p.images,
        ),
      ],
    },
    {
      type: 'block',
      gap: 4,
      keepTogether: true,
      children: [
        subHeading('Part 3B: Certification co-ordinator'),
        paragraph(texts.certificationCoordinator, 8),
        party('Certification co-ordinator', objectAt(part3, 'certificationCoordinator'), 'coc_part3_declaration.certificationCoordinator', p, false),
      ],
    },
  ]);
}

function inspectionSchedule(part7: JsonObject, title: string, p: Printing): LayoutNode[] {
  const items = objectAt(part7, 'items');
  const rows = EIC_INSPECTION_ITEMS.map((item): [string, string] => [`${item.num} ${item.label}`, printed(items[item.key])]);
  return part(title, [
    paragraph('Outcomes: ✓ inspected and acceptable, N/A not applicable.', 7.5),
    fieldTable(rows, 1, 8, [10, 1.4]),
    party('Schedule of items inspected by', objectAt(part7, 'inspectedBy'), 'part7_inspection.inspectedBy', p, false),
  ]);
}

/** An EIC or COC in the order of the model certificate. */
export function eicForm(payload: JsonObject, context: FormContext): LayoutDocument {
  const kind: EicKind = payload.type === 'COC' ? 'COC' : 'EIC';
  const titles = eicPartTitles(kind);
  const images: Record<string, string> = {};
  const p: Printing = {am4: payload.certificateRevision === 'AM4', context, images};
  const details = detailsOf(payload);
  const pageFooter = footer(details);
  const part1 = objectAt(payload, 'part1');
  const part2 = objectAt(payload, 'part2');
  const part3 = objectAt(payload, 'part3');
  const part4a = objectAt(payload, 'part4a');
  const part4b = objectAt(payload, 'part4b');
  const texts = declarationTexts(part4a.bs7671AmendmentDate, p.am4);
  const cocKeys = Object.keys(EIC_FIELD_LABELS.cocPart2!).map((path) => path.split('.')[0]!);
  const work = [
    ...fields('part2', part2, p.am4, {complete: true, omit: cocKeys}),
    ...(kind === 'COC' ? fields('cocPart2', part2, p.am4, {complete: true, keys: cocKeys}, 'part2') : []),
  ];
  // One person signed for everything (Part 4A) or separate parties did (Part 4B); an EIC prints
  // the single declaration once it is filled and the separate ones unless only Part 4A is.
  const single = kind === 'EIC' && filled(part4a, ['name', 'signature', 'date', 'organisation', 'supervisorName', 'supervisorSignature']);
  const separate =
    kind === 'COC' ||
    !single ||
    ['designer1', 'designer2'].some((d) => filled(objectAt(part4b, 'design', d), PARTY_KEYS)) ||
    ['construction', 'inspection', 'supervisor'].some((key) => filled(objectAt(part4b, key), PARTY_KEYS));
  const nextInspection: [string, string][] = [
    [
      'Recommended date of the next inspection and test',
      [single ? printed(part4a.nextInspectionDate) : '', printed(objectAt(part4b, 'design').nextInspectionDate)].find(Boolean) ?? '',
    ],
  ];
  const cover: LayoutNode[] = [
    brandHeader(CERTIFICATE_TITLES[kind]!, `${revisionLine(payload)} · Serial number ${printed(details.serialNumber)}`, context, images),
    keptPart(titles.details, [
      subHeading('Contractor'),
      fieldsOrNote(eicrPartFields('contractorDetails', objectAt(part1, 'contractorDetails'), {complete: true})),
      subHeading('Client'),
      fieldsOrNote(eicrPartFields('clientDetails', objectAt(part1, 'clientDetails'), {complete: true})),
      subHeading('Installation'),
      fieldsOrNote(eicrPartFields('installationDetails', objectAt(part1, 'installationDetails'), {complete: true})),
    ]),
    keptPart(titles.work, [fieldsOrNote(work, 1)]),
    ...(kind === 'COC' ? constructionCertification(part3, texts, titles.construction, p) : []),
    ...(single ? singleDeclaration(part4a, texts, titles.single, p) : []),
    ...(separate ? separateDeclarations(part4b, texts, titles.declarations, p) : []),
    keptPart(titles.nextInspection, [paragraph(texts.nextInspection, 8), fieldTable(nextInspection, 1), paragraph(texts.nextInspectionNote, 7)]),
    keptPart(titles.supply, [fieldTable(fields('part5', objectAt(payload, 'part5'), p.am4))]),
    ...part(titles.particulars, [fieldTable(fields('part6', objectAt(payload, 'part6'), p.am4), 1)]),
    ...(kind === 'EIC'
      ? [
          keptPart(titles.comments, [
            paragraph('In the case of an addition or alteration, see Regulation 644.1.2.', 7.5),
            fieldTable(fields('part3', part3, p.am4), 1),
          ]),
        ]
      : []),
    ...inspectionSchedule(objectAt(payload, 'part7'), titles.inspections, p),
  ];
  const schedules = Array.isArray(payload.schedules) ? payload.schedules.filter(isObject) : [];
  const earthing = getEarthingFamily(objectAt(payload, 'part5', 'systemTypeAndEarthing'));
  const sequences: LayoutDocument['sequences'] = [{footer: pageFooter, content: cover}];
  schedules.forEach((schedule, index) =>
    sequences.push({
      orientation: 'landscape',
      margin: [24, 20, 32, 20],
      footer: pageFooter,
      content: boardSchedule(schedule, {title: titles.circuits, index, count: schedules.length, earthing, observations: [], judgeRcdTimes: false}),
    }),
  );
  if (schedules.length === 0) cover.push(...part(titles.circuits, [paragraph('No distribution boards recorded.')]));
  const summary = objectAt(payload, 'part11b_summary');
  sequences.push({
    footer: pageFooter,
    content: [
      ...part(titles.testResults, [
        fieldsOrNote(eicrPartFields('part11b', Object.fromEntries(Object.entries(summary).filter(([key]) => key !== 'testedBy')), {complete: true}), 1),
        signatoryBlock(
          {
            title: 'Tested by',
            name: objectAt(summary, 'testedBy').name,
            position: objectAt(summary, 'testedBy').position,
            signature: objectAt(summary, 'testedBy').signature,
            date: objectAt(summary, 'testedBy').date,
            image: context.signatures.get('part11b_summary.testedBy'),
            id: 'part11b_summary.testedBy',
          },
          images,
        ),
      ]),
      {type: 'pageBreak'},
      ...part(
        titles.guidance,
        EIC_GUIDANCE.flatMap(([title, text]): LayoutNode[] => [subHeading(title), paragraph(text, 8.5)]),
      ),
    ],
  });
  return document(`${CERTIFICATE_TITLES[kind]!} ${printed(details.serialNumber)}`.trim(), images, sequences);
}
