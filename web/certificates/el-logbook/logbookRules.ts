import {cloneJson, type PlainObject} from '../../base/merge.ts';

// The emergency lighting logbook's shapes, defaults, labels and derived values.
// DOM-free: the API server imports this module to judge and print a visit
// from the same rules the screen shows.

export const LIGHTING_TABLES = [
  'el_logbooks',
  'el_lighting_assets',
  'el_logbook_reports',
  'el_lighting_results',
  'el_lighting_faults',
  'el_lighting_repairs',
] as const;
export type LightingTable = (typeof LIGHTING_TABLES)[number];

export const LIGHTING_RESULT_OUTCOMES = ['', 'PASS', 'FAIL', 'NOT_TESTED', 'N/A'] as const;
export const LIGHTING_CHECK_OUTCOMES = ['', 'PASS', 'FAIL', 'N/A'] as const;
export type LightingResultOutcome = (typeof LIGHTING_RESULT_OUTCOMES)[number];
export type LightingCheckOutcome = (typeof LIGHTING_CHECK_OUTCOMES)[number];

const OUTCOME_LABELS: Record<string, string> = {'': 'Not recorded', PASS: 'Pass', FAIL: 'Fail', NOT_TESTED: 'Not tested', 'N/A': 'N/A'};

/** The label of a result or check outcome; a value outside the lists shows as it is. */
export function lightingOutcomeLabel(value: string | null | undefined): string {
  const key = value ?? '';
  return Object.hasOwn(OUTCOME_LABELS, key) ? OUTCOME_LABELS[key]! : key;
}

export interface ELLogbookSystemDetails {
  name: string;
  responsiblePerson: string;
  contact: string;
  commissionedDate: string;
  description: string;
  requiredDurationMinutes: string;
  automaticTestDetails: string;
  drawingsReference: string;
  certificateReferences: string;
}

export function createLogbookSystemDetails(): ELLogbookSystemDetails {
  return {
    name: '',
    responsiblePerson: '',
    contact: '',
    commissionedDate: '',
    description: '',
    requiredDurationMinutes: '',
    automaticTestDetails: '',
    drawingsReference: '',
    certificateReferences: '',
  };
}

/** The system detail fields in screen order, with their labels and kinds. */
export const SYSTEM_DETAIL_FIELDS: readonly {key: keyof ELLogbookSystemDetails; label: string; type?: 'date'; multiline?: boolean}[] = [
  {key: 'name', label: 'Site / logbook name'},
  {key: 'responsiblePerson', label: 'Responsible person'},
  {key: 'contact', label: 'Responsible person contact'},
  {key: 'commissionedDate', label: 'Commissioning date', type: 'date'},
  {key: 'requiredDurationMinutes', label: 'Required duration (minutes)'},
  {key: 'automaticTestDetails', label: 'Automatic test system'},
  {key: 'drawingsReference', label: 'Drawings reference'},
  {key: 'certificateReferences', label: 'Existing EL certificate references'},
  {key: 'description', label: 'System description', multiline: true},
];

export interface ELFittingDetails {
  assetNumber: string;
  group: string;
  location: string;
  fittingType: string;
  operation: string;
  powerSupply: string;
  ratedDurationMinutes: string;
  testSwitch: string;
  manufacturer: string;
  model: string;
  serialNumber: string;
  installedDate: string;
  batteryReplacementDate: string;
  notes: string;
}

export type FittingField = keyof ELFittingDetails;

/** The register's columns, in register order. */
export const FITTING_FIELDS: readonly {key: FittingField; label: string; type?: 'date'}[] = [
  {key: 'assetNumber', label: 'Asset number'},
  {key: 'group', label: 'Building / area'},
  {key: 'location', label: 'Precise location'},
  {key: 'fittingType', label: 'Fitting type'},
  {key: 'operation', label: 'Operation'},
  {key: 'powerSupply', label: 'Power supply'},
  {key: 'ratedDurationMinutes', label: 'Rated duration (minutes)'},
  {key: 'testSwitch', label: 'Test switch / location'},
  {key: 'manufacturer', label: 'Manufacturer'},
  {key: 'model', label: 'Model'},
  {key: 'serialNumber', label: 'Serial number'},
  {key: 'installedDate', label: 'Installed date', type: 'date'},
  {key: 'batteryReplacementDate', label: 'Battery replacement date', type: 'date'},
  {key: 'notes', label: 'Notes'},
];
export const FITTING_FIELD_KEYS: readonly FittingField[] = FITTING_FIELDS.map((field) => field.key);

