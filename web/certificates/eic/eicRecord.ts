import {createId} from '../../base/createId.ts';
import {createReportRecord, type NewReportOptions, type RecordOwner} from '../core/newReportRecord.ts';
import {BS7671_AMENDMENT_DATE, DEFAULT_EIC_REVISION} from '../../data/reportTypes.ts';
import {newBoardRecord} from '../../data/boardRecords.ts';

// The EIC and its Scottish variant, the COC, are one record type in
// eic_reports: certificateType is the only stored difference. In memory the
// record also carries its boards, each with its circuits and their test rows.

export type EICCertificateType = 'EIC' | 'COC';

export interface EICBoard {
  id: string;
  eicReportId: string;
  designation?: string | null;
  order?: number | null;
  phaseConfiguration?: string | null;
  circuits: Array<Record<string, unknown>>;
  circuit_tests: Array<Record<string, unknown>>;
  [key: string]: unknown;
}

export interface EICReport {
  id: string;
  creatorId: string;
  assigneeId?: string | null;
  clientId: string;
  companyId: string;
  createdAt?: string | null;
  certificateRevision?: string | null;
  certificateType?: string | null;
  serial_number?: string | null;
  siteAddress?: string | null;
  lockReferenceNumber?: string | null;
  completedAt?: string | null;
  boards?: EICBoard[];
  [key: string]: unknown;
}

/** Every reader treats anything but "COC" as an EIC. */
export function eicReportTypeCode(record: {certificateType?: unknown} | null | undefined): EICCertificateType {
  return record?.certificateType === 'COC' ? 'COC' : 'EIC';
}

/** "/eic/<id>" or "/coc/<id>". */
export function eicRecordPath(certificateType: EICCertificateType, id: string): string {
  return `/${certificateType.toLowerCase()}/${id}`;
}

/** A new EIC or COC for the user: no identity until its first save, one empty board "DB-01". */
export function createEICReport(user: RecordOwner, certificateType: EICCertificateType, options: NewReportOptions = {}): EICReport {
  const base = createReportRecord(user, {...options, revision: options.revision ?? DEFAULT_EIC_REVISION});
  return {
    ...base,
    siteAddress: '',
    certificateType,
    dateOfReport: null,
    status: null,
    scheduledDate: null,
    kanbanOrder: null,
    isClientAccessUnlocked: null,
    part1_details: {contractorDetails: {}, clientDetails: {}, installationDetails: {}},
    part7_supply_earthing: {supplyParameters: {nominalVoltageLineToEarthV: 230, nominalFrequencyHz: 50}},
    part8_earthing_arrangements: {},
    part2_work_details: {installationType: {}, buildingUse: {}, multiplot: {}, buildingWarrant: {}},
    part3_existing_comments: {},
    coc_part3_declaration: {approvedCertifier: {}, certificationCoordinator: {}},
    part4a_declaration: {bs7671AmendmentDate: BS7671_AMENDMENT_DATE},
    part4b_declaration: {design: {designer1: {}, designer2: {}}, construction: {}, inspection: {}, supervisor: {}},
    part5_supply: {systemTypeAndEarthing: {}, supplyProtectiveDevice: {}, liveConductors: {}, supplyParameters: {}},
    part6_particulars: {
      maximumDemandUnit: 'A',
      earthElectrodeMeasurementBasis: 'RA',
      meansOfEarthing: {},
      earthingConductor: {},
      protectiveBondingConductors: {},
      bondingConnections: {},
      mainSwitch: {},
      rcdAsMainSwitch: {},
    },
    part7_inspection: {items: {}, inspectedBy: {}},
    part10_schedule_pages: {},
    part6_signatures: {designerDetails: {}, constructorDetails: {}, inspectorDetails: {}},
    boards: [newBoardRecord({eicReportId: ''}, 1, createId()) as EICBoard],
  } as unknown as EICReport;
}

/** One signature block: where it lives and which of its fields exist. */
export interface SignatureFieldPaths {
  basePath: string;
  namePath: string;
  sigPath: string;
  datePath: string;
  organisationPath?: string;
  registrationNoPath?: string;
  addressPath?: string;
  postcodePath?: string;
  telNoPath?: string;
  positionPath?: string;
  skipInBulk?: boolean;
  /** A qualified supervisor's review: bulk signing fills it only for a member with the QS role. */
  qualifiedSupervisor?: boolean;
  /** How the block is named when the user is asked before its details are replaced. */
  title?: string;
}

