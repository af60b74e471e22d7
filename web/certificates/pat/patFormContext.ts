import {createContext} from 'react';
import type {CertificateFormValue} from '../shell/createCertificateForm.tsx';
import type {PATApplianceRow, PATApplianceScheduleTable} from './applianceRows.ts';

// The PAT form as its cards and grid see it. The provider fills it; the cards
// and their tests read it through the hook.

export const PAT_FORM_MISSING = 'usePATTestingForm must be used within a PATTestingFormProvider';

type Row = Record<string, unknown>;

/** One row of pat_testing_reports as the form holds it; the JSON parts stay open objects. */
export interface PATTestingReport {
  id: string;
  creatorId: string;
  assigneeId?: string | null;
  clientId: string;
  companyId: string;
  createdAt?: string | null;
  serial_number?: string | null;
  siteAddress?: string | null;
  status?: string | null;
  scheduledDate?: string | null;
  columnPlacedAt?: string | null;
  kanbanOrder?: number | null;
  isClientAccessUnlocked?: boolean | null;
  isArchived?: boolean | null;
  completedAt?: string | null;
  lockReferenceNumber?: string | null;
  updatedAt?: string | null;
  part1_details?: Row | null;
  test_details?: Row | null;
  appliance_schedule?: PATApplianceRow[] | null;
  appliance_schedule_tables?: PATApplianceScheduleTable[] | null;
  declaration?: Row | null;
  [key: string]: unknown;
}

export interface PATTestingFormContextValue extends CertificateFormValue<PATTestingReport> {
  /** Rows the server added to a building table by an import: taken in as the server's, not as local edits. */
  receiveImportedRows(reportId: string, tableId: string, rows: readonly PATApplianceRow[], updatedAt: string | null): void;
}

export const PATTestingFormContext = createContext<PATTestingFormContextValue | null>(null);

/** The provider's context, also for component tests of the page without the persistence behind it. */
export const PATTestingFormContextProvider = PATTestingFormContext.Provider;
