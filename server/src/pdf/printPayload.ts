import {z} from 'zod';
import {isObject, objectAt, type CompanyDetails, type JsonObject} from './forms/common.ts';
import {detailsOf} from './forms/generic.ts';
import {headingCompany, withContractorBlock, withOneRegistrationNumber} from './forms/contractor.ts';

// What the server checks and reads of a print payload before it lays it out.
// A payload can be megabytes of JSON: it is parsed and checked in a layout
// thread, and the API's main thread keeps only its bytes and the few values
// it needs for its own lookups (the kind, the report, the signed blocks).

export const UNKNOWN_TYPE = 'Unknown certificate type.';
export const INVALID_PAYLOAD = 'The print payload is not valid.';
export const TOO_LARGE = 'The certificate is too large to print.';

/** Where each certificate kind's report rows live (the client lookup reads them). */
export const REPORT_TABLES: Record<string, string> = {
  EICR: 'eicr_reports',
  EIC: 'eic_reports',
  COC: 'eic_reports',
  MinorWorks: 'minor_works_reports',
  DangerNotice: 'danger_notice_reports',
  SolarArrayTest: 'solar_array_test_reports',
  FireAlarm: 'fire_alarm_reports',
  EVCharger: 'ev_charger_reports',
  PATTesting: 'pat_testing_reports',
  ELInstall: 'el_install_reports',
  ELTest: 'el_test_reports',
  VentilationTest: 'ventilation_test_reports',
  ELLogbookVisit: 'el_logbook_reports',
};

export const DETAILS_KEY: Record<string, string> = {EICR: 'eicrDetails', EIC: 'eicDetails', COC: 'cocDetails'};

/**
 * What one print may hold, per kind: bytes of the payload and rows (entries of its
 * lists, counted through the whole payload). A real certificate stays far below
 * (a large EICR of 10 boards of 60 circuits is about 1 MB and 3,000 rows); a
 * payload beyond them would only hold a render worker for minutes.
 */
const PRINT_LIMITS: Record<string, {bytes: number; rows: number}> = {
  EICR: {bytes: 8 * 1024 * 1024, rows: 40_000},
  EIC: {bytes: 8 * 1024 * 1024, rows: 40_000},
  COC: {bytes: 8 * 1024 * 1024, rows: 40_000},
  PATTesting: {bytes: 8 * 1024 * 1024, rows: 40_000},
  ELTest: {bytes: 4 * 1024 * 1024, rows: 20_000},
  ELInstall: {bytes: 4 * 1024 * 1024, rows: 20_000},
  ELLogbookVisit: {bytes: 4 * 1024 * 1024, rows: 20_000},
};
export const OTHER_KINDS_LIMIT = {bytes: 2 * 1024 * 1024, rows: 10_000};

/** Entries of every list in a JSON value, stopping once past `limit`. */
export function rowsOf(value: unknown, limit: number): number {
  let rows = 0;
  const stack: unknown[] = [value];
  while (stack.length && rows <= limit) {
    const next = stack.pop();
    if (Array.isArray(next)) {
      rows += next.length;
      for (const item of next) if (item !== null && typeof item === 'object') stack.push(item);
    } else if (next !== null && typeof next === 'object') {
      for (const item of Object.values(next)) if (item !== null && typeof item === 'object') stack.push(item);
    }
  }
  return rows;
}

/**
 * A signature block of a layout: `id` is what the form looks the image up under; `block` the
 * payload path of the object holding the printed name (`nameKey`) and, where the payload says
 * who signed, the signer's id (`signerKey`); `column` and `stored` are where the company's
 * stored report keeps the block, and `storedSignerKey` where it records who signed it.
 */
export interface SignatureBlock {
  id: string;
  block: string;
  nameKey: string;
  signerKey: string | null;
  column: string;
  stored: string;
  storedSignerKey: string;
}

/** The EICR's blocks, by the payload path the form looks them up under and where the stored EICR keeps them. */
const EICR_BLOCKS: SignatureBlock[] = (
  [
    ['part4.declaration', 'inspectorName', 'part4_details', 'declaration'],
    ['part4.review', 'reviewerName', 'part4_details', 'review'],
    ['part9.scheduleOfItemsInspected.scheduleSignatory', 'name', 'part9_inspection_schedule', 'scheduleOfItemsInspected.scheduleSignatory'],
    ['part11b_summary.testedBy', 'name', 'part11b_test_summary', 'testedBy'],
  ] as const
).map(([path, nameKey, column, stored]) => ({id: path, block: path, nameKey, signerKey: 'signerUserId', column, stored, storedSignerKey: 'signerUserId'}));

