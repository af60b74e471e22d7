import {readStepFromHash, stepHash, type LockConfirmText, type RegistrationTexts} from '../../shell/pageRules.ts';

// The EIC and COC page's own rules: its steps and the step in the address
// hash, and the words of its refusals. The gate is the certificate shell's.

export {BASIC_DETAILS_DESCRIPTION, BASIC_DETAILS_TITLE, contractorCompanyName, hasBasicDetails, type RegistrationCaller} from '../../shell/pageRules.ts';

export const EIC_STEP_NAMES = ['Details', 'Declarations', 'Technical', 'Circuit Schedule'] as const;
export const EIC_LAST_STEP = EIC_STEP_NAMES.length;

/** The step the address's hash names ("#step=3"), else the first. */
export function readEICStepFromHash(hash?: string): number {
  return readStepFromHash(EIC_LAST_STEP, hash);
}

export const eicStepHash = stepHash;

const ASK_ADMIN_FOR_DETAILS = 'Company registration details are missing. Please contact an administrator.';
export const REGISTRATION_TEXT: RegistrationTexts = {
  lock: {
    adminDescription: 'Please set your certification body and registration number in Settings > Company Profile.',
    otherDescription: "The company's scheme registration is incomplete. Please ask an administrator to update the Company Profile.",
  },
  print: {adminDescription: 'Please update Company Profile settings before generating a PDF.', otherDescription: ASK_ADMIN_FOR_DETAILS},
  email: {adminDescription: 'Please update Company Profile settings before emailing a PDF.', otherDescription: ASK_ADMIN_FOR_DETAILS},
};

export const LOCK_CONFIRM_TEXT: LockConfirmText = {
  title: 'Are you sure?',
  lock: 'Locking will make the report read-only and generate a reference number. Proceed only if complete.',
  unlock: 'Unlocking will remove the reference number and allow editing.',
};

export const PROFILE_MISSING = 'Company profile data is missing.';
export const PDF_FAILED = 'Failed to save PDF.';
