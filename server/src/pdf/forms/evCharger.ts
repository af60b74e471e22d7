// The electric vehicle charging equipment installation record of the IET Code of Practice:
// it supplements the installation or minor works certificate of the circuit, whose serial
// stands under the title, and follows the cards' order from Part 2 to Part 5.
import {brandHeader, document, footer, objectAt, type FormContext, type JsonObject} from './common.ts';
import {detailsOf} from './generic.ts';
import type {LayoutDocument, LayoutNode} from './layout.ts';
import {fieldTable, keptPart, paragraph, part, printed, subHeading} from './pieces.ts';
import {detailsPart, outcome, passage, signer, type FormPrinting} from './recordParts.ts';

export const EV_TITLE = 'Electric Vehicle Charging Equipment Installation Record';

export const EV_PART_TITLES = {
  details: 'Part 1: Details of the contractor, client and installation',
  installation: 'Part 2: Charging equipment and installation',
  protection: 'Part 3: Supply, circuit and protective measures',
  testing: 'Part 4: Inspection, testing and commissioning',
  declaration: 'Part 5: Declaration',
} as const;

/** The functional checks in the order of the form. */
export const EV_CHECKS: [key: string, label: string][] = [
  ['polaritySatisfactory', 'Polarity verified'],
  ['rcdTestButtonSatisfactory', 'RCD test button satisfactory'],
  ['rdcDdFunctionalTest', 'RDC-DD functional test satisfactory'],
  ['openPenFunctionalTest', 'Open-PEN protection functional test satisfactory'],
  ['chargerFunctionalTest', 'Charging equipment functional test satisfactory'],
  ['vehicleSimulatorUsed', 'Vehicle simulator used'],
  ['loadManagementTest', 'Load-management operation verified'],
  ['smartFunctionTest', 'Smart charging functions verified'],
  ['communicationTest', 'Communications / monitoring verified'],
  ['labelsAndInstructionsProvided', 'Labels and user instructions provided'],
];

type Section = [heading: string, rows: [label: string, path: string, mark?: boolean][]];

const INSTALLATION: Section[] = [
  [
    'Scope of work',
    [
      ['Installation type', 'installationType'],
      ['Completion date', 'completionDate'],
      ['Associated EIC / Minor Works serial', 'associatedEicSerial'],
    ],
  ],
  [
    'Charging equipment',
    [
      ['Manufacturer', 'charger.manufacturer'],
      ['Model', 'charger.model'],
      ['Serial number', 'charger.serialNumber'],
      ['Firmware version', 'charger.firmwareVersion'],
      ['Rated power (kW)', 'charger.ratedPowerKw'],
      ['Rated current (A)', 'charger.ratedCurrentA'],
      ['Supply', 'charger.phases'],
      ['Charging mode', 'charger.chargingMode'],
      ['Connection', 'charger.connectionType'],
      ['Connector type', 'charger.connectorType'],
    ],
  ],
  [
    'Location and accessibility',
    [
      ['Equipment location', 'location.description'],
      ['Environment', 'location.indoorOutdoor'],
      ['Parking bay reference', 'location.parkingBayReference'],
      ['Accessible charging bay / installation requirements considered', 'location.accessibleBay', true],
    ],
  ],
  [
    'Load management',
    [
      ['Load management installed', 'loadManagement.present', true],
      ['System / method', 'loadManagement.type'],
      ['Maximum demand (A)', 'loadManagement.maximumDemandA'],
      ['Import / export limit', 'loadManagement.importExportLimitation'],
    ],
  ],
  [
    'Notifications and references',
    [
      ['DNO status', 'notifications.dnoStatus'],
      ['DNO reference', 'notifications.dnoReference'],
      ['DNO notification date', 'notifications.dnoDate'],
      ['Building control / Part P reference', 'notifications.buildingControlReference'],
      ['OZEV reference (if applicable)', 'notifications.ozevReference'],
    ],
  ],
];

const PROTECTION: Section[] = [
  [
    'Supply characteristics',
    [
      ['Earthing arrangement', 'supply.earthingArrangement'],
      ['Nominal voltage (V)', 'supply.nominalVoltageV'],
      ['Prospective fault current (kA)', 'supply.prospectiveFaultCurrentKa'],
      ['External loop impedance Ze (Ω)', 'supply.externalLoopImpedanceOhms'],
      ['Earth electrode resistance (Ω)', 'supply.earthElectrodeResistanceOhms'],
    ],
  ],
  [
    'Dedicated circuit',
    [
      ['Distribution board', 'circuit.distributionBoard'],
      ['Circuit reference', 'circuit.circuitReference'],
      ['Wiring system / cable type', 'circuit.wiringSystem'],
      ['Installation method', 'circuit.installationMethod'],
      ['Live conductor CSA (mm²)', 'circuit.liveConductorCsaMm2'],
      ['CPC CSA (mm²)', 'circuit.cpcCsaMm2'],
      ['Cable length (m)', 'circuit.cableLengthM'],
    ],
  ],
  [
    'Overcurrent protection',
    [
      ['BS / EN', 'overcurrentProtection.bsEn'],
      ['Type / curve', 'overcurrentProtection.type'],
      ['Rating (A)', 'overcurrentProtection.ratingA'],
      ['Breaking capacity (kA)', 'overcurrentProtection.breakingCapacityKa'],
    ],
  ],
  [
    'Residual current and DC fault protection',
    [
      ['RCD standard', 'residualProtection.deviceStandard'],
      ['RCD type', 'residualProtection.rcdType'],
      ['IΔn (mA)', 'residualProtection.ratedResidualCurrentMa'],
      ['DC protection method', 'residualProtection.dcProtectionMethod'],
      ['RDC-DD standard', 'residualProtection.rdcDdStandard'],
    ],
  ],
  [
    'Open-PEN and additional protection',
    [
      ['Open-PEN protection required', 'openPenProtection.required', true],
      ['Open-PEN protection method', 'openPenProtection.method'],
      ['Device make / model', 'openPenProtection.deviceMakeModel'],
      ['Surge protective device fitted', 'additionalProtection.spdPresent', true],
      ['SPD details', 'additionalProtection.spdDetails'],
      ['Means of isolation', 'additionalProtection.meansOfIsolation'],
      ['Circuit and equipment labels fitted', 'additionalProtection.labelsFitted', true],
    ],
  ],
];

