// The minor electrical installation works certificate in the order of the BS 7671 model form:
// Part 1 the parties, Part 2 the work with its earthing and bonding, Parts 3 and 4 one column
// per altered or extended circuit (board and instruments once), Part 5 the declaration.
import {brandHeader, document, footer, isObject, objectAt, type FormContext, type JsonObject} from './common.ts';
import {CERTIFICATE_TITLES, detailsOf, revisionLine} from './generic.ts';
import type {LayoutDocument, LayoutNode} from './layout.ts';
import {fieldTable, keptPart, labelledFields, paragraph, part, printed, subHeading} from './pieces.ts';
import {columnTables, detailsPart, outcome, passage, signer, type ColumnRow, type FormPrinting} from './recordParts.ts';

export const MW_PART_TITLES = {
  details: 'Part 1: Details of the contractor, client and installation',
  work: 'Part 2: Details of the minor works',
  circuits: 'Part 3: Details of the circuit(s) altered or extended',
  tests: 'Part 4: Test results for the circuit(s) altered or extended',
  declaration: 'Part 5: Declaration',
} as const;

const EARTHING_BOXES = ['TN-C', 'TN-S', 'TN-C-S', 'TT', 'IT'] as const;

const BONDING: [key: string, label: string][] = [
  ['earthingConductor', 'Earthing conductor'],
  ['bondingWater', 'Main protective bonding: water'],
  ['bondingGas', 'Main protective bonding: gas'],
  ['bondingOil', 'Main protective bonding: oil'],
  ['bondingOther', 'Main protective bonding: other'],
];

function statement(amendedTo: string, am4: boolean): string {
  const certify = `I CERTIFY that the work covered by this certificate does not impair the safety of the existing installation and that the work has been designed, constructed, inspected and tested in accordance with BS 7671: 2018, amended to ${amendedTo}`;
  return am4
    ? `${certify} and that to the best of my knowledge and belief, at the time of my inspection, complied with BS 7671: 2018 (as amended) except as detailed in PART 2 of this certificate.`
    : `${certify} (date) and that to the best of my knowledge and belief, at the time of my inspection, complied with BS 7671: 2018+A3:2024 except as detailed in PART 2 of this certificate. In addition, I further certify that the electrical installation work covered by this Certificate complies with the relevant parts of the Building (Scotland) Regulations 2004.`;
}

const at = (value: JsonObject, path: string): unknown => {
  const keys = path.split('.');
  return objectAt(value, ...keys.slice(0, -1))[keys.at(-1)!];
};

type Amendment = 'AM3' | 'AM4';
type CircuitRow = ColumnRow<JsonObject> & {only?: Amendment};

/**
 * The rows of the certificate's amendment; a row of the other amendment's form prints only
 * where a circuit holds a value under it, so nothing stored is left off.
 */
function forAmendment(rows: readonly CircuitRow[], circuits: readonly JsonObject[], am4: boolean): ColumnRow<JsonObject>[] {
  const own: Amendment = am4 ? 'AM4' : 'AM3';
  return rows.filter((row) => !row.only || row.only === own || circuits.some((c) => row.cell(c) !== ''));
}

function circuitRows(): CircuitRow[] {
  const d = (path: string) => (c: JsonObject) => printed(at(objectAt(c, 'circuitDetails'), path));
  return [
    {label: 'Description and reference number', cell: d('circuitDescription')},
    {label: 'Installation reference method', cell: d('installationReferenceMethod')},
    {label: 'Number of conductors', cell: d('numberOfConductors'), only: 'AM3'},
    {label: 'Live conductor csa (mm²)', cell: d('csaLiveMm2')},
    {label: 'cpc csa (mm²)', cell: d('csaCpcMm2')},
    {group: 'Overcurrent protective device', label: 'BS (EN)', cell: d('overcurrent.bsEn')},
    {label: 'Type', cell: d('overcurrent.type')},
    {label: 'Rating (A)', cell: d('overcurrent.rating')},
    {label: 'Breaking capacity (kA)', cell: d('overcurrent.breakingCapacityKa'), only: 'AM4'},
    {group: 'RCD', label: 'BS (EN)', cell: d('rcd.bsEn')},
    {label: 'Type', cell: d('rcd.type')},
    {label: 'Rating (A)', cell: d('rcd.rating')},
    {label: 'IΔn (mA)', cell: d('rcd.operatingCurrent')},
    {label: 'Rated time delay (ms)', cell: d('rcd.ratedTimeDelayMs'), only: 'AM4'},
    {group: 'AFDD', label: 'BS (EN)', cell: d('afdd.bsEn')},
    {label: 'Type', cell: d('afdd.type')},
    {label: 'Rating (A)', cell: d('afdd.rating')},
    {group: 'SPD', label: 'BS (EN)', cell: d('spd.bsEn')},
    {label: 'Type', cell: d('spd.type')},
  ];
}