export const DEFAULT_FITTING_GROUP = 'Building 1';

export function createFittingDetails(group: string = DEFAULT_FITTING_GROUP): ELFittingDetails {
  const details = Object.fromEntries(FITTING_FIELD_KEYS.map((key) => [key, ''])) as unknown as ELFittingDetails;
  details.group = group;
  return details;
}

export type LightingTestType = 'MONTHLY' | 'ANNUAL';

export interface ELVisitDetails {
  testDate: string;
  testTime: string;
  testType: LightingTestType;
  engineer: string;
  method: 'MANUAL' | 'AUTOMATIC';
  scopeLimitations: string;
  notes: string;
  nextMonthlyDate: string;
  nextAnnualDate: string;
  systemMonitor: string;
  temporaryArrangements: string;
}

export const VISIT_DETAIL_FIELDS: readonly {
  key: Exclude<keyof ELVisitDetails, 'testType'>;
  label: string;
  type?: 'date' | 'time';
  multiline?: boolean;
  options?: readonly string[];
}[] = [
  {key: 'testDate', label: 'Test date', type: 'date'},
  {key: 'testTime', label: 'Test time', type: 'time'},
  {key: 'engineer', label: 'Engineer'},
  {key: 'method', label: 'Test method', options: ['MANUAL', 'AUTOMATIC']},
  {key: 'nextMonthlyDate', label: 'Next monthly test', type: 'date'},
  {key: 'nextAnnualDate', label: 'Next annual test', type: 'date'},
  {key: 'systemMonitor', label: 'System monitor check', options: LIGHTING_CHECK_OUTCOMES},
  {key: 'scopeLimitations', label: 'Scope and limitations', multiline: true},
  {key: 'temporaryArrangements', label: 'Temporary arrangements / recharge', multiline: true},
  {key: 'notes', label: 'Visit notes', multiline: true},
];

export interface ELVisitDeclaration {
  confirmation?: boolean;
  testerName?: string;
  testerSignature?: string;
  testerPosition?: string;
  testerDate?: string;
  reviewerName?: string;
  reviewerSignature?: string;
  reviewerPosition?: string;
  reviewerDate?: string;
}

export const DECLARATION_TEXT =
  'I confirm that the listed emergency lighting fittings were inspected and tested as recorded, subject to the stated scope and limitations. Failed and untested fittings require the recorded follow-up actions. These results describe the condition at this visit.';

export interface ELResultDetails {
  outcome: string;
  functional: string;
  supplyRestored: string;
  visual: string;
  elapsedMinutes: string;
  reason: string;
  safeguards: string;
  notification: string;
}

export function createResultDetails(): ELResultDetails {
  return {outcome: '', functional: '', supplyRestored: '', visual: '', elapsedMinutes: '', reason: '', safeguards: '', notification: ''};
}

export interface ELFaultDetails {
  failureDate: string;
  reason: string;
  safeguards: string;
  notification: string;
}

export interface ELRepairDetails {
  repairDate: string;
  engineer: string;
  work: string;
  parts: string;
  retestDate: string;
  retestOutcome: string;
}

interface LightingRowBase {
  id: string;
  companyId: string;
  clientId: string;
  creatorId: string;
  createdAt: string;
  updatedAt?: string | null | undefined;
}

export interface ELLogbook extends LightingRowBase {
  assigneeId?: string | null | undefined;
  siteAddress?: string | null | undefined;
  part1_details: PlainObject;
  system_details: ELLogbookSystemDetails;
  isArchived?: boolean | null | undefined;
}

export interface ELLightingAsset extends LightingRowBase {
  logbookId: string;
  details: ELFittingDetails;
  isRetired?: boolean | null | undefined;
  retiredDate?: string | null | undefined;
  alteration_history?: ELAlterationEntry[] | null | undefined;
}

export interface ELAlterationEntry {
  at: string;
  actorId: string;
  previousDetails: ELFittingDetails;
  details: ELFittingDetails;
  retired: boolean;
}

