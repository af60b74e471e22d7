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
  /** The kind's own success toasts of a lock and an unlock; left out, the shell's wording (with its "already" variants). */
  lockResults?: LockResultTexts;
}

export interface LockResultTexts {
  locked: string;
  lockedPrinting: string;
  unlocked: string;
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
  /** False where a kind never asks for a review after a lock; left out, it asks. */
  reviewPrompt?: boolean;
}

/** Which shared items a kind's actions menu offers beyond lock, unlock, print and e-mail. */
export interface CertificateMenuKind {
  smartLabel: boolean;
  template: boolean;
  menuLabel: string;
  align: 'start' | 'end';
}
