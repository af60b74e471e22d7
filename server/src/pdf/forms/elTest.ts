// The emergency lighting periodic inspection and test certificate as BS 5266-1's model form
// lays it out on three pages: Parts 1 to 6 on the first, Parts 7 to 9 (the system, the
// nineteen items and the instruments) on the second, Parts 10 and 11 on the third, so that
// Part 8's references to "page 1 (PART 4)" and "page 3 (PART 10)" hold.
import {brandHeader, document, footer, objectAt, type FormContext, type JsonObject} from './common.ts';
import {CERTIFICATE_TITLES, detailsOf} from './generic.ts';
import type {LayoutDocument, LayoutNode, TableRow} from './layout.ts';
import {fieldTable, GROUP_FILL, keptPart, paragraph, part, printed, RULE_COLOUR, subHeading} from './pieces.ts';
import {LABEL_FILL} from './common.ts';
import {detailsOfParties, partFields, rowTable, rowsWithContent, signatory, tickTable, wording, type Printing} from './safetyParts.ts';

export const EL_TEST_PART_TITLES = [
  'Part 1: Details of the Contractor, Client and Installation',
  'Part 2: Details of the Emergency Lighting System Installation',
  'Part 3: Certification',
  'Part 4: Details of Variations from BS 5266-1 and BS EN 50172',
  'Part 5: Related Reference Documents',
  'Part 6: Next Inspection',
  'Part 7: Installed Emergency Lighting System',
  'Part 8: Results of Inspection and Testing',
  'Part 9: Test Instruments Used',
  'Part 10: Additional Details of Variations from BS 5266-1',
  'Part 11: Details on Alternative Method Used to Verify Illumination Requirement',
] as const;

/** The nineteen items in their four clause groups, as the model form numbers them. */
export const EL_TEST_ITEM_GROUPS: readonly {title: string; subtitle?: string; items: readonly string[]}[] = [
  {
    title: 'Daily Inspection (Clause 7A.2 of BS EN 50172)',
    items: [
      '1. Central power supply status indicators visually checked for correct operation',
      '2. Self-contained emergency luminaires, visual check or central monitoring used',
      '3. Faults/corrective actions for daily inspection recorded',
    ],
  },
  {
    title: 'Monthly Inspection and Test (Clause 7A.3 of BS EN 50172)',
    subtitle: 'In addition to daily inspections, Clause 7A.2',
    items: [
      '4. Emergency mode activated by simulating failure of supply for a duration allowing lamps to operate',
      '5. All emergency luminaires and externally illuminated safety signs checked present and functioning correctly',
      '6. At the end of the test period, supply restored and indicators checked',
      '7. Automatic test system status indicators verified',
      '8. Correct operation of system monitors verified',
      '9. Results recorded in logbook',
    ],
  },
  {
    title: 'Annual Inspection and Test (Clause 7A.4 of BS EN 50172)',
    subtitle: 'According to initial verification, Clause 7.3',
    items: [
      '10. Full functional test of each emergency luminaire by simulating a failure of the normal supply for the rated duration',
      '11. All emergency luminaires and externally illuminated safety signs visually inspected (location, orientation, damage, dirt/dust)',
      '12. At the end of full system duration test, supply restored and indicators verified. Where an automatic test system is used, status indicators or remote displays checked',
      '13. Central system monitors and indicators verified',
      '14. Verification of correct operation of the inhibition mode and rest mode of emergency luminaires in accordance with EN IEC 60598-2-22, where applicable',
      '15. Verification of the absence of obstacles likely to impede visibility of safety signs',
      '16. Results recorded in logbook',
      '17. Precautions applied (testing when building empty, or alternate luminaires tested, to avoid loss of coverage during recharge period)',
    ],
  },
  {
    title: 'Five-Year Verification (Clause 7A.5 of BS EN 50172)',
    subtitle: 'In addition to the annual inspection and test Clause 7A.4',
    items: [
      '18. Photometric test to verify illumination requirements (BS EN 1838) are satisfactory, as used for the original design',
      '19. Results recorded in logbook',
    ],
  },
];

