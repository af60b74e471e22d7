// The ventilation installation and commissioning certificate. Its parts are numbered as the
// form numbers them, one lower than the record's: Part 1 prints the stored system details,
// Part 2 the inspection, Part 3 the commissioning measurements, Part 4 the declaration.
import {brandHeader, document, footer, objectAt, type FormContext, type JsonObject} from './common.ts';
import {CERTIFICATE_TITLES, detailsOf} from './generic.ts';
import type {LayoutDocument, LayoutNode} from './layout.ts';
import {fieldTable, keptPart, paragraph, part, printed, subHeading} from './pieces.ts';
import {detailsOfParties, partFields, rowTable, rowsWithContent, signatory, type Printing} from './safetyParts.ts';

export const VENTILATION_PART_TITLES = [
  'Part 1: System details and installation',
  'Part 2: Inspection of installation',
  'Part 3: Commissioning equipment and airflow measurements',
  'Part 4: Test engineer details',
] as const;

export const VENTILATION_QUESTION_GROUPS: readonly {title: string; description: string; questions: readonly [string, string][]}[] = [
  {
    title: '2b.1 Visual inspections - general (all systems)',
    description: 'Background ventilation, extract terminals and accessibility.',
    questions: [
      ['totalVentilatorAreaCompliant', 'Does the installed equivalent ventilator area meet Table 1.7 or paragraph 1.57, as appropriate?'],
      ['backgroundVentilatorsOpen', 'Have all background ventilators been left in the open position?'],
      ['extractFansCorrect', 'Are the correct number and location of extract fans or terminals installed for Table 1.1 or Table 1.2?'],
      ['installationComplete', 'Is the installation complete, with no obvious defects?'],
      ['internalDoorUndercutsAdequate', 'Do internal doors provide the air-transfer undercut required by paragraph 1.25?'],
      ['packagingRemoved', 'Has all protection and packaging been removed so the system is fully functional?'],
      ['systemsClean', 'Are the systems clean internally and externally?'],
      ['maintenanceAccessProvided', 'Is access provided for routine maintenance and component repair or replacement?'],
    ],
  },
  {
    title: '2b.2 Continuous mechanical systems',
    description: 'Continuous extract and mechanical ventilation with heat recovery systems only.',
    questions: [
      ['terminalDevicesAllowBalancing', 'Are appropriate air terminal devices installed to allow system balance?'],
      ['heatRecoveryAndDuctworkInsulated', 'Are the heat recovery unit and ductwork effectively insulated and sealed in heated and unheated spaces?'],
      ['condensateConnectionComplete', 'Is the condensate connection complete and draining appropriately (MVHR only)?'],
      ['filtersInstalled', 'Are filters installed?'],
      ['ductworkResistanceMinimised', 'For ducted systems, is air resistance and leakage kept to a minimum?'],
    ],
  },
  {
    title: '2b.3 Other inspections - general',
    description: 'Start-up and continuous-operation observations.',
    questions: [
      ['noAbnormalStartupIssues', 'At initial start-up, was the system free from abnormal sound, vibration or unusual smell?'],
      ['noExcessiveContinuousNoise', 'During continuous operation, was the system free from excessive noise?'],
    ],
  },
];

/** An outcome as the form badges it: "Yes" is ✓, "No" and "N/A" as stored, blank when never set. */
export function outcome(value: unknown): string {
  const text = printed(value);
  return text === 'Yes' ? '✓' : text;
}

const AIRFLOW_COLUMNS: [string, string, number][] = [
  ['roomReference', 'Room reference', 3],
  ['measuredHighRateLs', 'Measured high rate (l/s)', 2],
  ['designHighRateLs', 'Design high rate (l/s)', 2],
  ['measuredContinuousRateLs', 'Measured continuous (l/s)', 2],
  ['designContinuousRateLs', 'Design continuous (l/s)', 2],
];

const DECLARATION_KEYS = ['inspectedBy', 'reviewedBy'].flatMap((n) => ['Name', 'Signature', 'Position', 'Date'].map((k) => `${n}${k}`));