/** The instruments under the amendment's labels, with an older record's other values where they differ. */
function instrumentFields(instruments: JsonObject, am4: boolean): [string, string][] {
  const v = (key: string) => printed(instruments[key]);
  const am4Fields: [string, string][] = [
    ['Multifunction tester serial no.', v('multifunctionSerial')],
    ['Other instrument(s)', v('otherDescription')],
    ['Other serial no(s).', v('otherSerialNumbers')],
  ];
  const am3Fields: [string, string][] = [
    ['Multifunction tester', v('multifunction')],
    ['Other(s)', v('other')],
  ];
  const own = am4 ? am4Fields : am3Fields;
  const shown = new Set(own.map(([, value]) => value));
  return [...own, ...(am4 ? am3Fields : am4Fields).filter(([, value]) => value !== '' && !shown.has(value))];
}

function testRows(): ColumnRow<JsonObject>[] {
  const t =
    (path: string, mark = false) =>
    (c: JsonObject) => {
      const value = at(objectAt(c, 'testResults'), path);
      return mark ? outcome(value) : printed(value);
    };
  return [
    {group: 'Continuity', label: 'Protective conductor (R1 + R2) (Ω)', cell: t('continuity.r1r2')},
    {label: 'R2 (where applicable) (Ω)', cell: t('continuity.r2')},
    {group: 'Ring final circuit continuity', label: 'L/L (Ω)', cell: t('ringContinuity.ll')},
    {label: 'N/N (Ω)', cell: t('ringContinuity.nn')},
    {label: 'cpc/cpc (Ω)', cell: t('ringContinuity.cpc')},
    {group: 'Insulation resistance', label: 'L/L (MΩ)', cell: t('insulationResistance.ll')},
    {label: 'L/E (MΩ)', cell: t('insulationResistance.le')},
    {label: 'Test voltage (V)', cell: t('insulationResistance.testVoltage')},
    {group: 'Polarity and earth fault loop impedance', label: 'Polarity satisfactory', cell: t('polaritySatisfactory', true)},
    {label: 'Maximum measured Zs (Ω)', cell: t('maxZsMeasured')},
    {group: 'Functionality', label: 'RCD test button', cell: t('functionality.rcdTestButton', true)},
    {label: 'AFDD test button', cell: t('functionality.afddTestButton', true)},
    {label: 'SPD functionality', cell: t('functionality.spdFunctionality', true)},
    {label: 'RCD time at IΔn (ms)', cell: t('functionality.rcdDisconnectionTime')},
  ];
}