/** Signatories kept as flat keys of one part (`signatory1Name`, `signatory1SignerUserId` ...). */
const flatBlocks = (part: string, column: string, who: readonly string[]): SignatureBlock[] =>
  who.map((n) => ({
    id: `${part}.${n}`,
    block: part,
    nameKey: `${n}Name`,
    signerKey: `${n}SignerUserId`,
    column,
    stored: '',
    storedSignerKey: `${n}SignerUserId`,
  }));

/** Signatories kept as objects of their own (`signatory1: {name, signerUserId ...}`) in a form's part. */
const nestedBlocks = (form: number, part: number, who: readonly string[]): SignatureBlock[] =>
  who.map((n) => ({
    id: `form${form}_part${part}.${n}`,
    block: `form${form}.part${part}.${n}`,
    nameKey: 'name',
    signerKey: 'signerUserId',
    column: `form${form}_part${part}`,
    stored: n,
    storedSignerKey: 'signerUserId',
  }));

/**
 * The signers of the minor works, EV charger, solar array and danger notice records: their
 * payloads print only the names; the stored row records the member who signed the block
 * themself (the second signer of a part is its supervisor, as on the EIC declaration).
 */
const recordBlock = (path: string, nameKey: string, column: string, storedSignerKey: string): SignatureBlock => ({
  id: path,
  block: path.split('.')[0]!,
  nameKey,
  signerKey: null,
  column,
  stored: '',
  storedSignerKey,
});

const SIGNATURE_BLOCKS: Record<string, SignatureBlock[]> = {
  MinorWorks: [
    recordBlock('part3.inspector', 'inspectorName', 'part3_declaration', 'signerUserId'),
    recordBlock('part3.reviewer', 'reviewerName', 'part3_declaration', 'supervisorSignerUserId'),
  ],
  EVCharger: [
    recordBlock('part5.installer', 'installerName', 'part5_declaration', 'signerUserId'),
    recordBlock('part5.reviewer', 'reviewerName', 'part5_declaration', 'supervisorSignerUserId'),
  ],
  SolarArrayTest: [
    recordBlock('declaration.inspector', 'inspectorName', 'declaration', 'signerUserId'),
    recordBlock('declaration.reviewer', 'reviewerName', 'declaration', 'supervisorSignerUserId'),
  ],
  DangerNotice: [recordBlock('part5.issuer', 'issuerName', 'part5_receipt', 'signerUserId')],
  PATTesting: [
    recordBlock('declaration.tester', 'testerName', 'declaration', 'testerSignerUserId'),
    recordBlock('declaration.reviewer', 'reviewerName', 'declaration', 'reviewerSignerUserId'),
  ],
  EICR: EICR_BLOCKS,
  FireAlarm: flatBlocks('part6', 'part6_certification', ['signatory1', 'signatory2', 'supervisor']),
  ELTest: flatBlocks('part3', 'part3_certification', ['signatory1', 'signatory2']),
  VentilationTest: flatBlocks('part5', 'part5_declaration', ['inspectedBy', 'reviewedBy']),
  ELInstall: [
    ...nestedBlocks(1, 3, ['signatory1', 'signatory2', 'signatory3']),
    ...nestedBlocks(2, 5, ['signatory1', 'signatory2']),
    ...nestedBlocks(3, 5, ['signatory1', 'signatory2', 'qualifiedSupervisor']),
    ...nestedBlocks(4, 6, ['signatory1', 'signatory2', 'reviewedBy']),
  ],
};

/** The signature blocks of a kind. */
export const signatureBlocksOf = (type: string): readonly SignatureBlock[] => SIGNATURE_BLOCKS[type] ?? [];

/**
 * A block the payload prints a signer's name in: its id, the printed name, and the member's id
 * where the payload claims one (`claimed`); only the stored report's own record makes it signed.
 */
export interface SignedBlock {
  path: string;
  id: string;
  name: string;
  claimed: boolean;
}

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

/** The blocks of a payload that print a name and, where the kind's payload says who signed, name the signer. */
export function signedBlocks(payload: JsonObject): SignedBlock[] {
  return signatureBlocksOf(String(payload.type))
    .map((b) => {
      const block = objectAt(payload, ...b.block.split('.'));
      const id = b.signerKey && typeof block[b.signerKey] === 'string' ? (block[b.signerKey] as string) : '';
      return {path: b.id, id, name: trimmed(block[b.nameKey]), claimed: b.signerKey !== null};
    })
    .filter((b) => b.name !== '' && (!b.claimed || b.id !== ''));
}

