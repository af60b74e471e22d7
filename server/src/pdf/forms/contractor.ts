import {isObject, type CompanyDetails, type JsonObject} from './common.ts';

// The issuing company's block on a certificate. The lock records it on the
// report and the PDF service fills it for a certificate not yet issued, both
// from the company profile row of the server, so the block never waits on a
// device's copy of the profile, and both print it in one order whatever order
// the stored JSON or the request came in.

/** The order the block prints in; keys outside it follow in their own order. */
export const CONTRACTOR_KEYS = [
  'name',
  'tradingTitle',
  'address',
  'postcode',
  'telNo',
  'registrationBody',
  'registrationNo',
  'registrationNumber',
  'branchNo',
] as const;

type ProfileFields = {[K in keyof CompanyDetails]?: unknown};

/** The block as the company profile gives it; a missing value is the empty text. */
export function contractorSnapshot(profile: ProfileFields): JsonObject {
  const text = (value: unknown) => (typeof value === 'string' ? value : '');
  return orderedContractor({
    name: text(profile.companyName),
    tradingTitle: text(profile.tradingTitle),
    address: text(profile.address),
    postcode: text(profile.postcode),
    telNo: text(profile.contactInfo),
    registrationBody: text(profile.schemeName),
    registrationNo: text(profile.registrationNumber),
    registrationNumber: text(profile.registrationNumber),
    branchNo: text(profile.branchNo),
  });
}

/** A copy of the block with its keys in the printed order. */
export function orderedContractor(details: JsonObject): JsonObject {
  const out: JsonObject = {};
  for (const key of CONTRACTOR_KEYS) if (key in details) out[key] = details[key]!;
  for (const [key, value] of Object.entries(details)) if (!(key in out)) out[key] = value;
  return out;
}

/**
 * An EIC or COC payload with its contractor block as it prints: an issued
 * certificate keeps the block recorded at the lock; one not yet issued takes
 * the company's current profile over what the device sent.
 */
export function withContractorBlock(payload: JsonObject, detailsKey: string, company: CompanyDetails | null): JsonObject {
  const details = isObject(payload[detailsKey]) ? payload[detailsKey] : {};
  const issued = typeof details.lockReferenceNumber === 'string' && details.lockReferenceNumber.trim() !== '';
  const part1 = isObject(payload.part1) ? payload.part1 : {};
  const sent = isObject(part1.contractorDetails) ? part1.contractorDetails : {};
  const contractorDetails = issued || !company ? orderedContractor(sent) : orderedContractor({...sent, ...contractorSnapshot(company)});
  return {...payload, part1: {...part1, contractorDetails}};
}

/**
 * The company as an EICR, EIC or COC's heading names it: an issued certificate keeps
 * the name and trading title it was issued under, so a later change of the
 * profile does not change a certificate already given out.
 */
export function headingCompany(payload: JsonObject, detailsKey: string, company: CompanyDetails | null): CompanyDetails | null {
  const details = isObject(payload[detailsKey]) ? payload[detailsKey] : {};
  const issued = typeof details.lockReferenceNumber === 'string' && details.lockReferenceNumber.trim() !== '';
  const part1 = isObject(payload.part1) ? payload.part1 : {};
  const block = isObject(part1.contractorDetails) ? part1.contractorDetails : {};
  if (!company || !issued || (typeof block.name !== 'string' && typeof block.tradingTitle !== 'string')) return company;
  const text = (value: unknown) => (typeof value === 'string' ? value : null);
  return {...company, companyName: text(block.name), tradingTitle: text(block.tradingTitle)};
}

/** The key a certificate's contractor block names the registration number by; the other kinds take the profile's own name. */
const REGISTRATION_KEY: Record<string, 'registrationNo' | 'registrationNumber'> = {EICR: 'registrationNo', EIC: 'registrationNo', COC: 'registrationNo'};
const REGISTRATION_KEYS = ['registrationNo', 'registrationNumber'] as const;

/**
 * A payload whose contractor block carries its registration number once. The
 * lock records it under both names for the readers of either; printed, it
 * would show twice. The type's own key is kept (its value, else the other's
 * when it is blank), so a block stored with only one of them prints as it is.
 */
export function withOneRegistrationNumber(payload: JsonObject): JsonObject {
  const part1 = isObject(payload.part1) ? payload.part1 : null;
  const block = part1 && isObject(part1.contractorDetails) ? part1.contractorDetails : null;
  if (!part1 || !block || !REGISTRATION_KEYS.every((key) => key in block)) return payload;
  const kept = REGISTRATION_KEY[String(payload.type)] ?? 'registrationNumber';
  const dropped = kept === 'registrationNo' ? 'registrationNumber' : 'registrationNo';
  const blank = (value: unknown) => value === null || value === undefined || (typeof value === 'string' && value.trim() === '');
  const contractorDetails: JsonObject = {};
  for (const [key, value] of Object.entries(block)) {
    if (key === dropped) continue;
    contractorDetails[key] = key === kept && blank(value) ? block[dropped]! : value;
  }
  return {...payload, part1: {...part1, contractorDetails}};
}
