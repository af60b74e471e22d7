import {createFormStore} from '../shell/formStore.tsx';
import type {SaveMetadata, SyncStatus} from '../persistence/reportPersistence.ts';
import type {ReportPatchMap} from '../../domain/reportPatch.ts';

// The minor works form as its cards see it: the record, the one way to change
// it, and the company's people, clients and planner columns for the pickers.
// The provider fills it; the cards and their tests read it through the hook.

export const MINOR_WORKS_FORM_MISSING = 'useMinorWorksForm must be used within a MinorWorksFormProvider';

type Row = Record<string, unknown>;

/** One row of minor_works_reports as the form holds it; the JSON parts stay open objects. */
export interface MinorWorksReport {
  id: string;
  creatorId: string;
  assigneeId?: string | null;
  clientId: string;
  companyId: string;
  createdAt?: string | null;
  certificateRevision?: string | null;
  serial_number?: string | null;
  siteAddress?: string | null;
  completedAt?: string | null;
  lockReferenceNumber?: string | null;
  updatedAt?: string | null;
  sourceEicrId?: string | null;
  part1_details?: Row | null;
  part2_details?: Row | null;
  part3_declaration?: Row | null;
  [key: string]: unknown;
}

export type MinorWorksChanges = ReportPatchMap;

export interface MinorWorksFormContextValue {
  report: MinorWorksReport | null;
  /** Keys are top-level fields or dotted paths ("part2_details.zsAtDb"). */
  updateReport(changes: MinorWorksChanges, metadata?: SaveMetadata): Promise<{locallySaved: boolean}>;
  applyAuthoritativeReportFieldChanges(fields: {lockReferenceNumber?: unknown; completedAt?: unknown}): void;
  isPristine: boolean;
  prepareForLock(): Promise<void>;
  syncStatus: SyncStatus;
  allUsers: readonly Row[];
  allClients: readonly Row[];
  kanbanColumns: readonly Row[];
}

/** The form behind a store: the page and its cards subscribe to the parts they show. */
export const MinorWorksFormContext = createFormStore<MinorWorksFormContextValue>(MINOR_WORKS_FORM_MISSING);

/** The whole form: the caller re-renders on every edit. */
export const useMinorWorksForm = MinorWorksFormContext.useForm;
export const useMinorWorksFormSelector = MinorWorksFormContext.useFormSelector;

/** The provider's context, also for component tests of the cards without the persistence behind them. */
export const MinorWorksFormContextProvider = MinorWorksFormContext.Provider;
