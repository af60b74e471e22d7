import {useCallback, useRef, useState} from 'react';
import {API_BASE_URL} from '../../platform/config.ts';
import {useIsOnline} from '../../platform/networkState.ts';
import {useNavigate} from '../../platform/router.tsx';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {useAuthenticatedFetch} from '../../auth/useAuthenticatedFetch.ts';
import {useReviewPrompt} from '../../onboarding/ReviewPrompt.tsx';
import {REVIEW_URL} from '../../onboarding/reviewPrompt.ts';
import {postPdfRequest} from '../../output/pdfRequest.ts';
import {savePdfWithToast} from '../../output/pdfSave.ts';
import type {CompanyProfileInput} from '../../output/printData.ts';
import {toast} from '../../ui/toast.tsx';
import {isIssuedRecordReady, issuedContractorOf, lockReport, unlockReport, withIssuedContractor, type IssuedContractor} from '../../domain/lockReport.ts';
import {useSchemeRegistration} from '../core/useSchemeRegistration.tsx';
import type {LockConfirmAction} from '../frame/LockConfirmDialog.tsx';
import {REGISTRATION_SETTINGS_PATH, showSchemeRegistrationBlocked} from '../frame/schemeRegistrationToast.tsx';
import {usePrintAfterLock} from '../frame/usePrintAfterLock.ts';
import {usePermissions} from '../kit/usePermissions.tsx';
import type {CertificateActionsKind, LockAnswerTexts} from './certificateKind.ts';
import {messageOf, type RegistrationCaller} from './pageRules.ts';

const SHARED_LOCK_ANSWERS: LockAnswerTexts = {
  locked: 'Report locked successfully!',
  alreadyLocked: 'Report already locked.',
  lockedPrinting: 'Report locked! Generating PDF...',
  alreadyLockedPrinting: 'Report already locked. Generating PDF...',
  unlocked: 'Report unlocked successfully!',
  alreadyUnlocked: 'Report already unlocked.',
  lockFailed: 'Failed to lock report.',
  unlockFailed: 'Failed to unlock report.',
};

type Lockable = {id?: string | null; lockReferenceNumber?: string | null; completedAt?: unknown; part1_details?: unknown};

export interface CertificateActionsInput<T extends Lockable> {
  kind: CertificateActionsKind<T>;
  /** What the page shows of the record: its lock decides the lock-then-print wait. */
  report: T | null;
  /**
   * The whole, current record, read when an action runs; without it the
   * actions use `report`. A page that follows only part of its record passes this.
   */
  currentReport?: () => T | null;
  prepareForLock(): Promise<void>;
  applyAuthoritativeReportFieldChanges(fields: {lockReferenceNumber?: unknown; completedAt?: unknown}): void;
}

export interface ReviewPromptState {
  isOpen: boolean;
  message: string;
  promptNumber: number;
}

/**
 * Lock, unlock, print, lock-and-print, the e-mail's PDF and the review prompt
 * of one certificate page. Every refusal ends in a toast and leaves the record
 * as it was; a failed or cancelled lock also drops a pending print.
 */
