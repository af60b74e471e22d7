// The emergency lighting installation certificate as BS 5266-1:2025's four model forms:
// completion, design, installation and verification. Each form starts a page of its own,
// headed with its name, the installation address and the serial, so that a form can be
// handed to whoever signs it and still name the installation.
import {brandHeader, document, footer, isObject, objectAt, LABEL_FILL, type FormContext, type JsonObject} from './common.ts';
import {
  CHECKLIST_LEGEND,
  EL_DESIGN_ITEMS,
  EL_INSTALLATION_ITEMS,
  EL_VERIFICATION_ITEMS,
  VERIFICATION_LEGEND,
  type ChecklistEntry,
} from '../../../../web/domain/elInstallCatalogues.ts';
import {CERTIFICATE_TITLES, detailsOf} from './generic.ts';
import type {Cell, LayoutDocument, LayoutNode, Run, TableRow} from './layout.ts';
import {fieldTable, keptPart, paragraph, part, partHeading, printed, RULE_COLOUR} from './pieces.ts';
import {detailsOfParties, partFields, rowTable, rowsWithContent, signatory, tickTable, wording, type Printing} from './safetyParts.ts';

export const EL_INSTALL_FORM_NAMES = ['Form 1: Completion', 'Form 2: Design', 'Form 3: Installation', 'Form 4: Verification'] as const;

const SUB_ITEM_FILL = '#f5f7fa';
const STANDARDS: Run[] = [
  {text: 'BS 5266-1:2025', italic: true},
  {text: ', '},
  {text: 'BS EN 1838:2024', italic: true},
  {text: ' and '},
  {text: 'BS EN 50172:2024', italic: true},
];

const INSTALLATION_TYPE: [string, string][] = [
  ['new', 'New'],
  ['addition', 'An addition'],
  ['alteration', 'An alteration'],
];

function description(value: JsonObject): LayoutNode {
  return keptPart('Part 2: Details of the Emergency Lighting System Installation', [
    fieldTable(partFields({description: 'Description and extent of the installation'}, value, ['installationType', 'additionalPageNo']), 1),
    paragraph('The installation is —', 7.5),
    tickTable(INSTALLATION_TYPE, objectAt(value, 'installationType'), 3),
    fieldTable(partFields({additionalPageNo: 'See additional page No.'}, value, ['description', 'installationType']), 1),
  ]);
}

function variations(title: string, value: JsonObject): LayoutNode {
  return keptPart(title, [
    fieldTable(partFields({clauseNo: 'Clause No.', variationDetails: 'Details of the variation', additionalPageNo: 'See additional page No.'}, value), 1),
  ]);
}

/** A design item's label: its id cut at the first underscore, so D6's sub-items read "D6". */
function itemLabel(entry: ChecklistEntry): string {
  const id = entry.id.split('_')[0]!;
  return entry.parent ? `${id} ${entry.description}` : `${id} — ${entry.description}`;
}

/**
 * The checklist in catalogue order with each answer beside its item, unanswered ones blank;
 * answers stored under an id the catalogue does not hold follow, as stored.
 */
function checklist(title: string, legend: string, catalogue: readonly ChecklistEntry[], value: JsonObject): LayoutNode[] {
  const stored = (Array.isArray(value.items) ? value.items : []).filter(isObject);
  const answer = new Map(stored.map((item) => [printed(item.id), printed(item.outcome)]));
  const known = new Set(catalogue.map((entry) => entry.id));
  const rows: TableRow[] = catalogue.map((entry) => {
    const label: Cell = entry.parent ? {text: itemLabel(entry), padding: [2, 3, 2, 16], fill: SUB_ITEM_FILL} : itemLabel(entry);
    return [entry.clauseNo, label, {text: answer.get(entry.id) ?? '', align: 'center', bold: true}];
  });
  for (const item of stored) {
    if (known.has(printed(item.id))) continue;
    rows.push([printed(item.clauseNo), `${printed(item.id)} — ${printed(item.description)}`, {text: printed(item.outcome), align: 'center', bold: true}]);
  }
  return part(title, [
    paragraph(legend, 7.5),
    {
      type: 'table',
      columns: [1.6, 10, 1.6],
      size: 7.5,
      padding: [2, 3, 2, 3],
      ruleColor: RULE_COLOUR,
      header: [{fill: LABEL_FILL, bold: true, cells: ['Clause No.', 'Items assessed for compliance', 'Declared outcome']}],
      rows,
    },
  ]);
}

