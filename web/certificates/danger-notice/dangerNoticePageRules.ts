// The danger notice page's own words. They differ from the other certificates'
// on purpose (no "already" variants, its own registration and PDF refusals).

export const DANGER_NOTICE_LABEL = 'Danger Notice';

export const DN_NOT_AVAILABLE_TITLE = 'This Danger Notice is not available.';
export const DN_NOT_AVAILABLE_DESCRIPTION = 'It may have been deleted, moved, or not synced to this device yet.';

export const DN_LOCK_CONFIRM_TEXT = {
  title: 'Are you sure?',
  lock: 'Locking will make the report read-only and generate a reference number. Proceed only if complete.',
  unlock: 'Unlocking will remove the reference number and allow editing.',
};

export const DN_TEXT = {
  lockDenied: 'You do not have permission to lock reports.',
  unlockDenied: 'You do not have permission to unlock reports.',
  registrationTitle: 'Scheme registration is incomplete.',
  registrationAdmin: 'Complete the company scheme registration before locking.',
  registrationOther: 'Ask an administrator to complete the company scheme registration.',
  goToSettings: 'Go to Settings',
  lockOffline: 'You must be online to lock a report.',
  unlockOffline: 'You must be online to unlock a report.',
  locking: 'Locking report...',
  unlocking: 'Unlocking report...',
  locked: 'Report locked successfully.',
  unlocked: 'Report unlocked successfully.',
  lockFailed: 'Failed to lock report.',
  unlockFailed: 'Failed to unlock report.',
  pdfNeedsProfileAndConnection: 'Company profile and an online connection are required.',
  pdfRegistration: 'Complete the company scheme registration before generating a PDF.',
  lockBeforePrint: 'Locking report before printing...',
  generating: 'Generating Danger Notice PDF...',
  pdfFailed: 'Failed to generate PDF.',
} as const;

export const DN_PART2_STATEMENT =
  'In my opinion the electrical installation or equipment identified in Part 1 has a dangerous condition that presents a risk to persons or property. The urgent action recorded in Part 4 should be carried out immediately.';
export const DN_RECEIPT_STATEMENT = 'I acknowledge receipt of this electrical danger notification.';
