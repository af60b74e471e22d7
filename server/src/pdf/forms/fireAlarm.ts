// The domestic fire alarm certificate as BS 5839-6 sets out its model certificate of design,
// installation and commissioning for Grade C, D and F systems: one certificate in six parts,
// not the separate certificates BS 5839-1 gives non-domestic systems.
import {brandHeader, document, footer, objectAt, type FormContext, type JsonObject} from './common.ts';
import {CERTIFICATE_TITLES, detailsOf} from './generic.ts';
import type {LayoutDocument, LayoutNode} from './layout.ts';
import {fieldTable, keptPart, paragraph, part, printed, subHeading} from './pieces.ts';
import {bracketRow, detailsOfParties, partFields, signatory, tickTable, wording, type Printing} from './safetyParts.ts';

export const FIRE_ALARM_PART_TITLES = [
  'Part 1: Details of the Contractor, Client and Installation',
  'Part 2: Details of the Fire Detection and Fire Alarm System',
  'Part 3: Description of System Grade and System Category',
  'Part 4: Commissioning',
  'Part 5: User Instructions',
  'Part 6: Certification of Design, Installation and Commissioning',
] as const;

const SYSTEM_IS: [string, string][] = [
  ['new', 'New'],
  ['extension', 'Extension'],
  ['modification', 'Modification'],
];
const GRADES: [string, string][] = ['C', 'D1', 'D2', 'F1', 'F2'].map((g) => [g, g]);
const CATEGORIES: [string, string][] = ['LD1', 'LD2', 'LD3', 'PD1', 'PD2'].map((c) => [c, c]);

const COMMISSIONING_CHECKS: [string, string][] = [
  ['testButtonsChecked', 'Test buttons checked'],
  ['allAlarmWarningDevicesOperate', 'All alarm warning devices operate'],
  ['silencingSystemChecked', 'Silencing system checked'],
  ['simulatedSmokeOrAerosolTest', 'Simulated smoke or aerosol test'],
  ['heatTest', 'Heat test'],
  ['bedroomSoundPressureLevel', 'Bedroom sound pressure level (Clause 13.2e)'],
  ['dedicatedCircuitsProvided', 'Dedicated circuit(s) provided'],
  ['protectiveDeviceLabelled', 'Protective device labelled'],
  ['audibleAndVisualIndicationOfMainsFailure', 'Audible and visual indication of mains failure'],
];

const USER_INSTRUCTIONS: [string, string][] = [
  ['operationOfTheSystem', 'Operation of the system'],
  ['actionInEventOfFireAlarm', 'Action to be taken in the event of a fire alarm signal'],
  ['avoidanceOfFalseAlarms', 'Avoidance of false alarms and action in the event of a false alarm'],
  ['warningCarbonMonoxideFalseAlarm', 'Warning that apparent false alarm from carbon monoxide detector(s) may not be false alarm'],
  ['routineTestingOfTheSystem', 'Routine testing of the system'],
  ['servicingAndMaintenanceOfTheSystem', 'Servicing and maintenance of the system (including intervals at which any batteries should be replaced)'],
  ['needToKeepClearSpaceAroundDetectors', 'The need to keep clear space around all detectors and manual call points'],
  ['specialPrecautionsLithiumBatteries', 'Special precautions relevant to any lithium batteries used in the system'],
  ['checkingSystemOnReoccupation', 'Checking the system on reoccupation of the dwelling after a vacation etc.'],
  ['needToAvoidContaminationByPaint', 'The need to avoid contamination of detectors by paint'],
  ['asFittedDrawings', 'As-fitted drawings'],
];

const RESPONSIBILITY: [string, string][] = [
  ['responsibleForDesign', 'Design'],
  ['responsibleForInstallation', 'Installation'],
  ['responsibleForCommissioning', 'Commissioning'],
];

const BS = {text: 'BS 5839-6', italic: true};
const DECLARATION = [
  'I/We the undersigned declare that the occupier*** of the domestic premises (or owner in the case of a house in multiple occupancy) has been provided with written information about essential aspects of the operation and maintenance of the system, in accordance with the recommendations of Clause 24 of ',
  BS,
  ', including the following:',
];
const FOOTNOTE =
  '*** In the case of a newly-built property, and where the future occupier is unknown, the User Instructions should be issued to the builder for onward transmission to the purchaser, together with the related electrical safety certificate.';
const GRADE_NOTE =
  'In the case of Grade C and D systems, the entire system has been tested for satisfactory operation in accordance with the recommendations of Clause 23.3n) of BS 5839-6.';
const LIABILITY =
  'This certificate may be required by an authority responsible for enforcement of fire safety legislation, such as the building control authority or housing authority. The recipient of this certificate might rely on the certificate as evidence of compliance with legislation. Liability could arise on the part of any organisation or person that issues a certificate without due care in ensuring its validity.';

const SIGNATORY_KEYS = ['signatory1', 'signatory2', 'supervisor'].flatMap((n) => ['Name', 'Signature', 'Position', 'Date'].map((k) => `${n}${k}`));

