import {useCallback, useMemo} from 'react';
import {useFieldDisabled} from '../../ui/read-only.tsx';
import {useStoreKeys, useStoreSelector, useValueStore, type ValueStore} from '../kit/reportStore.ts';
import type {SyncStatus} from '../persistence/reportPersistence.ts';
import type {CertificateDetailsSectionsProps} from './CertificateDetailsSections.tsx';
import type {FormHandle} from './formStore.tsx';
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

// The top-level keys the header, the details sections, the footer and the lock actions read of a
// record, with the revision and company a page decides on: a page on a form store re-renders when
// one of these changes, not on every keystroke in its cards.
const PAGE_KEYS = [
  'id',
  'companyId',
  'certificateRevision',
  'serial_number',
  'lockReferenceNumber',
  'completedAt',
  'clientId',
  'siteAddress',
  'assigneeId',
  'scheduledDate',
  'status',
  'isArchived',
  'part1_details',
];

const isHandle = <V>(form: V | FormHandle<V>): form is FormHandle<V> => !!form && typeof form === 'object' && 'store' in form && 'actions' in form;

/**
 * The state every certificate page derives from its form the same way: the
 * record's lock, whether its fields take input, whether the technical cards
 * wait for client and address, and the props of the header, the details
 * sections and the actions footer that follow from them. Given the form's
 * handle, it follows only the record's page keys (`report`); `currentReport`
 * reads the whole record when an action runs.
 */
export function useShellPage<T extends PageRecord>(form: ShellPageForm<T> | FormHandle<ShellPageForm<T>>) {
  const handle = isHandle(form) ? form : null;
  const own = useValueStore<ShellPageForm<T> | null>(handle ? null : (form as ShellPageForm<T>));
  const store = (handle ? handle.store : own) as ValueStore<ShellPageForm<T>>;
  const reportStore = useMemo<ValueStore<T | null>>(() => ({get: () => store.get().report, subscribe: store.subscribe}), [store]);
  const report = useStoreKeys(reportStore as ValueStore<Row | null>, PAGE_KEYS) as T | null;
  const isPristine = useStoreSelector(store, (f) => f.isPristine);
  const allUsers = useStoreSelector(store, (f) => f.allUsers);
  const allClients = useStoreSelector(store, (f) => f.allClients);
  const kanbanColumns = useStoreSelector(store, (f) => f.kanbanColumns);
  const syncStatus = useStoreSelector(store, (f) => f.syncStatus);
  const locked = !!report?.lockReferenceNumber;
  const fieldsLocked = useFieldDisabled(locked);
  const recordId = (typeof report?.id === 'string' && report.id) || null;
  const contentLocked = fieldsLocked || !hasBasicDetails(report);
  // Cards write untyped patches of dotted paths; the form checks them at its own door.
  const write = useCallback((patch: Row) => (store.get().updateReport as (changes: Row) => unknown)(patch), [store]);
  const prepareForLock = useCallback(() => store.get().prepareForLock(), [store]);
  const currentReport = reportStore.get;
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
  const footer = {report, reportStore: reportStore as ValueStore<Row | null>, allClients, fieldsLocked, prepareForLock, syncStatus};
  return {report, currentReport, reportStore, locked, fieldsLocked, recordId, contentLocked, write, header, details, footer};
}
