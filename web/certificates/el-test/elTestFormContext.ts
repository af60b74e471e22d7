import {createFormStore} from '../shell/formStore.tsx';
import type {CertificateFormValue} from '../shell/createCertificateForm.tsx';

// The EL test form as its cards see it. The provider fills it; the cards and
// their tests read it through the hook.

export const EL_TEST_FORM_MISSING = 'useELTestForm must be used within an ELTestFormProvider';

type Row = Record<string, unknown>;

/** One row of el_test_reports as the form holds it; the JSON parts stay open objects. */
export interface ELTestReport {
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
  kanbanOrder?: number | null;
  isClientAccessUnlocked?: boolean | null;
  isArchived?: boolean | null;
  completedAt?: string | null;
  lockReferenceNumber?: string | null;
  updatedAt?: string | null;
  part1_details?: Row | null;
  part2_installation?: Row | null;
  part3_certification?: Row | null;
  part4_variations?: Row | null;
  part5_reference_docs?: Row | null;
  part6_next_inspection?: Row | null;
  part7_installed_system?: Row | null;
  part8_inspection_results?: Row | null;
  part9_test_instruments?: Row | null;
  part10_additional_variations?: Row | null;
  part11_alternative_method?: Row | null;
  [key: string]: unknown;
}

export type ELTestFormContextValue = CertificateFormValue<ELTestReport>;

/** The form behind a store: the page and its cards subscribe to the parts they show. */
export const ELTestFormContext = createFormStore<ELTestFormContextValue>(EL_TEST_FORM_MISSING);

/** The provider's context, also for component tests without the persistence behind it. */
export const ELTestFormContextProvider = ELTestFormContext.Provider;
