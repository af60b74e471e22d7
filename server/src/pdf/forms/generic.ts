import {
  brandHeader,
  document,
  fieldGrid,
  flatten,
  footer,
  humanise,
  isObject,
  objectAt,
  section,
  signatureBlock,
  type FormContext,
  type JsonObject,
} from './common.ts';
import type {LayoutDocument, LayoutNode} from './layout.ts';

export const CERTIFICATE_TITLES: Record<string, string> = {
  EICR: 'Electrical Installation Condition Report',
  EIC: 'Electrical Installation Certificate',
  COC: 'Certificate of Construction (Scotland)',
  MinorWorks: 'Minor Electrical Installation Works Certificate',
  DangerNotice: 'Electrical Danger Notification',
  SolarArrayTest: 'Solar PV Array Test Report',
  FireAlarm: 'Fire Detection and Fire Alarm System Certificate',
  EVCharger: 'Electric Vehicle Charging Point Installation Certificate',
  PATTesting: 'Portable Appliance Test Report',
  ELInstall: 'Emergency Lighting Installation Certificate',
  ELTest: 'Emergency Lighting Periodic Inspection and Test Certificate',
  VentilationTest: 'Ventilation System Test Certificate',
  ELLogbookVisit: 'Emergency Lighting Logbook Visit',
};

const ENVELOPE = new Set(['type', 'certificateRevision', 'whiteLabel', 'eicrDetails', 'eicDetails', 'cocDetails', 'details']);

export function detailsOf(payload: JsonObject): JsonObject {
  return objectAt(payload, payload.type === 'EICR' ? 'eicrDetails' : payload.type === 'EIC' ? 'eicDetails' : payload.type === 'COC' ? 'cocDetails' : 'details');
}

/** Every part of the payload as a labelled section, with the branding, signatures and footer. */
export function genericForm(payload: JsonObject, context: FormContext): LayoutDocument {
  const images: Record<string, string> = {};
  const details = detailsOf(payload);
  const title = CERTIFICATE_TITLES[String(payload.type)] ?? 'Certificate';
  const serial = typeof details.serialNumber === 'string' && details.serialNumber ? `Serial number ${details.serialNumber}` : '';
  const subtitle = [payload.certificateRevision ? revisionLine(payload) : '', serial].filter(Boolean).join(' · ');
  const content: LayoutNode[] = [brandHeader(title, subtitle, context, images)];
  for (const [key, value] of Object.entries(payload)) {
    if (ENVELOPE.has(key) || value === null || value === undefined) continue;
    if (Array.isArray(value)) {
      value.forEach((item, index) => {
        const fields = flatten(item);
        if (fields.length) content.push(...section(`${humanise(key)} ${index + 1}`, [fieldGrid(fields)]));
      });
      continue;
    }
    const fields = flatten(value);
    if (fields.length) content.push(...section(humanise(key), [fieldGrid(fields)]));
    if (isObject(value)) {
      for (const [inner, block] of Object.entries(value)) {
        const image = context.signatures.get(`${key}.${inner}`);
        if (image && isObject(block)) content.push(signatureBlock(humanise(inner), block, image, images, `${key}.${inner}`));
      }
    }
  }
  return document(`${title} ${String(details.serialNumber ?? '')}`.trim(), images, [{footer: footer(details), content}]);
}

export function revisionLine(payload: JsonObject): string {
  const revision = typeof payload.certificateRevision === 'string' ? payload.certificateRevision : '';
  return revision ? `BS 7671:2018+A${revision === 'AM4' ? '4' : '3'}` : 'BS 7671';
}