function theWork(part2: JsonObject, am4: boolean): LayoutNode[] {
  const conductors = objectAt(part2, 'protectiveConductors');
  const systemType = printed(part2.systemType);
  const earthing: [string, string][] = am4
    ? [['System type and earthing arrangement', systemType]]
    : [
        ...EARTHING_BOXES.map((box): [string, string] => [box, systemType === box ? '✓' : '']),
        ...(systemType !== '' && !(EARTHING_BOXES as readonly string[]).includes(systemType) ? [['Other', systemType] as [string, string]] : []),
      ];
  const departures = `Details of any departures from BS 7671 (Regulations 120.3,${am4 ? ' 133.1.2,' : ''} 133.1.3 & 133.5)`;
  // Fields the form no longer asks for but an older record still holds print as stored.
  const older = labelledFields(
    {},
    Object.fromEntries(['overcurrentProtectiveDevice', 'rcdGfciProtection'].filter((k) => k in part2).map((k) => [k, part2[k]!])),
  );
  return part(MW_PART_TITLES.work, [
    ...passage('Description of the minor works', part2.descriptionOfWork),
    fieldTable([['Date of completion of the minor works', printed(part2.dateCompleted)]], 1),
    subHeading(am4 ? 'Supply characteristics and earthing arrangements' : 'System type and earthing arrangements'),
    fieldTable(earthing, am4 ? 1 : 5, 8, [2, 1]),
    fieldTable([['Zs at the distribution board / consumer unit (Ω)', printed(part2.zsAtDb)]], 1),
    subHeading('Main protective conductors'),
    fieldTable(
      [...BONDING.map(([key, label]): [string, string] => [label, outcome(conductors[key])]), ['Other (state)', printed(conductors.bondingOtherName)]],
      2,
    ),
    ...passage('Comments on the existing installation (see Regulation 644.1.2)', part2.commentsOnExistingInstallation),
    ...(am4 || printed(part2.pageNo) !== '' ? [fieldTable([['Comments continued on page no.', printed(part2.pageNo)]], 1)] : []),
    ...passage(departures, part2.departuresDetails),
    fieldTable(
      [
        ['BS 7671: 2018, as amended to', printed(part2.bs7671AmendmentDate)],
        ['(date) for the circuit altered or extended', printed(part2.circuitAlteredDate)],
        ['Details of permitted exceptions (Regulation 411.3.3)', printed(part2.permittedExceptions)],
        ['Where applicable, a suitable risk assessment is attached', outcome(part2.riskAssessmentAttached)],
        ...older,
      ],
      1,
    ),
  ]);
}

/** The certificate of a minor works print payload. */
export function minorWorksForm(payload: JsonObject, context: FormContext): LayoutDocument {
  const am4 = payload.certificateRevision === 'AM4';
  const p: FormPrinting = {context, images: {}};
  const details = detailsOf(payload);
  const part2 = objectAt(payload, 'part2');
  const part3 = objectAt(payload, 'part3');
  const listed = Array.isArray(part2.circuits) ? part2.circuits.filter(isObject) : [];
  const circuits = listed.length ? listed : [{}];
  const instruments = objectAt(part2, 'testInstruments');
  const title = CERTIFICATE_TITLES.MinorWorks!;
  const circuitHeading = (_: JsonObject, index: number) => `Circuit ${index + 1}`;
  const content: LayoutNode[] = [
    brandHeader(title, `${revisionLine(payload)} · Serial number ${printed(details.serialNumber)}`, context, p.images),
    paragraph('To be used only for minor electrical work which does not include the provision of a new circuit.', 7.5),
    detailsPart(MW_PART_TITLES.details, objectAt(payload, 'part1')),
    ...theWork(part2, am4),
    ...part(MW_PART_TITLES.circuits, [
      fieldTable(
        [
          ['Distribution board / consumer unit reference', printed(part2.dbReference)],
          ['Location and type', printed(part2.dbLocation)],
        ],
        2,
      ),
      ...columnTables(forAmendment(circuitRows(), circuits, am4), circuits, circuitHeading, {perTable: 3, itemWidth: 4}),
    ]),
    ...part(MW_PART_TITLES.tests, [
      ...columnTables(testRows(), circuits, circuitHeading, {perTable: 3, itemWidth: 4}),
      subHeading('Test instruments used'),
      fieldTable(instrumentFields(instruments, am4), 1),
    ]),
    keptPart(MW_PART_TITLES.declaration, [
      paragraph(statement(printed(part3.bs7671AmendmentDate), am4), 8),
      fieldTable(
        [
          ['I certify the above statement is true', outcome(part3.confirmationOfSafety)],
          ...(printed(part3.declarationDate) !== '' ? [['Date of declaration', printed(part3.declarationDate)] as [string, string]] : []),
        ],
        1,
      ),
      signer(p, 'part3.inspector', 'Contractor / inspector', {
        name: part3.inspectorName,
        signature: part3.inspectorSignature,
        position: part3.inspectorPosition,
        date: part3.inspectorDate,
      }),
      signer(
        p,
        'part3.reviewer',
        'Reviewed by qualified supervisor',
        {name: part3.reviewerName, signature: part3.reviewerSignature, date: part3.reviewerDate},
        false,
      ),
    ]),
  ];
  return document(`${title} ${printed(details.serialNumber)}`.trim(), p.images, [{footer: footer(details), content}]);
}
