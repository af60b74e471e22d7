import {EICR_SIGNATURE_BLOCKS, getEicrRequiredDetails, type EicrRequiredDetail} from './officeRules.ts';

// Issuing a certificate (lock) and withdrawing it (unlock) through the REST
// API. The server owns the reference, the time and the checks; this side
// only asks, and for the EICR gives a lagging server copy one chance to catch
// up with the local changes before asking again.

export const LOCK_DEFAULT_MESSAGE = 'Failed to lock report.';
export const UNLOCK_DEFAULT_MESSAGE = 'Failed to unlock report.';
export const SYNC_WAIT_MESSAGE = 'Keep this draft open and check the sync status. When it shows Synced, try Lock again.';
export const SYNC_WAIT_MS = 20_000;
export const REQUIRED_DETAILS_CODE = 'EICR_REQUIRED_DETAILS';

export const stillNeedsAttentionMessage = (titles: readonly string[]) =>
  `The saved report still needs attention. Review ${titles.join(', ')} and try Lock again.`;

export type FetchLike = (input: string, init?: RequestInit) => Promise<Response>;

export interface LockRequest {
  reportId: string;
  reportType: string;
  skippedEicrDetailIds?: string[];
}
export interface UnlockRequest {
  reportId: string;
  reportType: string;
}
export interface LockResult {
  lockReferenceNumber: string;
  completedAt: string;
  alreadyLocked: boolean;
  /** The contractor block the server recorded on the issued certificate. */
  contractorDetails?: Record<string, unknown>;
}
export interface UnlockResult {
  lockReferenceNumber: null;
  completedAt: null;
  wasLocked: boolean;
}

export class RequiredDetailsError extends Error {
  readonly titles: string[];
  constructor(message: string, titles: string[]) {
    super(message);
    this.name = 'RequiredDetailsError';
    this.titles = titles;
  }
}

export interface LockCallOptions {
  /** The REST API's base address; the page passes the app's. */
  apiBaseUrl?: string;
  /** How long the sync step may take; only tests shorten it. */
  syncWaitMs?: number;
}

const nonBlank = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '';

async function errorFrom(response: Response, fallback: string): Promise<Error> {
  let detail: unknown;
  try {
    detail = ((await response.json()) as {detail?: unknown} | null)?.detail;
  } catch {
    return new Error(fallback);
  }
  const object = typeof detail === 'object' && detail !== null ? (detail as {code?: unknown; message?: unknown; issues?: unknown}) : null;
  if (response.status === 422 && object?.code === REQUIRED_DETAILS_CODE) {
    const titles = (Array.isArray(object.issues) ? object.issues : [])
      .map((issue) => (issue as {title?: unknown} | null)?.title)
      .filter((title): title is string => typeof title === 'string');
    return new RequiredDetailsError(nonBlank(object.message) ? object.message : fallback, titles);
  }
  if (nonBlank(detail)) return new Error(detail);
  if (nonBlank(object?.message)) return new Error(object.message);
  return new Error(fallback);
}

async function post<T>(authFetch: FetchLike, path: string, body: unknown, fallback: string, options: LockCallOptions): Promise<T> {
  const response = await authFetch(`${options.apiBaseUrl ?? ''}${path}`, {
    method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify(body),
  });
  if (!response.ok) throw await errorFrom(response, fallback);
  return (await response.json()) as T;
}

/** True once syncBeforeLock confirmed in time; a failure or a late answer is false. The timer never outlives the wait. */
export async function waitForSync(syncBeforeLock: () => Promise<boolean>, ms: number): Promise<boolean> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<boolean>((resolve) => {
    timer = setTimeout(() => resolve(false), ms);
  });
  try {
    return await Promise.race([
      syncBeforeLock().then(
        (ok) => ok === true,
        () => false,
      ),
      timeout,
    ]);
  } finally {
    clearTimeout(timer);
  }
}

