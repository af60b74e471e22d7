// The PV array test report of BS EN 62446-1: the extent and isolation points, a column per
// array (six to a page, the item column on each), then the declaration with both signers
// and the recommended next inspection.
import {brandHeader, document, footer, isObject, objectAt, type FormContext, type JsonObject} from './common.ts';
import {CERTIFICATE_TITLES, detailsOf} from './generic.ts';
import type {LayoutDocument, LayoutNode} from './layout.ts';
import {fieldTable, keptPart, paragraph, part, printed} from './pieces.ts';
import {columnTables, detailsPart, outcome, passage, signer, type ColumnRow, type FormPrinting} from './recordParts.ts';

export const SOLAR_PART_TITLES = {
  details: 'Part 1: Details of the contractor, client and installation',
  system: 'Part 2: Details of the solar PV system',
  arrays: 'Part 3: Array test results',
  declaration: 'Part 4: Inspection declaration',
} as const;

export const ARRAYS_PER_PAGE = 6;

const GROUPS: [group: string, fields: [key: string, label: string][]][] = [
  [
    'Array parameters',
    [
      ['arrayNumber', 'Array number'],
      ['module', 'Module make / model'],
      ['quantity', 'Quantity'],
      ['moduleVocStc', 'Module Voc (STC), V'],
      ['moduleIscStc', 'Module Isc (STC), A'],
      ['mppt', 'MPPT reference'],
    ],
  ],
  [
    'String overcurrent protective device',
    [
      ['overcurrentType', 'Type'],
      ['overcurrentRatingA', 'Rating, A'],
      ['overcurrentDcRatingV', 'DC rating, V'],
      ['overcurrentCapacityKa', 'Capacity, kA'],
    ],
  ],
  [
    'Wiring',
    [
      ['wiringType', 'Cable type'],
      ['wiringPositiveMm2', 'Positive conductor, mm²'],
      ['wiringEarthMm2', 'Earth conductor, mm²'],
    ],
  ],
  [
    'String test',
    [
      ['stringVocV', 'Voc, V'],
      ['stringIscA', 'Isc, A'],
      ['irradianceWm2', 'Irradiance, W/m²'],
    ],
  ],
  [
    'Array insulation resistance',
    [
      ['insulationTestVoltageV', 'Test voltage, V'],
      ['positiveEarthMohm', 'Positive to earth, MΩ'],
      ['negativeEarthMohm', 'Negative to earth, MΩ'],
    ],
  ],
  [
    'Inverter',
    [
      ['inverterMake', 'Make / model'],
      ['inverterSerial', 'Serial number'],
    ],
  ],
];

const OTHER_TESTS: [key: string, label: string][] = [
  ['polarity', 'Polarity'],
  ['earthContinuity', 'Earth continuity'],
  ['switchgearFunctioning', 'Switchgear functioning'],
  ['inverterFunctioning', 'Inverter functioning'],
  ['lossOfMainsTest', 'Loss of mains test'],
];

export const SOLAR_DECLARATION_TEXT =
  'I, being the person responsible for the inspection and testing of the solar PV system (as indicated by the signature below), particulars of which are described above, having exercised reasonable skill and care when carrying out the inspection and testing, hereby certify that the said work for which I have been responsible is, to the best of my knowledge and belief, in accordance with BS 7671 and BS EN 62446. The extent of liability of the signatory is limited to the work described above.';

function rows(): ColumnRow<JsonObject>[] {
  const out: ColumnRow<JsonObject>[] = [];
  for (const [group, fields] of GROUPS) {
    fields.forEach(([key, label], i) => out.push({...(i === 0 ? {group} : {}), label, cell: (array) => printed(array[key])}));
  }
  OTHER_TESTS.forEach(([key, label], i) => out.push({...(i === 0 ? {group: 'Other tests'} : {}), label, cell: (array) => outcome(array[key])}));
  return out;
}

/** The report of a solar array test print payload. */
export function solarArrayTestForm(payload: JsonObject, context: FormContext): LayoutDocument {
  const p: FormPrinting = {context, images: {}};
  const details = detailsOf(payload);
  const test = objectAt(payload, 'testDetails');
  const declaration = objectAt(payload, 'declaration');
  const arrays = Array.isArray(test.arrays) ? test.arrays.filter(isObject) : [];
  const title = CERTIFICATE_TITLES.SolarArrayTest!;
  const content: LayoutNode[] = [
    brandHeader(title, `BS EN 62446-1 · Serial number ${printed(details.serialNumber)}`, context, p.images),
    detailsPart(SOLAR_PART_TITLES.details, objectAt(payload, 'part1')),
    keptPart(SOLAR_PART_TITLES.system, [
      ...passage('Extent of the electrical installation covered by this report', test.extentOfInstallation),
      fieldTable(
        [
          ['Location of main isolator', printed(test.mainIsolatorLocation)],
          ['Location of inverter', printed(test.inverterLocation)],
        ],
        2,
      ),
    ]),
    ...part(SOLAR_PART_TITLES.arrays, [
      paragraph('Other tests: ✓ satisfactory, ✗ unsatisfactory, N/A not applicable.', 7),
      // Each set of six arrays has a page of its own, so an array's column never reads against another page's items.
      ...columnTables(rows(), arrays, (array, index) => `Array ${printed(array.arrayNumber) || index + 1}`, {
        perTable: ARRAYS_PER_PAGE,
        itemWidth: 4.5,
        size: 7,
      }).flatMap((table, i): LayoutNode[] => (i === 0 ? [table] : [{type: 'pageBreak'}, table])),
    ]),
    keptPart(SOLAR_PART_TITLES.declaration, [
      paragraph(SOLAR_DECLARATION_TEXT, 8),
      signer(p, 'declaration.inspector', 'Inspected and tested by', {
        name: declaration.inspectorName,
        signature: declaration.inspectorSignature,
        position: declaration.inspectorPosition,
        date: declaration.inspectorDate,
      }),
      signer(p, 'declaration.reviewer', 'Report authorised by', {
        name: declaration.reviewerName,
        signature: declaration.reviewerSignature,
        position: declaration.reviewerPosition,
        date: declaration.reviewerDate,
      }),
      fieldTable([['Recommended next inspection', printed(declaration.nextInspectionDate)]], 1),
    ]),
  ];
  return document(`${title} ${printed(details.serialNumber)}`.trim(), p.images, [{footer: footer(details), content}]);
}