/** The ventilation installation and commissioning certificate with its airflow tables. */
export function ventilationTestForm(payload: JsonObject, context: FormContext): LayoutDocument {
  const images: Record<string, string> = {};
  const p: Printing = {context, images};
  const details = detailsOf(payload);
  const system = objectAt(payload, 'part2');
  const inspection = objectAt(payload, 'part3');
  const commissioning = objectAt(payload, 'part4');
  const declaration = objectAt(payload, 'part5');
  const title = CERTIFICATE_TITLES.VentilationTest!;
  const questionKeys = VENTILATION_QUESTION_GROUPS.flatMap((g) => g.questions.map(([key]) => key));
  const measurement = (heading: string, hint: string, key: string, columns: [string, string, number][], empty: string): LayoutNode[] => [
    subHeading(heading),
    paragraph(hint, 7),
    rowTable(columns, rowsWithContent(commissioning[key]), empty),
  ];
  const others = (value: JsonObject, printedElsewhere: readonly string[]) => {
    const fields = partFields({}, value, printedElsewhere);
    return fields.length ? [fieldTable(fields)] : [];
  };
  const content: LayoutNode[] = [
    brandHeader(title, `Installation and commissioning (Approved Document F) · Serial number ${printed(details.serialNumber)}`, context, images),
    keptPart('Contractor, client and installation', detailsOfParties(objectAt(payload, 'part1'))),
    ...part(VENTILATION_PART_TITLES[0], [
      fieldTable(
        partFields({systemClassification: 'System classification', workDetails: 'Details of the work covered by this certificate'}, system, [
          'intermittentFans',
          'installedToManufacturerRequirements',
          'approvedDocumentParagraphsFollowed',
          'deviations',
          'controlsDescription',
          'manualControlsLocation',
        ]),
        1,
      ),
      subHeading('Intermittent extract fan details'),
      rowTable(
        [
          ['reference', 'Reference', 2],
          ['manufacturer', 'Manufacturer', 2],
          ['model', 'Model', 2],
          ['serialNumber', 'Serial number', 2],
          ['location', 'Fan location', 2],
        ],
        rowsWithContent(system.intermittentFans),
        'No fan details recorded.',
      ),
      fieldTable(
        [
          ["Installed in accordance with the manufacturer's requirements?", outcome(system.installedToManufacturerRequirements)],
          ['Have Approved Document F paragraphs 1.12 to 1.83 been followed, where relevant?', outcome(system.approvedDocumentParagraphsFollowed)],
        ],
        1,
        8,
        [10, 1.4],
      ),
      fieldTable(
        partFields(
          {
            deviations: 'Details of deviations from paragraphs 1.12 to 1.83',
            controlsDescription: 'Description of installed controls (timer, humidistat, occupancy sensor, thermal bypass, etc.)',
            manualControlsLocation: 'Location of manual or override controls',
          },
          system,
          ['systemClassification', 'workDetails', 'intermittentFans', 'installedToManufacturerRequirements', 'approvedDocumentParagraphsFollowed'],
        ),
        1,
      ),
    ]),
    ...part(VENTILATION_PART_TITLES[1], [
      fieldTable(
        [
          ['Total installed equivalent area of background ventilators (mm²)', printed(inspection.backgroundVentilatorAreaMm2)],
          ['Total floor area of the dwelling (m²)', printed(inspection.dwellingFloorAreaM2)],
        ],
        1,
        8,
        [10, 2],
      ),
      paragraph('Outcomes: ✓ yes, No, N/A not applicable.', 7),
      ...VENTILATION_QUESTION_GROUPS.flatMap((group): LayoutNode[] => [
        subHeading(`${group.title}: ${group.description}`),
        fieldTable(
          group.questions.map(([key, question]) => [question, outcome(inspection[key])]),
          1,
          7.5,
          [10, 1.4],
        ),
      ]),
      fieldTable([['Additional comments about the inspection', printed(inspection.comments)]], 1),
      ...others(inspection, [...questionKeys, 'backgroundVentilatorAreaMm2', 'dwellingFloorAreaM2', 'comments']),
    ]),
    ...part(VENTILATION_PART_TITLES[2], [
      subHeading('Ventilation test instrument'),
      fieldTable(
        [
          ['Manufacturer', printed(commissioning.equipmentManufacturer)],
          ['Model', printed(commissioning.equipmentModel)],
          ['Serial number', printed(commissioning.equipmentSerialNumber)],
          ['UKAS calibration date', printed(commissioning.ukasCalibrationDate)],
          ['Calibration certificate number', printed(commissioning.calibrationCertificateNumber)],
        ],
        2,
      ),
      ...measurement(
        '3.2 Airflow measurements - intermittent extract fans',
        'For cooker hoods, record only the highest setting.',
        'extractFanMeasurements',
        [
          ['fanReference', 'Fan reference', 4],
          ['measuredExtractRateLs', 'Measured extract rate (l/s)', 3],
          ['designExtractRateLs', 'Design extract rate (l/s)', 3],
        ],
        'No fan measurements recorded.',
      ),
      ...measurement(
        '3.3 Airflow measurements (extract)',
        'Continuous mechanical extract ventilation and MVHR systems.',
        'extractAirflowMeasurements',
        AIRFLOW_COLUMNS,
        'No extract airflow measurements recorded.',
      ),
      ...measurement(
        '3.4 Airflow measurements (supply)',
        'Mechanical ventilation with heat recovery only.',
        'supplyAirflowMeasurements',
        AIRFLOW_COLUMNS,
        'No supply airflow measurements recorded.',
      ),
      ...others(commissioning, [
        'equipmentManufacturer',
        'equipmentModel',
        'equipmentSerialNumber',
        'ukasCalibrationDate',
        'calibrationCertificateNumber',
        'extractFanMeasurements',
        'extractAirflowMeasurements',
        'supplyAirflowMeasurements',
      ]),
    ]),
    keptPart(VENTILATION_PART_TITLES[3], [
      signatory('Contractor / Inspector Declaration', declaration, 'inspectedBy', 'part5.inspectedBy', p),
      signatory('Reviewed by Qualified Supervisor', declaration, 'reviewedBy', 'part5.reviewedBy', p, false),
      ...others(declaration, DECLARATION_KEYS),
    ]),
  ];
  return document(`${title} ${printed(details.serialNumber)}`.trim(), images, [{footer: footer(details), content}]);
}