const SIGNED = {namePath: 'name', sigPath: 'signature', datePath: 'date'} as const;
const COMPANY = {
  organisationPath: 'organisation',
  registrationNoPath: 'registrationNo',
  addressPath: 'address',
  postcodePath: 'postcode',
  telNoPath: 'telNo',
} as const;

export const EIC_SIGNATURE_BLOCKS: readonly SignatureFieldPaths[] = [
  {basePath: 'part4a_declaration', ...SIGNED, ...COMPANY, title: 'Declaration'},
  {
    basePath: 'part4a_declaration.supervisor',
    namePath: 'supervisorName',
    sigPath: 'supervisorSignature',
    datePath: 'supervisorDate',
    qualifiedSupervisor: true,
    title: 'Reviewed by qualified supervisor',
  },
  {basePath: 'part4b_declaration.design.designer1', ...SIGNED, ...COMPANY, title: 'Designer 1'},
  {basePath: 'part4b_declaration.design.designer2', ...SIGNED, ...COMPANY, skipInBulk: true, title: 'Designer 2'},
  {basePath: 'part4b_declaration.construction', ...SIGNED, ...COMPANY, title: 'Construction'},
  {basePath: 'part4b_declaration.inspection', ...SIGNED, ...COMPANY, title: 'Inspection and testing'},
  {basePath: 'part4b_declaration.supervisor', ...SIGNED, qualifiedSupervisor: true, title: 'Qualified supervisor review'},
  {basePath: 'part7_inspection.inspectedBy', ...SIGNED, title: 'Inspected by'},
  {basePath: 'part11b_test_summary.testedBy', ...SIGNED, positionPath: 'position', title: 'Tested by'},
];

export const COC_SIGNATURE_BLOCKS: readonly SignatureFieldPaths[] = [
  {basePath: 'coc_part3_declaration.approvedCertifier', ...SIGNED, registrationNoPath: 'registrationNo', title: 'Approved certifier'},
  {basePath: 'coc_part3_declaration.certificationCoordinator', ...SIGNED, title: 'Certification co-ordinator'},
  ...EIC_SIGNATURE_BLOCKS.filter((b) => !b.basePath.startsWith('part4a_declaration')),
];

export function signatureBlocksFor(certificateType: EICCertificateType): readonly SignatureFieldPaths[] {
  return certificateType === 'COC' ? COC_SIGNATURE_BLOCKS : EIC_SIGNATURE_BLOCKS;
}

export interface EICSigner {
  name: string;
  position?: string | null;
  /** The chosen member; recorded on the block only when they sign it themselves. */
  id?: string | null;
  role?: string | null;
}

/**
 * Who signs a block in their own name: the member's id, or the empty string
 * when one member signs in another's name. Only a block signed by its own
 * member may later print that member's stored signature image.
 */
export function selfSignerId(signer: EICSigner, actingUserId: string | null | undefined): string {
  return signer.id && actingUserId && signer.id === actingUserId ? signer.id : '';
}

export interface SigningProfile {
  tradingTitle?: string | null;
  companyName?: string | null;
  registrationNumber?: string | null;
  address?: string | null;
  postcode?: string | null;
  contactInfo?: string | null;
}

const filled = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '';

function companyValues(profile: SigningProfile | null | undefined): Record<string, string | undefined> {
  const organisation = filled(profile?.tradingTitle) ? profile!.tradingTitle! : filled(profile?.companyName) ? profile!.companyName! : undefined;
  const pick = (v: unknown) => (filled(v) ? v : undefined);
  return {
    organisationPath: organisation,
    registrationNoPath: pick(profile?.registrationNumber),
    addressPath: pick(profile?.address),
    postcodePath: pick(profile?.postcode),
    telNoPath: pick(profile?.contactInfo),
  };
}

/** Where a block's fields are written: the Part 4A supervisor's live on the declaration itself. */
function fieldBase(block: SignatureFieldPaths, basePath: string): {base: string; onParent: boolean} {
  const onParent = basePath.endsWith('.supervisor') && [block.namePath, block.sigPath, block.datePath].some((p) => p.startsWith('supervisor'));
  return {base: onParent ? basePath.slice(0, -'.supervisor'.length) : basePath, onParent};
}