function signatories(
  title: string,
  text: LayoutNode,
  value: JsonObject,
  path: string,
  blocks: readonly [key: string, role: string][],
  p: Printing,
): LayoutNode[] {
  return part(title, [
    text,
    ...blocks.map(([key, role]) => signatory(role, objectAt(value, key), '', `${path}.${key}`, p)),
    ...(() => {
      const others = partFields(
        {},
        value,
        blocks.map(([key]) => key),
      );
      return others.length ? [fieldTable(others)] : [];
    })(),
  ]);
}

const declaredAs = (form: string, verb: string, rest: string): LayoutNode =>
  wording([
    `I/we* hereby declare that the emergency lighting system installation, as described in PART 2 of ${form}, has been `,
    {text: verb, bold: true},
    rest,
    ...STANDARDS,
    '.',
  ]);

/** The four forms of the emergency lighting installation certificate, each from a new page. */
export function elInstallForm(payload: JsonObject, context: FormContext): LayoutDocument {
  const images: Record<string, string> = {};
  const p: Printing = {context, images};
  const details = detailsOf(payload);
  const part1 = objectAt(payload, 'part1');
  const installation = objectAt(part1, 'installationDetails');
  const address = [printed(installation.address ?? installation.addressLine1), printed(installation.postcode)].filter(Boolean).join(', ');
  const serial = printed(details.serialNumber);
  const title = CERTIFICATE_TITLES.ELInstall!;
  const form = (n: 1 | 2 | 3 | 4) => objectAt(payload, `form${n}`);
  const at = (n: 1 | 2 | 3 | 4, key: string) => objectAt(form(n), key);
  const formHead = (n: 1 | 2 | 3 | 4): LayoutNode => ({
    type: 'block',
    gap: 3,
    keepWithNext: true,
    children: [
      partHeading(`${EL_INSTALL_FORM_NAMES[n - 1]} · ${title}`),
      fieldTable(
        [
          ['Installation address', address],
          ['Serial number', serial],
        ],
        2,
      ),
    ],
  });
  const documents = rowsWithContent(at(1, 'part5').documents);
  const form1: LayoutNode[] = [
    brandHeader(title, `BS 5266-1:2025, BS EN 1838:2024 and BS EN 50172:2024 · Serial number ${serial}`, context, images),
    formHead(1),
    keptPart('Part 1: Details of the Contractor, Client and Installation', detailsOfParties(part1)),
    description(at(1, 'part2')),
    ...signatories(
      'Part 3: Declaration of Conformity',
      wording([
        'In consequence of acceptance of the appended declarations on ',
        {text: 'Forms 2, 3 and 4', bold: true},
        ', I/we* hereby declare that the emergency lighting system installation, as described in PART 2, conforms to the appropriate recommendations and requirements given in ',
        ...STANDARDS,
        ', except for any variations listed in PART 4.',
      ]),
      at(1, 'part3'),
      'form1_part3',
      [
        ['signatory1', 'Responsible Person'],
        ['signatory2', 'Contractor'],
        ['signatory3', 'Third Signatory'],
      ],
      p,
    ),
    variations('Part 4: Variations from BS 5266-1', at(1, 'part4')),
    keptPart('Part 5: Related Reference Documents', [
      rowTable(
        [
          ['description', 'Document Description', 4],
          ['refNo', 'Ref No.', 2],
        ],
        documents,
        'No documents recorded.',
      ),
      fieldTable(partFields({additionalPageNo: 'See additional page No.'}, at(1, 'part5'), ['documents']), 1),
    ]),
  ];
  const form2: LayoutNode[] = [
    formHead(2),
    description(at(2, 'part2')),
    ...checklist('Part 3: Design Declaration of Conformity', CHECKLIST_LEGEND, EL_DESIGN_ITEMS, at(2, 'part3')),
    variations('Part 4: Variations from BS 5266-1', at(2, 'part4')),
    ...signatories(
      'Part 5: Design',
      declaredAs(
        'Form 2',
        'DESIGNED',
        ' by me/us* and, to the best of my/our* knowledge and belief, the design conforms to the relevant recommendations and requirements given in ',
      ),
      at(2, 'part5'),
      'form2_part5',
      [
        ['signatory1', 'Designer — Signatory 1'],
        ['signatory2', 'Designer — Signatory 2'],
      ],
      p,
    ),
  ];
  const form3: LayoutNode[] = [
    formHead(3),
    description(at(3, 'part2')),
    ...checklist('Part 3: Installation Declaration of Conformity', CHECKLIST_LEGEND, EL_INSTALLATION_ITEMS, at(3, 'part3')),
    variations('Part 4: Variations from BS 5266-1', at(3, 'part4')),
    ...signatories(
      'Part 5: Installation',
      declaredAs(
        'Form 3',
        'INSTALLED',
        ' by me/us* and, to the best of my/our* knowledge and belief, the construction conforms to the relevant recommendations and requirements given in ',
      ),
      at(3, 'part5'),
      'form3_part5',
      [
        ['signatory1', 'Installer — Signatory 1'],
        ['signatory2', 'Installer — Signatory 2'],
        ['qualifiedSupervisor', 'Reviewed by Qualified Supervisor'],
      ],
      p,
    ),
  ];
  const instruments = at(4, 'part4');
  const form4: LayoutNode[] = [
    formHead(4),
    description(at(4, 'part2')),
    ...checklist('Part 3: Verification Declaration of Conformity', VERIFICATION_LEGEND, EL_VERIFICATION_ITEMS, at(4, 'part3')),
    keptPart('Part 4: Test Instruments Used', [
      paragraph('Where verification requirement V8 is carried out by measurement, details of instruments MUST be recorded.', 7.5),
      {
        type: 'table',
        columns: [2, 3, 3],
        size: 7.5,
        ruleColor: RULE_COLOUR,
        header: [{fill: LABEL_FILL, bold: true, cells: ['Instrument', 'Model', 'Serial No.']}],
        rows: (
          [
            ['lightMeter1', 'Light Meter'],
            ['lightMeter2', 'Light Meter (2)'],
            ['other1', 'Other (if any)'],
            ['other2', 'Other (2)'],
          ] as const
        ).map(([key, label]): TableRow => [label, printed(objectAt(instruments, key).model), printed(objectAt(instruments, key).serialNo)]),
      },
    ]),
    variations('Part 5: Variations from BS 5266-1', at(4, 'part5')),
    ...signatories(
      'Part 6: Verification',
      declaredAs(
        'Form 4',
        'VERIFIED',
        ' by me/us* and, to the best of my/our* knowledge and belief, the installation conforms to the relevant recommendations and requirements given in ',
      ),
      at(4, 'part6'),
      'form4_part6',
      [
        ['signatory1', 'Verifier — Signatory 1'],
        ['signatory2', 'Verifier — Signatory 2'],
        ['reviewedBy', 'Reviewed by'],
      ],
      p,
    ),
  ];
  const page = {type: 'pageBreak'} as const;
  return document(`${title} ${serial}`.trim(), images, [{footer: footer(details), content: [...form1, page, ...form2, page, ...form3, page, ...form4]}]);
}