const PURPOSES: [string, string][] = [
  ['purposeEscapeLighting', 'Emergency escape lighting'],
  ['purposeLocalAreaLighting', 'Emergency local area lighting'],
  ['purposeStandbyLighting', 'Standby lighting'],
  ['purposeOpenAreaAntiPanic', 'Open area (anti-panic) lighting'],
  ['purposeHighRiskTaskArea', 'High-risk task area lighting'],
];
const ARRANGEMENTS: [string, string][] = [
  ['arrangementSelfContained', 'Self-contained emergency lighting'],
  ['arrangementCentralBattery', 'Central battery system'],
  ['arrangementCombinedLuminaire', 'Combined emergency luminaire'],
  ['arrangementStandbyGenerator', 'Standby generator'],
];
const INSPECTION_KINDS: [string, string][] = [
  ['isDailyInspection', 'Daily inspection'],
  ['isMonthlyInspection', 'Monthly inspection'],
  ['isAnnualInspection', 'Annual inspection'],
  ['isFiveYearlyInspection', 'Five-yearly inspection'],
];

const CERTIFY =
  'I/We being the person(s) responsible certify that the emergency lighting system has been inspected and tested in accordance with BS 5266-1:2025, BS EN 1838:2024 and BS EN 50172:2024.';
const LIABILITY =
  'This certificate is evidence of compliance with relevant British Standards. The recipient may rely on this certificate as evidence of compliance with legislation. Liability could arise on the part of any organisation or person that issues a certificate without due care in ensuring its validity.';

/** "Yes", "No" or blank; a stored true or false reads as Yes or No, other text prints as stored. */
export function automaticTestAnswer(value: unknown): string {
  if (value === true || value === 'true') return 'Yes';
  if (value === false || value === 'false') return 'No';
  return printed(value);
}

/** An item prints as recorded: ✓, ✗ or N/A, blank when nothing was recorded. */
function itemTable(part8: JsonObject): LayoutNode {
  let n = 0;
  const rows: TableRow[] = [];
  for (const group of EL_TEST_ITEM_GROUPS) {
    rows.push({fill: GROUP_FILL, bold: true, cells: [{text: group.subtitle ? `${group.title}: ${group.subtitle}` : group.title, colspan: 2}]});
    for (const text of group.items) rows.push([text, {text: printed(part8[`item${++n}`]), align: 'center', bold: true}]);
  }
  return {type: 'table', columns: [12, 1.2], size: 7, padding: [1.5, 3, 1.5, 3], ruleColor: RULE_COLOUR, rows};
}

const ITEM_KEYS = Array.from({length: 19}, (_, i) => `item${i + 1}`);
const SIGNATORY_KEYS = ['signatory1', 'signatory2'].flatMap((n) => ['Name', 'Signature', 'Position', 'Date'].map((k) => `${n}${k}`));

function variations(value: JsonObject, detailsKey: string, detailsLabel: string): LayoutNode {
  return fieldTable(partFields({clauseNo: 'Clause No.', additionalPageNo: 'See additional page No.', [detailsKey]: detailsLabel}, value), 1);
}

