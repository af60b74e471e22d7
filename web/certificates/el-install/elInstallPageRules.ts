import type {LockConfirmText, RegistrationTexts} from '../shell/pageRules.ts';

// The EL installation page's own words.

export const EL_INSTALL_LABEL = 'EL Install';
export const EL_INSTALL_NOT_AVAILABLE = 'This Emergency Lighting Installation report is not available.';

const ASK_ADMIN_FOR_DETAILS = 'Company registration details are missing. Please contact an administrator.';
export const ELI_REGISTRATION_TEXT: RegistrationTexts = {
  lock: {
    adminDescription: 'Please set your certification body and registration number in Settings > Company Profile.',
    otherDescription: "The company's scheme registration is incomplete. Please ask an administrator to update the Company Profile.",
  },
  print: {adminDescription: 'Please update Company Profile settings before generating a PDF.', otherDescription: ASK_ADMIN_FOR_DETAILS},
  email: {adminDescription: 'Please update Company Profile settings before emailing a PDF.', otherDescription: ASK_ADMIN_FOR_DETAILS},
};

export const ELI_LOCK_CONFIRM_TEXT: LockConfirmText = {
  title: 'Are you sure?',
  lock: 'Locking will make the report read-only and generate a reference number. Proceed only if complete.',
  unlock: 'Unlocking will remove the reference number and allow editing.',
};

export const ELI_PROFILE_MISSING = 'Company profile data is missing.';
export const ELI_PDF_FAILED = 'Failed to save PDF.';

/** The four forms, shown by their label on wide screens and their short label on narrow ones. */
export const EL_INSTALL_FORM_TABS = [
  {id: 1, label: 'Completion', shortLabel: 'Form 1'},
  {id: 2, label: 'Design', shortLabel: 'Form 2'},
  {id: 3, label: 'Installation', shortLabel: 'Form 3'},
  {id: 4, label: 'Verification', shortLabel: 'Form 4'},
] as const;

export type ELInstallFormTab = (typeof EL_INSTALL_FORM_TABS)[number]['id'];

export const DESCRIPTION_TITLE = 'Part 2: Details of the Emergency Lighting System Installation';
export const DESCRIPTION_SUBTITLE = 'Description and extent of the installation covered by this certificate';
export const VARIATIONS_TITLE = 'Part 4: Variations from BS 5266-1';
export const FORM4_VARIATIONS_TITLE = 'Part 5: Variations from BS 5266-1';