const envelope = z.looseObject({
  type: z.string(),
  certificateRevision: z.enum(['AM3', 'AM4']).optional(),
  whiteLabel: z.boolean().optional(),
});

/** What the main thread needs of an accepted payload. */
export interface PayloadSummary {
  type: string;
  whiteLabel: boolean;
  reportId: unknown;
  signed: SignedBlock[];
}

export type Inspection = {summary: PayloadSummary} | {status: 400 | 413; detail: string};

/** The checks every print payload passes, in the order the answers promise. */
export function inspectPayload(payload: unknown, byteLength: number): Inspection {
  if (!isObject(payload)) return {status: 400, detail: INVALID_PAYLOAD};
  const parsed = envelope.safeParse(payload);
  if (typeof payload.type === 'string' && !REPORT_TABLES[payload.type]) return {status: 400, detail: UNKNOWN_TYPE};
  if (!parsed.success) return {status: 400, detail: INVALID_PAYLOAD};
  const type = parsed.data.type;
  const detailsKey = DETAILS_KEY[type] ?? 'details';
  if (payload[detailsKey] !== undefined && !isObject(payload[detailsKey])) return {status: 400, detail: INVALID_PAYLOAD};
  const limit = PRINT_LIMITS[type] ?? OTHER_KINDS_LIMIT;
  if (byteLength > limit.bytes || rowsOf(payload, limit.rows) > limit.rows) return {status: 413, detail: TOO_LARGE};
  return {summary: payloadSummary(payload, parsed.data.whiteLabel === true)};
}

/** The values of a payload the server's own lookups use. */
export function payloadSummary(payload: JsonObject, whiteLabel: boolean): PayloadSummary {
  return {type: String(payload.type), whiteLabel, reportId: detailsOf(payload).reportId, signed: signedBlocks(payload)};
}

/**
 * JSON text as a print payload. Keys that would reach an object's prototype are
 * refused, as the server's own body parser refuses them.
 */
export function parsePayloadText(text: string): unknown {
  return JSON.parse(text, (key, value: unknown) => {
    if (key === '__proto__' || (key === 'constructor' && isObject(value) && Object.hasOwn(value, 'prototype'))) {
      throw new SyntaxError('The payload reaches an object prototype.');
    }
    return value;
  });
}

/** The text of a payload's bytes, parsed and checked (see `inspectPayload`). */
export function inspectPayloadBytes(bytes: Uint8Array): Inspection {
  try {
    return inspectPayload(parsePayloadText(new TextDecoder('utf-8', {fatal: true}).decode(bytes)), bytes.byteLength);
  } catch {
    return {status: 400, detail: INVALID_PAYLOAD};
  }
}

/** The certificate kinds printed by a model-form layout of their own, by payload type. */
const KIND_FORMS = {
  FireAlarm: 'fireAlarm',
  ELTest: 'elTest',
  ELInstall: 'elInstall',
  VentilationTest: 'ventilationTest',
  MinorWorks: 'minorWorks',
  EVCharger: 'evCharger',
  SolarArrayTest: 'solarArrayTest',
  DangerNotice: 'dangerNotice',
  ELLogbookVisit: 'elLogbookVisit',
  PATTesting: 'patTesting',
} as const;

export type CertificateFormName = 'eicr' | 'eic' | 'generic' | (typeof KIND_FORMS)[keyof typeof KIND_FORMS];

/** The form a kind prints with, the payload as that form reads it, and the company its heading names. */
export function preparedCertificate(
  payload: JsonObject,
  company: CompanyDetails | null,
): {form: CertificateFormName; payload: JsonObject; company: CompanyDetails | null} {
  const type = payload.type as string;
  const heading = DETAILS_KEY[type] ? headingCompany(payload, DETAILS_KEY[type], company) : company;
  if (type === 'EICR') return {form: 'eicr', payload: withOneRegistrationNumber(payload), company: heading};
  const eicKind = type === 'EIC' || type === 'COC';
  const prepared = withOneRegistrationNumber(eicKind ? withContractorBlock(payload, DETAILS_KEY[type]!, company) : payload);
  const kindForm = (KIND_FORMS as Record<string, CertificateFormName | undefined>)[type];
  return {form: eicKind ? 'eic' : (kindForm ?? 'generic'), payload: prepared, company: heading};
}