export interface ELLogbookVisit extends LightingRowBase {
  logbookId: string;
  assigneeId?: string | null | undefined;
  serial_number?: string | null | undefined;
  siteAddress?: string | null | undefined;
  status?: string | null | undefined;
  scheduledDate?: string | null | undefined;
  kanbanOrder?: number | null | undefined;
  columnPlacedAt?: string | null | undefined;
  isArchived?: boolean | null | undefined;
  isClientAccessUnlocked?: boolean | null | undefined;
  lockReferenceNumber?: string | null | undefined;
  completedAt?: string | null | undefined;
  part1_details: PlainObject;
  system_details: ELLogbookSystemDetails;
  visit_details: ELVisitDetails;
  declaration: ELVisitDeclaration;
  issued_snapshot?: PlainObject | null | undefined;
}

export interface ELLightingResult extends LightingRowBase {
  logbookId: string;
  reportId: string;
  assetId: string;
  asset_snapshot: ELFittingDetails;
  details: ELResultDetails;
}

/** A photo reference: "local:" and the device's photo id until uploaded, then the server's reference. */
export type LightingPhotoRef = string;

export interface ELLightingFault extends LightingRowBase {
  logbookId: string;
  reportId: string;
  resultId: string;
  assetId: string;
  details: ELFaultDetails;
  photos?: LightingPhotoRef[] | null | undefined;
  closedAt?: string | null | undefined;
}

export interface ELLightingRepair extends LightingRowBase {
  logbookId: string;
  reportId?: string | null | undefined;
  faultId: string;
  assetId: string;
  details: ELRepairDetails;
  photos?: LightingPhotoRef[] | null | undefined;
}

const DATE_SHAPE = /^(\d{4})-(\d{2})-(\d{2})$/;

/** The same day n months later, clamped to the end of the target month (UTC); any other shape gives "". */
export function addMonthsClamped(date: string, months: number): string {
  const match = DATE_SHAPE.exec(typeof date === 'string' ? date : '');
  if (!match || !Number.isInteger(months)) return '';
  const year = Number(match[1]);
  const month = Number(match[2]) - 1;
  const day = Number(match[3]);
  if (month < 0 || month > 11 || day < 1 || day > 31) return '';
  const target = year * 12 + month + months;
  const targetYear = Math.floor(target / 12);
  const targetMonth = target - targetYear * 12;
  const leap = (targetYear % 4 === 0 && targetYear % 100 !== 0) || targetYear % 400 === 0;
  const lastDay = [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][targetMonth]!;
  if (targetYear < 0 || targetYear > 9999) return '';
  const pad = (value: number, width: number) => String(value).padStart(width, '0');
  return `${pad(targetYear, 4)}-${pad(targetMonth + 1, 2)}-${pad(Math.min(day, lastDay), 2)}`;
}

export type ELFaultWithClosure = ELLightingFault & {closedAt: string | null};

/** Each fault's closing date: its stored closedAt, else the earliest dated passing retest, else null. */
export function deriveFaultClosure<F extends ELLightingFault>(faults: readonly F[], repairs: readonly ELLightingRepair[]): (F & {closedAt: string | null})[] {
  const earliest = new Map<string, string>();
  for (const repair of repairs) {
    const {retestOutcome, retestDate} = repair.details ?? ({} as Partial<ELRepairDetails>);
    if (retestOutcome !== 'PASS' || typeof retestDate !== 'string' || retestDate === '') continue;
    const known = earliest.get(repair.faultId);
    if (known === undefined || retestDate < known) earliest.set(repair.faultId, retestDate);
  }
  return faults.map((fault) => ({...fault, closedAt: fault.closedAt || earliest.get(fault.id) || null}));
}

export interface ResultSummary {
  total: number;
  passed: number;
  failed: number;
  notTested: number;
  na: number;
  unrecorded: number;
}

export function summariseResults(results: readonly {details?: Partial<ELResultDetails> | null}[]): ResultSummary {
  const summary: ResultSummary = {total: results.length, passed: 0, failed: 0, notTested: 0, na: 0, unrecorded: 0};
  for (const result of results) {
    const outcome = result.details?.outcome ?? '';
    if (outcome === 'PASS') summary.passed += 1;
    else if (outcome === 'FAIL') summary.failed += 1;
    else if (outcome === 'NOT_TESTED') summary.notTested += 1;
    else if (outcome === 'N/A') summary.na += 1;
    else if (outcome === '') summary.unrecorded += 1;
  }
  return summary;
}