/** The BS 5266-1 periodic inspection and test certificate of an emergency lighting system. */
export function elTestForm(payload: JsonObject, context: FormContext): LayoutDocument {
  const images: Record<string, string> = {};
  const p: Printing = {context, images};
  const details = detailsOf(payload);
  const at = (key: string) => objectAt(payload, key);
  const part3 = at('part3');
  const part5 = at('part5');
  const part7 = at('part7');
  const part8 = at('part8');
  const part9 = at('part9');
  const title = CERTIFICATE_TITLES.ELTest!;
  const t = EL_TEST_PART_TITLES;
  const page1: LayoutNode[] = [
    brandHeader(title, `BS 5266-1 and BS EN 50172 · Serial number ${printed(details.serialNumber)}`, context, images),
    keptPart(t[0], detailsOfParties(at('part1'))),
    keptPart(t[1], [
      fieldTable(
        partFields(
          {description: 'Description and extent of the installation covered by this certificate', additionalPageNo: 'See additional page No.'},
          at('part2'),
        ),
        1,
      ),
    ]),
    ...part(t[2], [
      paragraph(CERTIFY),
      signatory('Signatory 1', part3, 'signatory1', 'part3.signatory1', p),
      signatory('Signatory 2', part3, 'signatory2', 'part3.signatory2', p),
      ...(() => {
        const others = partFields({}, part3, SIGNATORY_KEYS);
        return others.length ? [fieldTable(others)] : [];
      })(),
      paragraph(LIABILITY, 7),
    ]),
    keptPart(t[3], [variations(at('part4'), 'variationDetails', 'Details of variations')]),
    keptPart(t[4], [
      subHeading('Most recent EICR / EIC / Minor Works'),
      fieldTable(partFields({eicrReportNo: 'Report No.', eicrDate: 'Date', eicrState: 'State'}, part5, ['otherDocuments', 'otherRefNo']), 3, 8, [1.2, 2]),
      subHeading('Other documents'),
      fieldTable(partFields({otherDocuments: 'Documents', otherRefNo: 'Ref No.'}, part5, ['eicrReportNo', 'eicrDate', 'eicrState']), 2),
    ]),
    keptPart(t[5], [fieldTable(partFields({recommendedInterval: 'Recommendation for next inspection interval'}, at('part6')), 1)]),
  ];
  const classification = rowsWithContent(part7.classificationRows);
  const page2: LayoutNode[] = [
    keptPart(t[6], [
      subHeading('Purpose of emergency lighting'),
      tickTable(PURPOSES, part7, 3),
      fieldTable([['Is an automatic test system fitted:', automaticTestAnswer(part7.autoTestSystemFitted)]], 1, 7.5, [5, 4]),
      subHeading('Arrangement of emergency lighting'),
      tickTable(ARRANGEMENTS, part7, 2),
      fieldTable([['Other (state):', printed(part7.arrangementOther)]], 1, 7.5, [2, 8]),
      subHeading('Classification of operation (see Annex F of BS 5266-1: 2025)'),
      rowTable(
        [
          ['type', 'Type', 1],
          ['mode', 'Mode', 1],
          ['facilities', 'Facility', 1],
          ['durationHours', 'Duration (Hrs)', 1],
        ],
        classification,
        'No classification recorded.',
      ),
      fieldTable(
        partFields(
          {modificationsDetails: 'Details of additions or modifications to the system or the premises since original installation'},
          part7,
          [...PURPOSES, ...ARRANGEMENTS].map(([key]) => key).concat(['autoTestSystemFitted', 'arrangementOther', 'classificationRows']),
        ),
        1,
        7.5,
      ),
    ]),
    keptPart(t[7], [
      wording(
        [
          'Where a declared outcome is identified by an ',
          {text: '✗', bold: true},
          ', the details of the variation must be accurately recorded on page 1 (PART 4) and where required, page 3 (PART 10). ',
          {text: '✓', bold: true},
          ' indicates satisfactory; ',
          {text: '✗', bold: true},
          ' indicates a variation identified; ',
          {text: 'N/A', bold: true},
          ' indicates not applicable to the particular installation.',
        ],
        7,
      ),
      tickTable(INSPECTION_KINDS, part8, 4),
      itemTable(part8),
      ...(() => {
        const others = partFields({}, part8, [...ITEM_KEYS, ...INSPECTION_KINDS.map(([key]) => key)]);
        return others.length ? [fieldTable(others)] : [];
      })(),
    ]),
    keptPart(t[8], [
      paragraph('Where item 18 in PART 8 is carried out by measurement, details of instruments MUST be recorded.', 7),
      {
        type: 'table',
        columns: [2, 3, 3],
        size: 7.5,
        ruleColor: RULE_COLOUR,
        header: [{fill: LABEL_FILL, bold: true, cells: ['Instrument', 'Model', 'Serial No.']}],
        rows: [
          ['Light meter', printed(objectAt(part9, 'lightMeter').model), printed(objectAt(part9, 'lightMeter').serialNo)],
          ['Other (if any)', printed(objectAt(part9, 'other').model), printed(objectAt(part9, 'other').serialNo)],
        ],
      },
    ]),
  ];
  const page3: LayoutNode[] = [
    keptPart(t[9], [
      paragraph('Continuation of PART 4, page 1.', 7.5),
      variations(at('part10'), 'additionalVariationDetails', 'Additional details of variations'),
    ]),
    keptPart(t[10], [fieldTable(partFields({details: 'Where applicable:', additionalPageNo: 'See additional page No.'}, at('part11')), 1)]),
  ];
  return document(`${title} ${printed(details.serialNumber)}`.trim(), images, [
    {footer: footer(details), content: [...page1, {type: 'pageBreak'}, ...page2, {type: 'pageBreak'}, ...page3]},
  ]);
}
