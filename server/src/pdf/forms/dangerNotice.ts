// The electrical danger notification: one page in the usual case, set closer than the
// certificates so a full notice fits, while a long description or action runs on to a
// further page rather than being cut.
import {brandHeader, document, footer, isObject, objectAt, type FormContext, type JsonObject} from './common.ts';
import {CERTIFICATE_TITLES, detailsOf} from './generic.ts';
import type {LayoutDocument, LayoutNode} from './layout.ts';
import {fieldTable, paragraph, part, printed, subHeading} from './pieces.ts';
import {detailsPart, outcome, passage, signer, timeOfDay, type FormPrinting} from './recordParts.ts';

export const DN_PART_TITLES = {
  details: 'Part 1: Details of the installation',
  danger: 'Part 2: Details of the dangerous condition',
  immediate: 'Part 3: Immediate action taken',
  urgent: 'Part 4: Further urgent action recommended',
  receipt: 'Part 5: Receipt and issue',
} as const;

export const DANGER_RISKS: [key: string, label: string][] = [
  ['electricShock', 'Electric shock'],
  ['fire', 'Fire'],
  ['burns', 'Burns'],
  ['mechanicalMovement', 'Mechanical movement of electrically-actuated equipment'],
];

export const DANGER_OPINION =
  'In my opinion the electrical installation or equipment identified in Part 1 has a dangerous condition that presents a risk to persons or property. The urgent action recorded in Part 4 should be carried out immediately.';

const SIZE = 7.5;

/** The EICR the notice was raised from and the observations it was raised for, by their "#" numbers. */
function source(danger: JsonObject): LayoutNode[] {
  if (!isObject(danger.sourceEicr)) return [];
  const from = danger.sourceEicr;
  const observations = (Array.isArray(from.observations) ? from.observations : []).filter(isObject);
  const numbers = observations.map((o) => `#${printed(o.itemNo)}`).join(', ');
  return [
    paragraph(`Created from EICR ${printed(from.serialNumber)}. Observations ${numbers || 'none'} at creation.`, SIZE),
    ...(observations.length
      ? [
          {
            type: 'table',
            columns: [1, 1, 8, 3],
            size: SIZE - 0.5,
            header: [{bold: true, cells: ['Item', 'Code', 'Observation', 'Location']}],
            rows: observations.map((o) => [`#${printed(o.itemNo)}`, printed(o.code), printed(o.description), printed(o.location)]),
          } satisfies LayoutNode,
        ]
      : []),
  ];
}

/** The notice of a danger notice print payload. */
export function dangerNoticeForm(payload: JsonObject, context: FormContext): LayoutDocument {
  const p: FormPrinting = {context, images: {}};
  const details = detailsOf(payload);
  const danger = objectAt(payload, 'part2');
  const immediate = objectAt(payload, 'part3');
  const urgent = objectAt(payload, 'part4');
  const receipt = objectAt(payload, 'part5');
  const risks = objectAt(danger, 'risks');
  const title = CERTIFICATE_TITLES.DangerNotice!;
  const content: LayoutNode[] = [
    brandHeader(title, `Serial number ${printed(details.serialNumber)}`, context, p.images),
    detailsPart(DN_PART_TITLES.details, objectAt(payload, 'part1'), SIZE - 0.5),
    ...part(DN_PART_TITLES.danger, [
      paragraph(DANGER_OPINION, SIZE),
      ...source(danger),
      ...passage('Description of the dangerous condition', danger.dangerousCondition, SIZE),
      subHeading('Risk arising from the condition'),
      fieldTable(
        DANGER_RISKS.map(([key, label]): [string, string] => [label, outcome(risks[key])]),
        4,
        SIZE,
        [3, 1],
      ),
    ]),
    ...part(DN_PART_TITLES.immediate, [
      ...passage('Action taken to remove or reduce the danger', immediate.actionTaken, SIZE),
      fieldTable(
        [
          ['Date', printed(immediate.actionDate)],
          ['Time', timeOfDay(immediate.actionTime)],
        ],
        2,
        SIZE,
      ),
    ]),
    ...part(DN_PART_TITLES.urgent, passage('Work required to make the installation or equipment safe', urgent.recommendedAction, SIZE)),
    ...part(DN_PART_TITLES.receipt, [
      {
        type: 'row',
        gap: 6,
        columns: [
          {
            children: [
              paragraph('Received by the responsible person. I acknowledge receipt of this electrical danger notification.', SIZE),
              // The recipient is not a member: their typed signature prints as text, never an image.
              signer({context: {...p.context, signatures: new Map()}, images: p.images}, 'part5.recipient', 'Received by', {
                name: receipt.recipientName,
                position: receipt.recipientPosition,
                signature: receipt.recipientSignature,
                date: receipt.recipientDate,
              }),
              fieldTable([['Time', timeOfDay(receipt.recipientTime)]], 1, SIZE),
            ],
          },
          {
            children: [
              paragraph('Issued by the competent person.', SIZE),
              signer(p, 'part5.issuer', 'Issued by', {
                name: receipt.issuerName,
                position: receipt.issuerPosition,
                signature: receipt.issuerSignature,
                date: receipt.issuerDate,
              }),
            ],
          },
        ],
      },
    ]),
  ];
  return document(`${title} ${printed(details.serialNumber)}`.trim(), p.images, [{margin: [28, 28, 34, 28], footer: footer(details), content}]);
}
