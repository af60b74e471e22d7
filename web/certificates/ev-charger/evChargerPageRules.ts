import type {LockAnswerTexts, PdfCheckTexts} from '../shell/certificateKind.ts';
import type {LockConfirmText, RegistrationTexts} from '../shell/pageRules.ts';

// The EV charger page's own words.

export const EV_CHARGER_LABEL = 'EV Charger';
export const EV_STEP_NAMES = ['Details & Installation', 'Testing & Declaration'] as const;

export const EV_NOT_AVAILABLE = {
  title: 'This EV charger certificate is not available.',
  description: 'It may have been deleted, moved, or not synced to this device yet.',
};

export const EV_LOCK_CONFIRM_TEXT: LockConfirmText = {
  title: 'Lock this report?',
  unlockTitle: 'Unlock this report?',
  lock: 'Locking makes the certificate read-only and creates its immutable reference. Confirm the details and signatures are complete.',
  unlock: 'Unlocking removes the current reference and allows the certificate to be edited again.',
  confirmLabels: {lock: 'Lock report', lockAndPrint: 'Lock & Print PDF', unlock: 'Unlock report'},
};

export const EV_LOCK_ANSWERS: LockAnswerTexts = {
  locked: 'Report locked successfully.',
  alreadyLocked: 'Report was already locked.',
  lockedPrinting: 'Report locked. Generating PDF...',
  alreadyLockedPrinting: 'Report was already locked. Generating PDF...',
  unlocked: 'Report unlocked successfully.',
  alreadyUnlocked: 'Report was already unlocked.',
  lockFailed: 'Report action failed.',
  unlockFailed: 'Report action failed.',
};

export const EV_PDF_CHECK: PdfCheckTexts = {
  unavailable: 'You must be online with a company profile to generate a PDF.',
  registrationDescription: 'Complete the company certification details before generating a certificate.',
  generating: 'Generating EV charger certificate...',
};

// The lock itself asks nothing of the registration here (the menu decides); the
// print and e-mail refusals come from the PDF check above.
const REGISTRATION = {adminDescription: EV_PDF_CHECK.registrationDescription, otherDescription: EV_PDF_CHECK.registrationDescription};
export const EV_REGISTRATION_TEXT: RegistrationTexts = {lock: REGISTRATION, print: REGISTRATION, email: REGISTRATION};

export const EV_PROFILE_MISSING = EV_PDF_CHECK.unavailable;
export const EV_PDF_FAILED = 'Failed to generate PDF.';
