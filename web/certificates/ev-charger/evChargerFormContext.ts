import {createFormStore} from '../shell/formStore.tsx';
import type {CertificateFormValue} from '../shell/createCertificateForm.tsx';

// The EV charger form as its page and cards see it. The provider fills it; the
// cards and their tests read it through the hook.

export const EV_CHARGER_FORM_MISSING = 'useEVChargerForm must be used within EVChargerFormProvider';

type Row = Record<string, unknown>;

/** One row of ev_charger_reports as the form holds it; the JSON parts stay open objects. */
export interface EVChargerReport {
  id: string;
  creatorId: string;
  assigneeId?: string | null;
  clientId: string;
  companyId: string;
  createdAt?: string | null;
  updatedAt?: string | null;
  serial_number?: string | null;
  siteAddress?: string | null;
  completedAt?: string | null;
  lockReferenceNumber?: string | null;
  isArchived?: boolean | null;
  isClientAccessUnlocked?: boolean | null;
  part1_details?: Row | null;
  part2_installation?: Row | null;
  part3_protection?: Row | null;
  part4_inspection_testing?: Row | null;
  part5_declaration?: Row | null;
  [key: string]: unknown;
}

export type EVChargerFormContextValue = CertificateFormValue<EVChargerReport>;

/** The form behind a store: the page and its cards subscribe to the parts they show. */
export const EVChargerFormContext = createFormStore<EVChargerFormContextValue>(EV_CHARGER_FORM_MISSING);

/** The whole form: the caller re-renders on every edit. */
export const useEVChargerForm = EVChargerFormContext.useForm;
export const useEVChargerFormSelector = EVChargerFormContext.useFormSelector;

/** The provider's context, also for component tests without the persistence behind it. */
export const EVChargerFormContextProvider = EVChargerFormContext.Provider;
