import type {PdfCheckTexts} from '../shell/certificateKind.ts';
import type {LockConfirmText, RegistrationTexts} from '../shell/pageRules.ts';

// The PAT page's own words.

export const PAT_LABEL = 'PAT Testing';
export const PAT_NOT_AVAILABLE = 'This PAT Testing report is not available.';
export const PAT_NOT_AVAILABLE_DESCRIPTION = 'It may have been deleted, moved, or not synced to this device yet.';

const ASK_ADMIN = 'Ask an administrator to complete the company scheme registration.';
export const PAT_REGISTRATION_TEXT: RegistrationTexts = {
  lock: {adminDescription: 'Complete the company scheme registration before locking.', otherDescription: ASK_ADMIN},
  print: {adminDescription: 'Complete the company scheme registration before generating a PDF.', otherDescription: ASK_ADMIN},
  email: {adminDescription: 'Complete the company scheme registration before generating a PDF.', otherDescription: ASK_ADMIN},
};

export const PAT_PDF_CHECK: PdfCheckTexts = {
  unavailable: 'Company profile and an online connection are required.',
  registrationDescription: 'Complete the company scheme registration before generating a PDF.',
  generating: 'Generating PAT PDF...',
};

export const PAT_LOCK_CONFIRM_TEXT: LockConfirmText = {
  title: 'Are you sure?',
  lock: 'Locking will make the report read-only and generate a reference number. Proceed only if complete.',
  unlock: 'Unlocking will remove the reference number and allow editing.',
};

export const PAT_PROFILE_MISSING = 'Company profile and an online connection are required.';
export const PAT_PDF_FAILED = 'Failed to generate PDF.';

/** The quick choices beside the next inspection date: label and months after the test date. */
export const NEXT_INSPECTION_QUICK_SET: readonly {label: string; months: number}[] = [
  {label: '1 Month', months: 1},
  {label: '3 Months', months: 3},
  {label: '6 Months', months: 6},
  {label: '1 Year', months: 12},
  {label: '2 Years', months: 24},
];

export const PAT_TESTER_CATEGORY = 'Portable Appliance Tester';

export const APPLIANCE_COUNT_INVALID = 'Enter a whole number of 1 or more.';
export const APPLIANCE_COUNT_TOO_MANY = 'Add 200 appliances or fewer at a time.';

/** The "Custom amount" typed: a whole number from 1 to 200, or the refusal to show. */
export function parseApplianceCount(typed: string): {count: number} | {error: string} {
  const text = typed.trim();
  if (!/^\d+$/.test(text) || Number(text) < 1) return {error: APPLIANCE_COUNT_INVALID};
  const count = Number(text);
  return count > 200 ? {error: APPLIANCE_COUNT_TOO_MANY} : {count};
}