export function useCertificateActions<T extends Lockable>({
  kind,
  report,
  currentReport,
  prepareForLock,
  applyAuthoritativeReportFieldChanges,
}: CertificateActionsInput<T>) {
  const {user} = useAuth();
  const isAdmin = user?.role === 'admin';
  const {can} = usePermissions();
  const canLock = can('lock_certificate');
  const authFetch = useAuthenticatedFetch();
  const online = useIsOnline();
  const navigate = useNavigate();
  const {isRegistrationComplete, companyProfile} = useSchemeRegistration();
  const profile = (companyProfile ?? null) as CompanyProfileInput;
  const review = useReviewPrompt();
  const [reviewPrompt, setReviewPrompt] = useState<ReviewPromptState>({isOpen: false, message: '', promptNumber: 0});

  const shown = useRef<T | null>(report);
  shown.current = report;
  const readCurrent = useRef(currentReport);
  readCurrent.current = currentReport;
  const currentRecord = useCallback((): T | null => (readCurrent.current ? readCurrent.current() : shown.current), []);
  const deps = {kind, online, isRegistrationComplete, isAdmin, canLock, profile, authFetch, prepareForLock, applyAuthoritativeReportFieldChanges, review};
  const latest = useRef(deps);
  latest.current = deps;

  const registrationBlocked = useCallback(
    (caller: RegistrationCaller) => {
      if (latest.current.isRegistrationComplete) return false;
      const check = latest.current.kind.pdfCheck;
      if (check && caller !== 'lock') {
        toast.error('Scheme Registration Incomplete', {
          description: check.registrationDescription,
          action: latest.current.isAdmin ? {label: 'Go to Settings', onClick: () => navigate(REGISTRATION_SETTINGS_PATH)} : undefined,
        });
      } else {
        showSchemeRegistrationBlocked(latest.current.isAdmin, latest.current.kind.texts.registration[caller], navigate);
      }
      return true;
    },
    [navigate],
  );

  /** The record a print or an e-mail may use, or null after telling why not (the registration is checked first). */
  const printableRecord = useCallback(
    (caller: 'print' | 'email', offlineText: string, record?: T): T | null => {
      const {kind: k, online: isOnline, profile: companyProfile} = latest.current;
      const recordFirst = caller === 'print' && k.printChecksRecordFirst === true && !k.pdfCheck;
      if (!recordFirst && registrationBlocked(caller)) return null;
      const held = currentRecord();
      const current = record ?? (held && withIssuedContractor(held, issuedRef.current));
      if (k.pdfCheck) {
        if (!current || !companyProfile || !isOnline) {
          toast.error(k.pdfCheck.unavailable);
          return null;
        }
        return current;
      }
      if (!current?.id || !isOnline) {
        toast.error(offlineText);
        return null;
      }
      if (recordFirst && registrationBlocked(caller)) return null;
      if (!companyProfile) {
        toast.error(k.texts.profileMissing);
        return null;
      }
      return current;
    },
    [registrationBlocked, currentRecord],
  );

  const [confirm, setConfirm] = useState<{isOpen: boolean; action: LockConfirmAction}>({isOpen: false, action: null});
  const [lockBusy, setLockBusy] = useState(false);
  const lockGuard = useRef(false);
  const [printAfterLock, setPrintAfterLockState] = useState(false);
  const printAfterLockRef = useRef(false);
  const setPrintAfterLock = useCallback((on: boolean) => {
    printAfterLockRef.current = on;
    setPrintAfterLockState(on);
  }, []);
  const closeConfirm = useCallback(() => setConfirm({isOpen: false, action: null}), []);
  // A cancelled lock takes its print with it: a later lock (from the e-mail dialog) must not print.
  const cancelConfirm = useCallback(() => {
    setPrintAfterLock(false);
    closeConfirm();
  }, [closeConfirm, setPrintAfterLock]);
  // The contractor block of the last lock's answer: prints use it until the synchronised row brings it.
  const [issued, setIssuedState] = useState<IssuedContractor | null>(null);
  const issuedRef = useRef<IssuedContractor | null>(null);
  const setIssued = useCallback((value: IssuedContractor | null) => {
    issuedRef.current = value;
    setIssuedState(value);
  }, []);

  const requestLock = useCallback(() => {
    const current = currentRecord();
    if (latest.current.kind.lockRequest === 'dialog') {
      if (current?.id && !current.lockReferenceNumber) setConfirm({isOpen: true, action: 'lock'});
      return;
    }
    if (!latest.current.canLock) {
      toast.error('Permission Denied', {description: 'You do not have permission to lock reports.'});
      return;
    }
    if (registrationBlocked('lock')) return;
    if (!current?.id || current.lockReferenceNumber) return;
    if (!latest.current.online) {
      toast.error('You must be online to lock a report.');
      return;
    }
    setConfirm({isOpen: true, action: 'lock'});
  }, [registrationBlocked, currentRecord]);

  /** "Lock Report" from the menu: a lock on its own, whatever an earlier "Lock & Print PDF" left marked. */
  const lockOnly = useCallback(() => {
    setPrintAfterLock(false);
    requestLock();
  }, [setPrintAfterLock, requestLock]);

  const requestUnlock = useCallback(() => {
    const current = currentRecord();
    if (latest.current.kind.lockRequest === 'dialog') {
      if (current?.id && current.lockReferenceNumber) setConfirm({isOpen: true, action: 'unlock'});
      return;
    }
    if (!latest.current.canLock) {
      toast.error('Permission Denied', {description: 'You do not have permission to unlock reports.'});
      return;
    }
    if (!current?.id || !current.lockReferenceNumber) return;
    if (!latest.current.online) {
      toast.error('You must be online to unlock a report.');
      return;
    }
    setConfirm({isOpen: true, action: 'unlock'});
  }, [currentRecord]);

  // Every successful lock counts towards asking for a review; a failure there never touches the lock.
  const askForReview = useCallback(async () => {
    const {review: prompt} = latest.current;
    if (latest.current.kind.reviewPrompt === false) return;
    const decision = await prompt.handleCertificateLocked().catch(() => null);
    // Without a review page configured there is nothing to send the user to.
    if (!REVIEW_URL) return;
    if (decision?.shouldShowModal) setReviewPrompt({isOpen: true, message: decision.currentMessage, promptNumber: decision.promptCount});
    else if (decision?.shouldShowToast) prompt.showReviewToast(decision.currentMessage, REVIEW_URL);
  }, []);

  const [pdfBusy, setPdfBusy] = useState<null | 'plain' | 'after-lock'>(null);
  const postPdf = useCallback((path: string, body: unknown) => postPdfRequest(latest.current.authFetch, `${API_BASE_URL}${path}`, body), []);

  /** Sends the print request for a record already checked; the toast and busy mark are the caller's. */
  const generate = useCallback(
    async (current: T, afterLock: boolean) => {
      const {kind: k, profile: companyProfile} = latest.current;
      setPrintAfterLock(false);
      setPdfBusy(afterLock ? 'after-lock' : 'plain');
      const toastId = toast.loading(k.pdfCheck?.generating ?? 'Generating PDF...');
      try {
        const response = await postPdf('/api/convert-to-pdf', k.buildPayload(current, companyProfile!));
        if (!response.ok) throw new Error(`PDF generation failed: ${response.status}`);
        await savePdfWithToast(await response.blob(), k.fileName(current), toastId);
      } catch (error) {
        toast.error(messageOf(error, k.texts.pdfFailed), {id: toastId});
      } finally {
        setPdfBusy(null);
      }
    },
    [postPdf, setPrintAfterLock],
  );

  const runLock = useCallback(async () => {
    const id = currentRecord()?.id;
    if (lockGuard.current || typeof id !== 'string' || !id) return;
    lockGuard.current = true;
    setLockBusy(true);
    const toastId = toast.loading('Locking report...');
    const {kind: k} = latest.current;
    const words = k.lockAnswers ?? SHARED_LOCK_ANSWERS;
    let printNow: T | null = null;
    try {
      await latest.current.prepareForLock();
      const result = await lockReport(latest.current.authFetch, {reportId: id, reportType: k.lockType}, undefined, {apiBaseUrl: API_BASE_URL});
      const contractor = issuedContractorOf(result);
      setIssued(contractor);
      const fields = {lockReferenceNumber: result.lockReferenceNumber, completedAt: result.completedAt};
      latest.current.applyAuthoritativeReportFieldChanges(fields);
      const printing = printAfterLockRef.current;
      const text = printing
        ? result.alreadyLocked
          ? words.alreadyLockedPrinting
          : words.lockedPrinting
        : result.alreadyLocked
          ? words.alreadyLocked
          : words.locked;
      toast.success(text, {id: toastId});
      const held = currentRecord();
      if (printing && k.lockAndPrint.mode === 'with-lock-result' && held) {
        setPrintAfterLock(false);
        printNow = withIssuedContractor({...held, ...fields}, contractor);
      }
      void askForReview();
    } catch (error) {
      setPrintAfterLock(false);
      toast.error(messageOf(error, words.lockFailed), {id: toastId});
    } finally {
      lockGuard.current = false;
      setLockBusy(false);
      closeConfirm();
    }
    if (printNow) {
      const checked = printableRecord('print', 'You must be online to generate a PDF.', printNow);
      if (checked) await generate(checked, true);
    }
  }, [closeConfirm, setPrintAfterLock, setIssued, askForReview, generate, printableRecord, currentRecord]);

  const runUnlock = useCallback(async () => {
    const id = currentRecord()?.id;
    if (lockGuard.current || typeof id !== 'string' || !id) return;
    lockGuard.current = true;
    setLockBusy(true);
    const toastId = toast.loading('Unlocking report...');
    const words = latest.current.kind.lockAnswers ?? SHARED_LOCK_ANSWERS;
    try {
      const result = await unlockReport(latest.current.authFetch, {reportId: id, reportType: latest.current.kind.lockType}, {apiBaseUrl: API_BASE_URL});
      latest.current.applyAuthoritativeReportFieldChanges({lockReferenceNumber: result.lockReferenceNumber, completedAt: result.completedAt});
      toast.success(result.wasLocked ? words.unlocked : words.alreadyUnlocked, {id: toastId});
    } catch (error) {
      toast.error(messageOf(error, words.unlockFailed), {id: toastId});
    } finally {
      lockGuard.current = false;
      setLockBusy(false);
      closeConfirm();
    }
  }, [closeConfirm, currentRecord]);

  const printPdf = useCallback(
    async (lockFirst: boolean, afterLock = false) => {
      // Where asking to lock opens the question at once, the print waits for the lock's answer and is checked then.
      if (lockFirst && latest.current.kind.lockRequest === 'dialog' && !currentRecord()?.lockReferenceNumber) {
        setPrintAfterLock(true);
        requestLock();
        return;
      }
      const current = printableRecord('print', 'You must be online to generate a PDF.');
      if (!current) return;
      if (lockFirst && !current.lockReferenceNumber) {
        setPrintAfterLock(true);
        const plan = latest.current.kind.lockAndPrint;
        if (plan.mode === 'after-reference' && plan.infoToast) toast.info('Locking report before printing...');
        requestLock();
        return;
      }
      await generate(current, afterLock);
    },
    [printableRecord, setPrintAfterLock, requestLock, generate, currentRecord],
  );

  usePrintAfterLock({
    printAfterLock: printAfterLock && kind.lockAndPrint.mode === 'after-reference',
    setPrintAfterLock,
    lockReference: report?.lockReferenceNumber,
    lockBusy,
    recordReady: isIssuedRecordReady(report, issued),
    print: () => printPdf(false, true),
  });

  const prepareEmailPdf = useCallback(async () => {
    const current = printableRecord('email', 'You must be online to email a PDF.');
    if (!current) return null;
    const {kind: k, profile: companyProfile} = latest.current;
    const response = await postPdf('/api/convert-to-pdf', k.buildPayload(current, companyProfile!));
    if (!response.ok) throw new Error(`PDF generation failed: ${response.status}`);
    return {blob: await response.blob(), filename: k.fileName(current)};
  }, [printableRecord, postPdf]);

  /** The e-mail dialog's own lock: its answer reaches the form as a page lock's would. */
  const onEmailLocked = useCallback(
    (result: {lockReferenceNumber: string; completedAt?: string; contractorDetails?: Record<string, unknown>}) => {
      setIssued(issuedContractorOf({...result, completedAt: result.completedAt ?? '', alreadyLocked: false}));
      latest.current.applyAuthoritativeReportFieldChanges({lockReferenceNumber: result.lockReferenceNumber, completedAt: result.completedAt});
    },
    [setIssued],
  );

  const closeReview = useCallback(
    (clicked: boolean) => {
      setReviewPrompt((r) => ({...r, isOpen: false}));
      void (clicked ? review.handleReviewClicked() : review.handlePromptDismissed());
    },
    [review],
  );

  return {
    online,
    canLock,
    can,
    companyProfile,
    postPdf,
    requestLock,
    lockOnly,
    requestUnlock,
    runLock,
    runUnlock,
    printPdf,
    prepareEmailPdf,
    onEmailLocked,
    confirm,
    cancelConfirm,
    lockBusy,
    pdfBusy,
    printAfterLock,
    reviewPrompt,
    closeReview,
  };
}

export type CertificateActions = ReturnType<typeof useCertificateActions>;
