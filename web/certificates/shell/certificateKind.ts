import type {CompanyProfileInput} from '../../output/printData.ts';
import type {LockConfirmText, RegistrationTexts} from './pageRules.ts';

// What a certificate kind tells the shared page shell: its codes, its PDF, its
// words and which of the shared actions it offers. DOM-free, so that a kind's
// rules are tested as tables.

/**
 * How "Lock & Print PDF" goes on an unlocked record:
 * - 'after-reference': an optional info toast, the lock dialog, and the print a short pause
 *   after the lock reference has reached the form;
 * - 'with-lock-result': the lock dialog alone, and the print at once from the lock's answer.
 */
export type LockAndPrintMode = {mode: 'after-reference'; infoToast: boolean} | {mode: 'with-lock-result'};

export interface CertificateKindTexts {
  registration: RegistrationTexts;
  lockConfirm: LockConfirmText;
  profileMissing: string;
  pdfFailed: string;
}

/** The toasts of the lock's and unlock's answers. */
export interface LockAnswerTexts {
  locked: string;
  alreadyLocked: string;
  lockedPrinting: string;
  alreadyLockedPrinting: string;
  unlocked: string;
  alreadyUnlocked: string;
  lockFailed: string;
  unlockFailed: string;
}

/**
 * A PDF check of the kind's own: one refusal for a missing record, a missing
 * company profile or no network, and the incomplete registration under one
 * title for every role (only an admin gets the way to the settings). A record
 * not yet stored prints too.
 */
export interface PdfCheckTexts {
  unavailable: string;
  registrationDescription: string;
  /** The loading toast of the print. */
  generating: string;
}

export interface CertificateActionsKind<T> {
  /** The lock and unlock reportType ("MW"), also the smart label's and template's. */
  lockType: string;
  buildPayload(report: T, profile: NonNullable<CompanyProfileInput>): unknown;
  fileName(report: T): string;
  lockAndPrint: LockAndPrintMode;
  /** Print refuses a record without an id or a device offline before it looks at the scheme registration. */
  printChecksRecordFirst?: boolean;
  texts: CertificateKindTexts;
  /** The lock's answers in the kind's words; the shared words when absent. */
  lockAnswers?: LockAnswerTexts;
  /** Whether a lock counts towards the review prompt (true when absent). */
  reviewPrompt?: boolean;
  /**
   * 'dialog': the menu alone decides who may lock (shown with the permission,
   * disabled offline); asking opens the question at once. 'checked' (the
   * default): the permission, the registration and the network are tested first.
   */
  lockRequest?: 'checked' | 'dialog';
  pdfCheck?: PdfCheckTexts;
}

/** Which shared items a kind's actions menu offers beyond lock, unlock, print and e-mail. */
export interface CertificateMenuKind {
  smartLabel: boolean;
  template: boolean;
  menuLabel: string;
  align: 'start' | 'end';
  /** The lock items' words ("Lock Report" and "Unlock Report" when absent). */
  lockLabels?: {lock: string; unlock: string};
  /** "Lock & Print PDF" waits for the record's first save. */
  lockAndPrintNeedsId?: boolean;
}
