import {createFormStore} from '../shell/formStore.tsx';
import type {SaveMetadata, SyncStatus} from '../persistence/reportPersistence.ts';
import type {ReportPatchMap} from '../../domain/reportPatch.ts';

// The solar PV array test report as its cards see it: the record, the one way
// to change it, and the company's people, clients and planner columns.

export const SOLAR_ARRAY_TEST_FORM_MISSING = 'useSolarArrayTestForm must be used within a SolarArrayTestFormProvider';

type Row = Record<string, unknown>;

/** One array or string group of the test schedule; every value is the typed text. */
export interface SolarArrayRow {
  id: string;
  arrayNumber?: string;
  [key: string]: string | undefined;
}

/** One row of solar_array_test_reports as the form holds it; the JSON parts stay open objects. */
export interface SolarArrayTestReport {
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
  part1_details?: Row | null;
  test_details?: Row | null;
  declaration?: Row | null;
  [key: string]: unknown;
}

export interface SolarArrayTestFormContextValue {
  report: SolarArrayTestReport | null;
  /** Keys are top-level fields or dotted paths ("test_details.inverterLocation"). */
  updateReport(changes: ReportPatchMap, metadata?: SaveMetadata): Promise<{locallySaved: boolean}>;
  applyAuthoritativeReportFieldChanges(fields: {lockReferenceNumber?: unknown; completedAt?: unknown}): void;
  isPristine: boolean;
  prepareForLock(): Promise<void>;
  syncStatus: SyncStatus;
  allUsers: readonly Row[];
  allClients: readonly Row[];
  kanbanColumns: readonly Row[];
}

/** The form behind a store: the page and its cards subscribe to the parts they show. */
export const SolarArrayTestFormStore = createFormStore<SolarArrayTestFormContextValue>(SOLAR_ARRAY_TEST_FORM_MISSING);

/** The whole form: the caller re-renders on every edit. */
export const useSolarArrayTestForm = SolarArrayTestFormStore.useForm;
export const useSolarArrayTestFormSelector = SolarArrayTestFormStore.useFormSelector;

/** The provider's context, also for component tests of the page without the persistence behind them. */
export const SolarArrayTestFormContextProvider = SolarArrayTestFormStore.Provider;