function certification(part6: JsonObject, p: Printing): LayoutNode[] {
  const amendment = printed(part6.bs5839AmendmentDate);
  const others = partFields({}, part6, [
    ...SIGNATORY_KEYS,
    ...RESPONSIBILITY.map(([key]) => key),
    'bs5839AmendmentDate',
    'variations',
    'variationsAdditionalPageNo',
  ]);
  return part(FIRE_ALARM_PART_TITLES[5], [
    paragraph('I/We, being the person(s) responsible (as indicated by my/our signature(s)), for the:'),
    tickTable(RESPONSIBILITY, part6, 3),
    wording([
      'of the fire alarm system, particulars of which are set out in PART 2, CERTIFY that the said work for which I/we have been responsible complies to the best of my/our knowledge and belief and the recommendations of ',
      BS,
      ', amended to ',
      {text: amendment || '          ', bold: true},
      ' (date) for the system described in this certificate, except for the variations, if any, stated below.',
    ]),
    subHeading('Variations (if any)'),
    fieldTable(
      [
        ['Variations', printed(part6.variations)],
        ['See additional page No.', printed(part6.variationsAdditionalPageNo)],
      ],
      1,
    ),
    ...(others.length ? [fieldTable(others)] : []),
    paragraph(GRADE_NOTE, 7.5),
    signatory('Signatory 1', part6, 'signatory1', 'part6.signatory1', p),
    signatory('Signatory 2', part6, 'signatory2', 'part6.signatory2', p),
    signatory('Reviewed by Qualified Supervisor', part6, 'supervisor', 'part6.supervisor', p),
    paragraph(LIABILITY, 7),
  ]);
}

/** The BS 5839-6 certificate of a domestic fire detection and fire alarm system. */
export function fireAlarmForm(payload: JsonObject, context: FormContext): LayoutDocument {
  const images: Record<string, string> = {};
  const p: Printing = {context, images};
  const details = detailsOf(payload);
  const part2 = objectAt(payload, 'part2');
  const part3 = objectAt(payload, 'part3');
  const part4 = objectAt(payload, 'part4');
  const part5 = objectAt(payload, 'part5');
  const instrument = objectAt(part4, 'soundPressureInstrument');
  const title = CERTIFICATE_TITLES.FireAlarm!;
  const content: LayoutNode[] = [
    brandHeader(
      title,
      `Design, installation and commissioning of a Grade C, D or F system in domestic premises (BS 5839-6) · Serial number ${printed(details.serialNumber)}`,
      context,
      images,
    ),
    keptPart(FIRE_ALARM_PART_TITLES[0], detailsOfParties(objectAt(payload, 'part1'))),
    keptPart(FIRE_ALARM_PART_TITLES[1], [
      tickTable(SYSTEM_IS, objectAt(part2, 'systemIs'), 3),
      fieldTable(
        partFields(
          {
            description:
              'Description and extent of the system covered by this certificate, including protected areas (only applicable to category LD2/PD2 systems)',
            additionalPageNo: 'See additional page No.',
          },
          part2,
          ['systemIs'],
        ),
        1,
      ),
    ]),
    keptPart(FIRE_ALARM_PART_TITLES[2], [
      paragraph('Tick brackets as appropriate.', 7.5),
      bracketRow('System Grade', GRADES, objectAt(part3, 'systemGrade')),
      bracketRow('System Category', CATEGORIES, objectAt(part3, 'systemCategory')),
    ]),
    keptPart(FIRE_ALARM_PART_TITLES[3], [
      paragraph('A tick indicates that the inspection or test has been performed and the result is satisfactory.', 7.5),
      tickTable(COMMISSIONING_CHECKS, part4),
      subHeading('Sound pressure level test instrument used'),
      fieldTable(
        [
          ['Manufacturer', printed(instrument.manufacturer)],
          ['Model', printed(instrument.model)],
          ['Serial No.', printed(instrument.serialNo)],
        ],
        3,
        8,
        [2, 3],
      ),
      fieldTable(
        partFields(
          {associatedCertificateSerialNo: 'Serial number of associated Electrical Installation Certificate or Minor Electrical Installation Works Certificate'},
          part4,
          [...COMMISSIONING_CHECKS.map(([key]) => key), 'soundPressureInstrument'],
        ),
        1,
      ),
    ]),
    keptPart(FIRE_ALARM_PART_TITLES[4], [
      wording(DECLARATION),
      tickTable(USER_INSTRUCTIONS, part5),
      ...(() => {
        const others = partFields(
          {},
          part5,
          USER_INSTRUCTIONS.map(([key]) => key),
        );
        return others.length ? [fieldTable(others)] : [];
      })(),
      paragraph(FOOTNOTE, 7),
    ]),
    ...certification(objectAt(payload, 'part6'), p),
  ];
  return document(`${title} ${printed(details.serialNumber)}`.trim(), images, [{footer: footer(details), content}]);
}