const TESTS: [string, string][] = [
  ['Continuity R1+R2 (Ω)', 'continuityR1R2Ohms'],
  ['Insulation resistance L-N (MΩ)', 'insulationResistanceLnMohms'],
  ['Insulation resistance L-E (MΩ)', 'insulationResistanceLeMohms'],
  ['Test voltage (V)', 'insulationTestVoltageV'],
  ['Earth fault loop impedance Zs (Ω)', 'earthFaultLoopImpedanceZsOhms'],
  ['RCD trip time (ms)', 'rcdTripTimeMs'],
];

const at = (value: JsonObject, path: string): unknown => {
  const keys = path.split('.');
  return objectAt(value, ...keys.slice(0, -1))[keys.at(-1)!];
};

function sections(value: JsonObject, list: readonly Section[]): LayoutNode[] {
  return list.flatMap(([heading, rows]) => [
    subHeading(heading),
    fieldTable(
      rows.map(([label, path, mark]): [string, string] => [label, mark ? outcome(at(value, path)) : printed(at(value, path))]),
      2,
    ),
  ]);
}

/** The year the amendment names ("BS 7671:2018+A4:2026" → "2026"), else the stored text whole. */
export function amendmentYear(value: unknown): string {
  const text = printed(value);
  return /:(\d{4})$/.exec(text)?.[1] ?? text;
}

/** The record of an EV charger print payload. */
export function evChargerForm(payload: JsonObject, context: FormContext): LayoutDocument {
  const p: FormPrinting = {context, images: {}};
  const details = detailsOf(payload);
  const part2 = objectAt(payload, 'part2');
  const part3 = objectAt(payload, 'part3');
  const part4 = objectAt(payload, 'part4');
  const part5 = objectAt(payload, 'part5');
  const instrument = objectAt(part4, 'testInstrument');
  const associated = printed(part2.associatedEicSerial);
  const subtitle = [
    'IET Code of Practice for Electric Vehicle Charging Equipment Installation',
    `Supplements certificate ${associated || '—'}`,
    `Serial number ${printed(details.serialNumber)}`,
  ].join(' · ');
  const content: LayoutNode[] = [
    brandHeader(EV_TITLE, subtitle, context, p.images),
    paragraph(
      'This record supplements, and does not replace, the Electrical Installation Certificate or Minor Electrical Installation Works Certificate of the circuit supplying the charging equipment.',
      7.5,
    ),
    detailsPart(EV_PART_TITLES.details, objectAt(payload, 'part1')),
    ...part(EV_PART_TITLES.installation, [
      ...sections(part2, INSTALLATION.slice(0, 1)),
      ...passage('Description and extent of work', part2.workDescription),
      ...sections(part2, INSTALLATION.slice(1)),
    ]),
    ...part(EV_PART_TITLES.protection, sections(part3, PROTECTION)),
    ...part(EV_PART_TITLES.testing, [
      subHeading('Electrical test results'),
      fieldTable(
        TESTS.map(([label, key]): [string, string] => [label, printed(part4[key])]),
        2,
      ),
      subHeading('Functional checks'),
      paragraph('✓ completed with a satisfactory result, ✗ not completed or not satisfactory.', 7),
      fieldTable(
        EV_CHECKS.map(([key, label]): [string, string] => [label, outcome(part4[key])]),
        2,
        8,
        [4, 1],
      ),
      subHeading('Test instrument'),
      fieldTable(
        [
          ['Multifunction tester: manufacturer', printed(instrument.manufacturer)],
          ['Model', printed(instrument.model)],
          ['Serial number', printed(instrument.serialNumber)],
        ],
        1,
      ),
      subHeading('Outcome'),
      fieldTable([['Overall result', printed(part4.overallResult)]], 1),
      ...passage('Comments / limitations', part4.comments),
    ]),
    keptPart(EV_PART_TITLES.declaration, [
      paragraph(
        `I CERTIFY that the electric vehicle charging equipment installation described in this record has been installed, inspected, tested and commissioned with reasonable skill and care in accordance with BS 7671: 2018, amended to ${amendmentYear(part5.bs7671Amendment)} (date), including Section 722, except for any departures recorded below. This supplementary record does not replace the Electrical Installation Certificate or Minor Electrical Installation Works Certificate required by BS 7671.`,
        8,
      ),
      fieldTable(
        [
          ['BS 7671 amendment', printed(part5.bs7671Amendment)],
          ['I certify the above statement is true', outcome(part5.declarationAccepted)],
        ],
        1,
      ),
      ...passage('Departures / limitations', part5.departures),
      signer(p, 'part5.installer', 'Contractor / inspector declaration', {
        name: part5.installerName,
        signature: part5.installerSignature,
        position: part5.installerPosition,
        date: part5.installerDate,
      }),
      signer(
        p,
        'part5.reviewer',
        'Reviewed by qualified supervisor',
        {name: part5.reviewerName, signature: part5.reviewerSignature, date: part5.reviewerDate},
        false,
      ),
    ]),
  ];
  return document(`${EV_TITLE} ${printed(details.serialNumber)}`.trim(), p.images, [{footer: footer(details), content}]);
}
