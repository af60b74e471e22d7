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
import {showSchemeRegistrationBlocked} from '../frame/schemeRegistrationToast.tsx';
import {usePrintAfterLock} from '../frame/usePrintAfterLock.ts';
import {usePermissions} from '../kit/usePermissions.tsx';
import type {CertificateActionsKind} from './certificateKind.ts';
import {messageOf, type RegistrationCaller} from './pageRules.ts';

type Lockable = {id?: string | null; lockReferenceNumber?: string | null; completedAt?: unknown; part1_details?: unknown};

export interface CertificateActionsInput<T extends Lockable> {
  kind: CertificateActionsKind<T>;
  report: T | null;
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
export function useCertificateActions<T extends Lockable>({kind, report, prepareForLock, applyAuthoritativeReportFieldChanges}: CertificateActionsInput<T>) {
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

  const reportRef = useRef<T | null>(report);
  reportRef.current = report;
  const deps = {kind, online, isRegistrationComplete, isAdmin, canLock, profile, authFetch, prepareForLock, applyAuthoritativeReportFieldChanges, review};
  const latest = useRef(deps);
  latest.current = deps;

  const registrationBlocked = useCallback(
    (caller: RegistrationCaller) => {
      if (latest.current.isRegistrationComplete) return false;
      showSchemeRegistrationBlocked(latest.current.isAdmin, latest.current.kind.texts.registration[caller], navigate);
      return true;
    },
    [navigate],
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
    const current = reportRef.current;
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
  }, [registrationBlocked]);

  const requestUnlock = useCallback(() => {
    const current = reportRef.current;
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
  }, []);

  // Every successful lock counts towards asking for a review; a failure there never touches the lock.
  const askForReview = useCallback(async () => {
    const {review: prompt} = latest.current;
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
      const toastId = toast.loading('Generating PDF...');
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
    const id = reportRef.current?.id;
    if (lockGuard.current || typeof id !== 'string' || !id) return;
    lockGuard.current = true;
    setLockBusy(true);
    const toastId = toast.loading('Locking report...');
    const {kind: k} = latest.current;
    let printNow: T | null = null;
    try {
      await latest.current.prepareForLock();
      const result = await lockReport(latest.current.authFetch, {reportId: id, reportType: k.lockType}, undefined, {apiBaseUrl: API_BASE_URL});
      const contractor = issuedContractorOf(result);
      setIssued(contractor);
      const fields = {lockReferenceNumber: result.lockReferenceNumber, completedAt: result.completedAt};
      latest.current.applyAuthoritativeReportFieldChanges(fields);
      const printing = printAfterLockRef.current;
      const own = k.texts.lockResults;
      const text = own
        ? printing
          ? own.lockedPrinting
          : own.locked
        : printing
          ? result.alreadyLocked
            ? 'Report already locked. Generating PDF...'
            : 'Report locked! Generating PDF...'
          : result.alreadyLocked
            ? 'Report already locked.'
            : 'Report locked successfully!';
      toast.success(text, {id: toastId});
      if (printing && k.lockAndPrint.mode === 'with-lock-result' && reportRef.current) {
        setPrintAfterLock(false);
        printNow = withIssuedContractor({...reportRef.current, ...fields}, contractor);
      }
      if (k.reviewPrompt !== false) void askForReview();
    } catch (error) {
      setPrintAfterLock(false);
      toast.error(messageOf(error, 'Failed to lock report.'), {id: toastId});
    } finally {
      lockGuard.current = false;
      setLockBusy(false);
      closeConfirm();
    }
    if (printNow) await generate(printNow, true);
  }, [closeConfirm, setPrintAfterLock, setIssued, askForReview, generate]);

  const runUnlock = useCallback(async () => {
    const id = reportRef.current?.id;
    if (lockGuard.current || typeof id !== 'string' || !id) return;
    lockGuard.current = true;
    setLockBusy(true);
    const toastId = toast.loading('Unlocking report...');
    try {
      const result = await unlockReport(latest.current.authFetch, {reportId: id, reportType: latest.current.kind.lockType}, {apiBaseUrl: API_BASE_URL});
      latest.current.applyAuthoritativeReportFieldChanges({lockReferenceNumber: result.lockReferenceNumber, completedAt: result.completedAt});
      const own = latest.current.kind.texts.lockResults;
      toast.success(own ? own.unlocked : result.wasLocked ? 'Report unlocked successfully!' : 'Report already unlocked.', {id: toastId});
    } catch (error) {
      toast.error(messageOf(error, 'Failed to unlock report.'), {id: toastId});
    } finally {
      lockGuard.current = false;
      setLockBusy(false);
      closeConfirm();
    }
  }, [closeConfirm]);

  const printPdf = useCallback(
    async (lockFirst: boolean, afterLock = false) => {
      const recordFirst = latest.current.kind.printChecksRecordFirst === true;
      if (!recordFirst && registrationBlocked('print')) return;
      const current = reportRef.current && withIssuedContractor(reportRef.current, issuedRef.current);
      if (!current?.id || !latest.current.online) {
        toast.error('You must be online to generate a PDF.');
        return;
      }
      if (recordFirst && registrationBlocked('print')) return;
      if (!latest.current.profile) {
        toast.error(latest.current.kind.texts.profileMissing);
        return;
      }
      if (lockFirst && !current.lockReferenceNumber) {
        setPrintAfterLock(true);
        const plan = latest.current.kind.lockAndPrint;
        if (plan.mode === 'after-reference' && plan.infoToast) toast.info('Locking report before printing...');
        requestLock();
        return;
      }
      await generate(current, afterLock);
    },
    [registrationBlocked, setPrintAfterLock, requestLock, generate],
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
    if (registrationBlocked('email')) return null;
    const current = reportRef.current && withIssuedContractor(reportRef.current, issuedRef.current);
    const {kind: k, profile: companyProfile} = latest.current;
    if (!current?.id || !latest.current.online) {
      toast.error('You must be online to email a PDF.');
      return null;
    }
    if (!companyProfile) {
      toast.error(k.texts.profileMissing);
      return null;
    }
    const response = await postPdf('/api/convert-to-pdf', k.buildPayload(current, companyProfile));
    if (!response.ok) throw new Error(`PDF generation failed: ${response.status}`);
    return {blob: await response.blob(), filename: k.fileName(current)};
  }, [registrationBlocked, postPdf]);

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
