import {cloneJson, type PlainObject} from '../../base/merge.ts';
import {
  deriveFaultClosure,
  type ELLightingFault,
  type ELLightingRepair,
  type ELLightingResult,
  type ELLogbookVisit,
  type ELFaultWithClosure,
} from './logbookRules.ts';

// What blocks a visit from being issued, and the print payload of a visit. DOM-free:
// the API server judges the stored rows with the same rules before it locks a visit,
// and freezes the same payload as the visit's issued snapshot.

type VisitForIssue = Pick<ELLogbookVisit, 'visit_details' | 'system_details' | 'declaration'>;
type ResultForIssue = Pick<ELLightingResult, 'asset_snapshot' | 'details'>;

const blank = (value: unknown) => typeof value !== 'string' || value.trim() === '';
const empty = (value: unknown) => value === undefined || value === null || value === '';

/** A typed number as the duration rules read it: empty text is 0, anything unreadable is NaN. */
function minutes(value: unknown): number {
  if (typeof value === 'number') return value;
  if (value === undefined || value === null) return 0;
  return typeof value === 'string' ? Number(value) : Number.NaN;
}

/** The messages that block issuing the visit, in the order the engineer should settle them; none means it may be issued. */
export function validateLogbookVisit(visit: VisitForIssue, results: readonly ResultForIssue[]): string[] {
  const messages: string[] = [];
  const details = (visit.visit_details ?? {}) as Partial<ELLogbookVisit['visit_details']>;
  const declaration = visit.declaration ?? {};
  if (empty(details.testDate) || blank(details.engineer)) messages.push('Enter the test date and engineer.');
  if (results.length === 0) messages.push('Add at least one fitting to this visit.');
  if (declaration.confirmation !== true || blank(declaration.testerName) || blank(declaration.testerSignature) || empty(declaration.testerDate)) {
    messages.push('Complete the engineer declaration and signature.');
  }
  const annual = details.testType === 'ANNUAL';
  const required = minutes(visit.system_details?.requiredDurationMinutes);
  for (const result of results) {
    const snapshot = (result.asset_snapshot ?? {}) as Partial<ResultForIssue['asset_snapshot']>;
    const label = !empty(snapshot.assetNumber) ? String(snapshot.assetNumber) : 'Unnamed fitting';
    const r = (result.details ?? {}) as Partial<ResultForIssue['details']>;
    const outcome = r.outcome ?? '';
    if (outcome === '') {
      messages.push(`${label}: choose a result.`);
      continue;
    }
    if ((outcome === 'FAIL' || outcome === 'NOT_TESTED' || outcome === 'N/A') && blank(r.reason)) {
      messages.push(`${label}: enter a fault or exclusion reason.`);
    }
    if (outcome !== 'PASS') continue;
    if (r.functional !== 'PASS' || r.supplyRestored !== 'PASS') messages.push(`${label}: confirm operation and supply restoration.`);
    if (annual) {
      const rated = minutes(snapshot.ratedDurationMinutes);
      const elapsed = minutes(r.elapsedMinutes);
      const readable = [required, rated, elapsed].every(Number.isFinite);
      if (r.visual !== 'PASS' || !readable || required <= 0 || rated <= 0 || elapsed < Math.max(required, rated)) {
        messages.push(`${label}: confirm the visual check and full required/rated duration.`);
      }
    }
  }
  return messages;
}

/**
 * The faults a visit's record lists: those found in it, those with a repair logged in it,
 * and those still open on a fitting it tested, each with its closing date derived.
 */
export function visitFaults(
  visit: Pick<ELLogbookVisit, 'id' | 'logbookId'>,
  results: readonly Pick<ELLightingResult, 'assetId'>[],
  faults: readonly ELLightingFault[],
  repairs: readonly ELLightingRepair[],
): ELFaultWithClosure[] {
  const tested = new Set(results.map((result) => result.assetId));
  const repairedHere = new Set(repairs.filter((repair) => repair.reportId === visit.id).map((repair) => repair.faultId));
  return deriveFaultClosure(
    faults.filter((fault) => fault.logbookId === visit.logbookId),
    repairs,
  ).filter((fault) => fault.reportId === visit.id || repairedHere.has(fault.id) || (fault.closedAt === null && tested.has(fault.assetId)));
}

export interface ELLogbookVisitPrintPayload extends PlainObject {
  type: 'ELLogbookVisit';
  details: {reportId: string; serialNumber: string; lockReferenceNumber?: string | null};
  part1: PlainObject;
  system: PlainObject;
  visit: PlainObject;
  results: PlainObject[];
  faults: PlainObject[];
  repairs: PlainObject[];
  declaration: PlainObject;
}

const copy = <T>(value: T): T => (value === undefined ? value : cloneJson(value));

/**
 * The visit's print payload: the frozen issued snapshot when the visit carries one, else
 * built from the rows given (results in the order given, faults as `visitFaults` chooses,
 * the repairs logged in this visit).
 */
export function mapELLogbookVisitToPrintData(
  visit: ELLogbookVisit,
  results: readonly ELLightingResult[],
  faults: readonly ELLightingFault[],
  repairs: readonly ELLightingRepair[],
): ELLogbookVisitPrintPayload {
  const snapshot = visit.issued_snapshot;
  if (snapshot && typeof snapshot === 'object' && !Array.isArray(snapshot)) return cloneJson(snapshot) as ELLogbookVisitPrintPayload;
  const ownResults = results.filter((result) => result.reportId === visit.id);
  return {
    type: 'ELLogbookVisit',
    details: {reportId: visit.id, serialNumber: visit.serial_number || visit.id, lockReferenceNumber: visit.lockReferenceNumber ?? null},
    part1: copy(visit.part1_details ?? {}),
    system: copy((visit.system_details ?? {}) as unknown as PlainObject),
    visit: copy((visit.visit_details ?? {}) as unknown as PlainObject),
    results: copy(ownResults) as unknown as PlainObject[],
    faults: copy(visitFaults(visit, ownResults, faults, repairs)) as unknown as PlainObject[],
    repairs: copy(repairs.filter((repair) => repair.reportId === visit.id)) as unknown as PlainObject[],
    declaration: copy((visit.declaration ?? {}) as PlainObject),
  };
}