/** The key under which a block records the member who signed it themselves. */
export function signerIdPath(block: SignatureFieldPaths): string {
  const {base, onParent} = fieldBase(block, block.basePath);
  return `${base}.${onParent ? 'supervisorSignerUserId' : 'signerUserId'}`;
}

const readPath = (record: unknown, path: string): unknown =>
  path.split('.').reduce<unknown>((node, key) => (node && typeof node === 'object' ? (node as Record<string, unknown>)[key] : undefined), record);

/** A block counts as signed once its name, signature or date holds text. */
export function isBlockSigned(report: unknown, block: SignatureFieldPaths): boolean {
  const {base} = fieldBase(block, block.basePath);
  return [block.namePath, block.sigPath, block.datePath].some((field) => filled(readPath(report, `${base}.${field}`)));
}

/**
 * The dotted-path writes that sign one block. The Part 4A supervisor's fields
 * live on the declaration itself, so a ".supervisor" block whose fields start
 * with "supervisor" is written on its parent. With a report given, company
 * details already typed into the block are kept. With a signer id given
 * (empty for someone signing in another's name), it is recorded on the block.
 */
export function signBlockChanges(
  block: SignatureFieldPaths | undefined,
  basePath: string,
  signer: EICSigner,
  date: string,
  profile: SigningProfile | null | undefined,
  signerUserId?: string,
  keepTypedIn?: unknown,
): Record<string, unknown> {
  if (!block) return {[`${basePath}.name`]: signer.name, [`${basePath}.signature`]: signer.name, [`${basePath}.date`]: date};
  const {base} = fieldBase(block, basePath);
  const at = (field: string) => `${base}.${field}`;
  const changes: Record<string, unknown> = {[at(block.namePath)]: signer.name, [at(block.sigPath)]: signer.name, [at(block.datePath)]: date};
  const typed = (field: string) => keepTypedIn !== undefined && filled(readPath(keepTypedIn, at(field)));
  if (block.positionPath && filled(signer.position) && !typed(block.positionPath)) changes[at(block.positionPath)] = signer.position;
  if (signerUserId !== undefined) changes[signerIdPath(block)] = signerUserId;
  const company = companyValues(profile);
  for (const key of ['organisationPath', 'registrationNoPath', 'addressPath', 'postcodePath', 'telNoPath'] as const) {
    const field = block[key];
    const value = company[key];
    if (!field || value === undefined) continue;
    if (typed(field)) continue;
    changes[at(field)] = value;
  }
  return changes;
}

/** Signing one block; a block only some company fields apply to takes them only when it has an organisation field. */
export function signSingleBlockChanges(
  certificateType: EICCertificateType,
  basePath: string,
  signer: EICSigner,
  date: string,
  profile: SigningProfile | null | undefined,
  signerUserId?: string,
): Record<string, unknown> {
  const block = signatureBlocksFor(certificateType).find((b) => b.basePath === basePath);
  // One block alone takes the company's details only when it names an organisation.
  return signBlockChanges(block, basePath, signer, date, block?.organisationPath ? profile : null, signerUserId);
}

export interface BulkSigning {
  /** The writes that sign every empty block, and how many blocks they sign. */
  changes: Record<string, unknown>;
  count: number;
  /** The writes that would replace the blocks already signed, asked for before they are made. */
  replace: {changes: Record<string, unknown>; count: number; titles: string[]};
}

/**
 * Signing every block but those kept out of bulk signing and, unless the
 * signer is a qualified supervisor, the supervisor's review blocks. Empty
 * blocks are signed at once; signed ones are only offered for replacement.
 * Company details fill only the fields still empty, each on its own.
 */
export function signAllBlocksChanges(
  certificateType: EICCertificateType,
  signer: EICSigner,
  date: string,
  profile: SigningProfile | null | undefined,
  report?: unknown,
  signerUserId?: string,
): BulkSigning {
  const result: BulkSigning = {changes: {}, count: 0, replace: {changes: {}, count: 0, titles: []}};
  for (const block of signatureBlocksFor(certificateType)) {
    if (block.skipInBulk || (block.qualifiedSupervisor && signer.role !== 'qs')) continue;
    const changes = signBlockChanges(block, block.basePath, signer, date, profile, signerUserId, report ?? {});
    if (isBlockSigned(report, block)) {
      Object.assign(result.replace.changes, changes);
      result.replace.count += 1;
      result.replace.titles.push(block.title ?? block.basePath);
    } else {
      Object.assign(result.changes, changes);
      result.count += 1;
    }
  }
  return result;
}
