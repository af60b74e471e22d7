import {useFieldDisabled} from '../../ui/read-only.tsx';
import type {SyncStatus} from '../persistence/reportPersistence.ts';
import type {CertificateDetailsSectionsProps} from './CertificateDetailsSections.tsx';
import {hasBasicDetails} from './pageRules.ts';

type Row = Record<string, unknown>;

interface PageRecord {
  id?: unknown;
  serial_number?: string | null;
  lockReferenceNumber?: string | null;
  clientId?: unknown;
  siteAddress?: unknown;
}

/** The part of a kind's form value that every certificate page reads. */
export interface ShellPageForm<T extends PageRecord> {
  report: T | null;
  updateReport(changes: never): unknown;
  prepareForLock(): Promise<void>;
  syncStatus: SyncStatus;
  isPristine: boolean;
  allUsers: readonly Row[];
  allClients: readonly Row[];
  kanbanColumns: readonly Row[];
}

/**
 * The state every certificate page derives from its form the same way: the
 * record's lock, whether its fields take input, whether the technical cards
 * wait for client and address, and the props of the header, the details
 * sections and the actions footer that follow from them.
 */
export function useShellPage<T extends PageRecord>(form: ShellPageForm<T>) {
  const {report, prepareForLock, syncStatus, isPristine, allUsers, allClients, kanbanColumns} = form;
  const locked = !!report?.lockReferenceNumber;
  const fieldsLocked = useFieldDisabled(locked);
  const recordId = (typeof report?.id === 'string' && report.id) || null;
  const contentLocked = fieldsLocked || !hasBasicDetails(report);
  // Cards write untyped patches of dotted paths; the form checks them at its own door.
  const write = (patch: Row) => (form.updateReport as (changes: Row) => unknown)(patch);
  const header = {serialNumber: report?.serial_number ?? null, isLocked: locked, lockReference: report?.lockReferenceNumber ?? null};
  const details: CertificateDetailsSectionsProps = {
    report: report as Row | null,
    updateReport: write,
    isPristine,
    isLocked: locked,
    disabled: fieldsLocked,
    allUsers,
    allClients,
    kanbanColumns,
  };
  const footer = {report, allClients, fieldsLocked, prepareForLock, syncStatus};
  return {locked, fieldsLocked, recordId, contentLocked, write, header, details, footer};
}