/**
 * Fittings in the order they were added: synced rows arrive by primary key
 * (random ids), so creation time orders them and the id breaks ties.
 */
export function compareFittings(a: Pick<LightingRowBase, 'createdAt' | 'id'>, b: Pick<LightingRowBase, 'createdAt' | 'id'>): number {
  if (a.createdAt !== b.createdAt) return a.createdAt < b.createdAt ? -1 : 1;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

export function sortFittings<T extends Pick<LightingRowBase, 'createdAt' | 'id'>>(fittings: readonly T[]): T[] {
  return [...fittings].sort(compareFittings);
}

/** Results in the order of their fittings; a result whose fitting is unknown keeps its place after them. */
export function sortResultsByFittings<R extends {assetId: string}>(results: readonly R[], fittings: readonly Pick<LightingRowBase, 'createdAt' | 'id'>[]): R[] {
  const rank = new Map(sortFittings(fittings).map((fitting, index) => [fitting.id, index]));
  return results
    .map((result, index) => ({result, index, rank: rank.get(result.assetId) ?? Number.MAX_SAFE_INTEGER}))
    .sort((a, b) => a.rank - b.rank || a.index - b.index)
    .map((entry) => entry.result);
}

/** One empty result per fitting still in service, in register order, with the visit's company fields. */
export function createVisitResults(
  fittings: readonly ELLightingAsset[],
  visit: Pick<ELLogbookVisit, 'id' | 'logbookId' | 'companyId' | 'clientId' | 'creatorId' | 'createdAt'>,
  newId: () => string = () => crypto.randomUUID(),
): ELLightingResult[] {
  return sortFittings(fittings.filter((fitting) => !fitting.isRetired)).map((fitting) => ({
    id: newId(),
    assetId: fitting.id,
    logbookId: visit.logbookId,
    reportId: visit.id,
    companyId: visit.companyId,
    clientId: visit.clientId,
    creatorId: visit.creatorId,
    createdAt: visit.createdAt,
    asset_snapshot: cloneJson(fitting.details),
    details: createResultDetails(),
  }));
}

/** Where the last complete live array of one lighting table is kept for offline use. */
export function lightingCacheKey(companyId: string, userId: string, table: string): string {
  return `lighting:${companyId}:${userId}:${table}`;
}

/** What a journal entry exposes to the logbook's tests of belonging. */
export interface LightingQueueEntry {
  table: string;
  operation: string;
  data: PlainObject;
  base?: PlainObject | null | undefined;
  dependencyKeys?: readonly string[] | undefined;
}

/**
 * Whether a queued write belongs to a logbook: it names the logbook, writes
 * the logbook row itself, or is ordered behind the logbook by its keys. One
 * test for the status line, the alert and the issue guard.
 */
export function entryBelongsToLogbook(entry: LightingQueueEntry, logbookId: string): boolean {
  if (!logbookId) return false;
  if (entry.data?.logbookId === logbookId) return true;
  if (entry.table === 'el_logbooks' && String(entry.data?.id ?? entry.base?.id) === logbookId) return true;
  return (entry.dependencyKeys ?? []).includes(`logbook:${logbookId}`);
}

/** The logbook's pending lighting entries, as the status line counts them. */
export function pendingLogbookEntries<E extends LightingQueueEntry>(queue: readonly E[], logbookId: string): E[] {
  return queue.filter((entry) => entry.table.startsWith('el_') && entryBelongsToLogbook(entry, logbookId));
}

export const SERVICE_UPDATE_MESSAGE =
  'The connected service needs the emergency lighting update. Your edits are saved on this device; issuing and printing will be available after the service is updated.';

/** The alert for a write the sync server held back; a server without the logbook tables gets the update notice. */
export function syncAlertText(lastError: string): string {
  if (
    lastError.startsWith('Validation failed for mutator data.batch: Invalid option:') &&
    lastError.includes('"el_test_reports"') &&
    !lastError.includes('"el_logbooks"')
  ) {
    return SERVICE_UPDATE_MESSAGE;
  }
  return `These changes are saved on this device but could not synchronise: ${lastError}`;
}