export async function lockReport(
  authFetch: FetchLike,
  request: LockRequest,
  syncBeforeLock?: () => Promise<boolean>,
  options: LockCallOptions = {},
): Promise<LockResult> {
  const body: LockRequest = {reportId: request.reportId, reportType: request.reportType};
  if (request.skippedEicrDetailIds && request.skippedEicrDetailIds.length > 0) body.skippedEicrDetailIds = request.skippedEicrDetailIds;
  const send = () => post<LockResult>(authFetch, '/api/reports/lock', body, LOCK_DEFAULT_MESSAGE, options);
  try {
    return await send();
  } catch (error) {
    if (!(error instanceof RequiredDetailsError) || request.reportType !== 'EICR' || !syncBeforeLock) throw error;
  }
  // The server's copy may lag behind what was just typed: let it catch up, then ask once more.
  if (!(await waitForSync(syncBeforeLock, options.syncWaitMs ?? SYNC_WAIT_MS))) throw new Error(SYNC_WAIT_MESSAGE);
  try {
    return await send();
  } catch (error) {
    if (error instanceof RequiredDetailsError && error.titles.length > 0) throw new Error(stillNeedsAttentionMessage(error.titles), {cause: error});
    throw error;
  }
}

export function unlockReport(authFetch: FetchLike, request: UnlockRequest, options: LockCallOptions = {}): Promise<UnlockResult> {
  return post<UnlockResult>(authFetch, '/api/reports/unlock', {reportId: request.reportId, reportType: request.reportType}, UNLOCK_DEFAULT_MESSAGE, options);
}

/** The EICR required details with the signature blocks first, each group in check order. */
export function sortRequiredDetailsForReview(report: Record<string, unknown> | null | undefined): EicrRequiredDetail[] {
  const signatureIds = new Set(EICR_SIGNATURE_BLOCKS.map((b) => b.id));
  const details = getEicrRequiredDetails(report);
  return [...details.filter((d) => signatureIds.has(d.id)), ...details.filter((d) => !signatureIds.has(d.id))];
}

export interface SchemeRegistrationProfile {
  schemeName?: string | null;
  registrationNumber?: string | null;
}

/** Locking, printing and e-mailing need the company's scheme name and registration number. */
export function isSchemeRegistrationComplete(profile: SchemeRegistrationProfile | null | undefined): boolean {
  return !!profile && nonBlank(profile.schemeName) && nonBlank(profile.registrationNumber);
}

// A print right after a lock must show what the server issued, and the
// device's copy of the record only gets the server's contractor block through
// sync, which may come later. The lock's answer carries that block; until the
// synchronised row arrives the print takes it from there.

export interface IssuedContractor {
  lockReferenceNumber: string;
  contractorDetails: Record<string, unknown>;
}

interface LockableRecord {
  lockReferenceNumber?: string | null;
  part1_details?: unknown;
}

const isPlainObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/** The lock answer's contractor block with the reference it belongs to; null when the answer has none. */
export function issuedContractorOf(result: LockResult): IssuedContractor | null {
  if (!nonBlank(result.lockReferenceNumber) || !isPlainObject(result.contractorDetails)) return null;
  return {lockReferenceNumber: result.lockReferenceNumber, contractorDetails: result.contractorDetails};
}

const answersFor = (report: LockableRecord | null | undefined, issued: IssuedContractor | null | undefined): issued is IssuedContractor =>
  !!issued && nonBlank(report?.lockReferenceNumber) && report.lockReferenceNumber === issued.lockReferenceNumber;

/** The record with the contractor block its lock answer carried, when the answer belongs to the record's current lock. */
export function withIssuedContractor<T extends LockableRecord>(report: T, issued: IssuedContractor | null | undefined): T {
  if (!answersFor(report, issued)) return report;
  const part1 = isPlainObject(report.part1_details) ? report.part1_details : {};
  return {...report, part1_details: {...part1, contractorDetails: issued.contractorDetails}};
}

/** True once a locked record can print as issued: the lock answer's block is there, or the synchronised row brought one. */
export function isIssuedRecordReady(report: LockableRecord | null | undefined, issued: IssuedContractor | null | undefined): boolean {
  if (!report || !nonBlank(report.lockReferenceNumber)) return false;
  if (answersFor(report, issued)) return true;
  return isPlainObject((report.part1_details as {contractorDetails?: unknown} | null | undefined)?.contractorDetails);
}
