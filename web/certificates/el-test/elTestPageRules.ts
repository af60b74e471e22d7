import type {LockConfirmText, RegistrationTexts} from '../shell/pageRules.ts';

// The EL test page's own words.

export const EL_TEST_LABEL = 'EL Test';
export const EL_TEST_NOT_AVAILABLE = 'This Emergency Lighting Test report is not available.';

const ASK_ADMIN_FOR_DETAILS = 'Company registration details are missing. Please contact an administrator.';
export const ELT_REGISTRATION_TEXT: RegistrationTexts = {
  lock: {
    adminDescription: 'Please set your certification body and registration number in Settings > Company Profile.',
    otherDescription: "The company's scheme registration is incomplete. Please ask an administrator to update the Company Profile.",
  },
  print: {adminDescription: 'Please update Company Profile settings before generating a PDF.', otherDescription: ASK_ADMIN_FOR_DETAILS},
  email: {adminDescription: 'Please update Company Profile settings before emailing a PDF.', otherDescription: ASK_ADMIN_FOR_DETAILS},
};

export const ELT_LOCK_CONFIRM_TEXT: LockConfirmText = {
  title: 'Are you sure?',
  lock: 'Locking will make the report read-only and generate a reference number. Proceed only if complete.',
  unlock: 'Unlocking will remove the reference number and allow editing.',
};

export const ELT_PROFILE_MISSING = 'Company profile data is missing.';
export const ELT_PDF_FAILED = 'Failed to save PDF.';

export const ELT_LIABILITY_NOTE =
  'This certificate is evidence of compliance with relevant British Standards. The recipient may rely on this certificate as evidence of compliance with legislation. Liability could arise on the part of any organisation or person that issues a certificate without due care in ensuring its validity.';
