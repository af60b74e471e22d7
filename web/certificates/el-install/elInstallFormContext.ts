import {createFormStore} from '../shell/formStore.tsx';
import type {CertificateFormValue} from '../shell/createCertificateForm.tsx';

// The EL installation form as its cards see it. The provider fills it; the
// cards and their tests read it through the hook.

export const EL_INSTALL_FORM_MISSING = 'useELInstallForm must be used within an ELInstallFormProvider';

type Row = Record<string, unknown>;

/** The seventeen JSON parts of the four forms, in form order. */
export const EL_INSTALL_FORM_PARTS = [
  'form1_part2',
  'form1_part3',
  'form1_part4',
  'form1_part5',
  'form2_part2',
  'form2_part3',
  'form2_part4',
  'form2_part5',
  'form3_part2',
  'form3_part3',
  'form3_part4',
  'form3_part5',
  'form4_part2',
  'form4_part3',
  'form4_part4',
  'form4_part5',
  'form4_part6',
] as const;

export type ELInstallFormPart = (typeof EL_INSTALL_FORM_PARTS)[number];

/** One row of el_install_reports as the form holds it; the JSON parts stay open objects. */
export type ELInstallReport = {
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
  [key: string]: unknown;
} & {[K in ELInstallFormPart]?: Row | null};

export type ELInstallFormContextValue = CertificateFormValue<ELInstallReport>;

/** The form behind a store: the page and its cards subscribe to the parts they show. */
export const ELInstallFormContext = createFormStore<ELInstallFormContextValue>(EL_INSTALL_FORM_MISSING);

/** The provider's context, also for component tests without the persistence behind it. */
export const ELInstallFormContextProvider = ELInstallFormContext.Provider;
