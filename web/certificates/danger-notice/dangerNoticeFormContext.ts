import {createFormStore} from '../shell/formStore.tsx';
import type {ReportPatchMap} from '../../domain/reportPatch.ts';
import type {SaveMetadata, SyncStatus} from '../persistence/reportPersistence.ts';

// The danger notice form as its page and cards see it. The provider fills it;
// the cards and their tests read it through the hook.

export const DANGER_NOTICE_FORM_MISSING = 'useDangerNoticeForm must be used within a DangerNoticeFormProvider';

type Row = Record<string, unknown>;

/** One observation of the EICR the notice was raised from, as it stood then. */
export interface DangerNoticeSourceObservation {
  id: string;
  itemNo: string;
  code: string;
  description: string;
  location: string;
}

/** Written once, when the notice is created from an EICR; the notice's forms never change it. */
export interface DangerNoticeSource {
  reportId: string;
  serialNumber: string;
  observations: DangerNoticeSourceObservation[];
}

/** One row of danger_notice_reports as the form holds it; the JSON parts stay open objects. */
export interface DangerNoticeReport {
  id: string;
  creatorId: string;
  assigneeId?: string | null;
  clientId: string;
  companyId: string;
  createdAt?: string | null;
  serial_number?: string | null;
  siteAddress?: string | null;
  completedAt?: string | null;
  lockReferenceNumber?: string | null;
  updatedAt?: string | null;
  isClientAccessUnlocked?: boolean | null;
  part1_details?: Row | null;
  part2_danger?: Row | null;
  part3_immediate_action?: Row | null;
  part4_urgent_action?: Row | null;
  part5_receipt?: Row | null;
  [key: string]: unknown;
}

export interface DangerNoticeFormContextValue {
  report: DangerNoticeReport | null;
  /** Keys are top-level fields or dotted paths ("part3_immediate_action.actionDate"). */
  updateReport(changes: ReportPatchMap, metadata?: SaveMetadata): Promise<{locallySaved: boolean}>;
  applyAuthoritativeReportFieldChanges(fields: {lockReferenceNumber?: unknown; completedAt?: unknown}): void;
  prepareForLock(): Promise<void>;
  syncStatus: SyncStatus;
  allUsers: readonly Row[];
  allClients: readonly Row[];
  kanbanColumns: readonly Row[];
}

/** The form behind a store: the page and its cards subscribe to the parts they show. */
export const DangerNoticeFormContext = createFormStore<DangerNoticeFormContextValue>(DANGER_NOTICE_FORM_MISSING);

/** The whole form: the caller re-renders on every edit. */
export const useDangerNoticeForm = DangerNoticeFormContext.useForm;

/** The provider's context, also for component tests of the page and cards without the persistence behind them. */
export const DangerNoticeFormContextProvider = DangerNoticeFormContext.Provider;
