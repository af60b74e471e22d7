import {useCallback, useRef, useState} from 'react';
import {API_BASE_URL} from '../../platform/config.ts';
import {useIsOnline} from '../../platform/networkState.ts';
import {useNavigate} from '../../platform/router.tsx';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {useAuthenticatedFetch} from '../../auth/useAuthenticatedFetch.ts';
import {postPdfRequest} from '../../output/pdfRequest.ts';
import {savePdfWithToast} from '../../output/pdfSave.ts';
import {mapDangerNoticeToPrintData, type CompanyProfileInput, type ReportPrintRecord} from '../../output/printData.ts';
import {toast} from '../../ui/toast.tsx';
import {isIssuedRecordReady, issuedContractorOf, lockReport, unlockReport, withIssuedContractor, type IssuedContractor} from '../../domain/lockReport.ts';
import {useSchemeRegistration} from '../core/useSchemeRegistration.tsx';
import type {LockConfirmAction} from '../frame/LockConfirmDialog.tsx';
import {REGISTRATION_SETTINGS_PATH} from '../frame/schemeRegistrationToast.tsx';
import {usePrintAfterLock} from '../frame/usePrintAfterLock.ts';
import {usePermissions} from '../kit/usePermissions.tsx';
import {messageOf} from '../shell/pageRules.ts';
import type {DangerNoticeReport} from './dangerNoticeFormContext.ts';
import {buildPdfFileName, DN_REPORT_TYPE} from './dangerNoticeKind.ts';
import {DN_TEXT} from './dangerNoticePageRules.ts';

// Lock, unlock, print, lock-and-print and the e-mail's PDF of one danger
// notice. Its refusals and results have words of their own and there is no
// review prompt; every refusal ends in a toast and leaves the record as it
// was, and a failed or cancelled lock also drops a pending print.

export interface DangerNoticeActionsInput {
  report: DangerNoticeReport | null;
  /** The whole, current record, read when an action runs; without it the actions use `report`. */
  currentReport?: () => DangerNoticeReport | null;
  prepareForLock(): Promise<void>;
  applyAuthoritativeReportFieldChanges(fields: {lockReferenceNumber?: unknown; completedAt?: unknown}): void;
}

export function useDangerNoticeActions({report, currentReport, prepareForLock, applyAuthoritativeReportFieldChanges}: DangerNoticeActionsInput) {
  const {user} = useAuth();
  const {can} = usePermissions();
  const canLock = can('lock_certificate');
  const authFetch = useAuthenticatedFetch();
  const online = useIsOnline();
  const navigate = useNavigate();
  const {isRegistrationComplete, companyProfile} = useSchemeRegistration();
  const profile = (companyProfile ?? null) as CompanyProfileInput;

  const shown = useRef(report);
  shown.current = report;
  const readCurrent = useRef(currentReport);
  readCurrent.current = currentReport;
  // The record as it is when an action runs.
  const currentRecord = useCallback(() => (readCurrent.current ? readCurrent.current() : shown.current), []);
  const latest = useRef({
    online,
    isRegistrationComplete,
    isAdmin: user?.role === 'admin',
    canLock,
    profile,
    authFetch,
    prepareForLock,
    applyAuthoritativeReportFieldChanges,
  });
  latest.current = {
    online,
    isRegistrationComplete,
    isAdmin: user?.role === 'admin',
    canLock,
    profile,
    authFetch,
    prepareForLock,
    applyAuthoritativeReportFieldChanges,
  };

  const [confirm, setConfirm] = useState<{isOpen: boolean; action: LockConfirmAction}>({isOpen: false, action: null});
  const [lockBusy, setLockBusy] = useState(false);
  const lockGuard = useRef(false);
  const [generating, setGenerating] = useState(false);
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
    const l = latest.current;
    if (!l.canLock) {
      toast.error('Permission Denied', {description: DN_TEXT.lockDenied});
      return;
    }
    if (!l.isRegistrationComplete) {
      if (l.isAdmin) {
        toast.error(DN_TEXT.registrationTitle, {
          description: DN_TEXT.registrationAdmin,
          action: {label: DN_TEXT.goToSettings, onClick: () => navigate(REGISTRATION_SETTINGS_PATH)},
        });
      } else {
        toast.error(DN_TEXT.registrationTitle, {description: DN_TEXT.registrationOther});
      }
      return;
    }
    const current = currentRecord();
    if (!current?.id || current.lockReferenceNumber) return;
    if (!l.online) {
      toast.error(DN_TEXT.lockOffline);
      return;
    }
    setConfirm({isOpen: true, action: 'lock'});
  }, [navigate, currentRecord]);

  const requestUnlock = useCallback(() => {
    if (!latest.current.canLock) {
      toast.error('Permission Denied', {description: DN_TEXT.unlockDenied});
      return;
    }
    const current = currentRecord();
    if (!current?.id || !current.lockReferenceNumber) return;
    if (!latest.current.online) {
      toast.error(DN_TEXT.unlockOffline);
      return;
    }
    setConfirm({isOpen: true, action: 'unlock'});
  }, [currentRecord]);

  const runLockAction = useCallback(
    async (action: 'lock' | 'unlock') => {
      const id = currentRecord()?.id;
      closeConfirm();
      if (lockGuard.current || typeof id !== 'string' || !id) return;
      lockGuard.current = true;
      setLockBusy(true);
      const toastId = toast.loading(action === 'lock' ? DN_TEXT.locking : DN_TEXT.unlocking);
      const request = {reportId: id, reportType: DN_REPORT_TYPE};
      try {
        if (action === 'lock') {
          await latest.current.prepareForLock();
          const result = await lockReport(latest.current.authFetch, request, undefined, {apiBaseUrl: API_BASE_URL});
          setIssued(issuedContractorOf(result));
          latest.current.applyAuthoritativeReportFieldChanges({lockReferenceNumber: result.lockReferenceNumber, completedAt: result.completedAt});
          toast.success(DN_TEXT.locked, {id: toastId});
        } else {
          const result = await unlockReport(latest.current.authFetch, request, {apiBaseUrl: API_BASE_URL});
          latest.current.applyAuthoritativeReportFieldChanges({lockReferenceNumber: result.lockReferenceNumber, completedAt: result.completedAt});
          toast.success(DN_TEXT.unlocked, {id: toastId});
        }
      } catch (error) {
        setPrintAfterLock(false);
        toast.error(messageOf(error, action === 'lock' ? DN_TEXT.lockFailed : DN_TEXT.unlockFailed), {id: toastId});
      } finally {
        lockGuard.current = false;
        setLockBusy(false);
      }
    },
    [closeConfirm, setIssued, setPrintAfterLock, currentRecord],
  );

  /** The notice's PDF, or null after a refusal toast; a failed answer throws. */
  const requestPdf = useCallback(async (): Promise<{blob: Blob; filename: string} | null> => {
    const l = latest.current;
    const held = currentRecord();
    const current = held && withIssuedContractor(held, issuedRef.current);
    if (!current?.id || !l.profile || !l.online) {
      toast.error(DN_TEXT.pdfNeedsProfileAndConnection);
      return null;
    }
    if (!l.isRegistrationComplete) {
      toast.error(DN_TEXT.pdfRegistration);
      return null;
    }
    const payload = mapDangerNoticeToPrintData(current as unknown as ReportPrintRecord, l.profile);
    const response = await postPdfRequest(l.authFetch, `${API_BASE_URL}/api/convert-to-pdf`, payload);
    if (!response.ok) throw new Error(`PDF generation failed: ${response.status}`);
    return {blob: await response.blob(), filename: buildPdfFileName(current)};
  }, [currentRecord]);

  const printPdf = useCallback(
    async (lockFirst: boolean) => {
      if (lockFirst && !currentRecord()?.lockReferenceNumber) {
        setPrintAfterLock(true);
        toast.info(DN_TEXT.lockBeforePrint);
        requestLock();
        return;
      }
      setPrintAfterLock(false);
      setGenerating(true);
      const toastId = toast.loading(DN_TEXT.generating);
      try {
        const pdf = await requestPdf();
        if (!pdf) toast.dismiss(toastId);
        else await savePdfWithToast(pdf.blob, pdf.filename, toastId);
      } catch (error) {
        toast.error(messageOf(error, DN_TEXT.pdfFailed), {id: toastId});
      } finally {
        setGenerating(false);
      }
    },
    [requestLock, requestPdf, setPrintAfterLock, currentRecord],
  );

  usePrintAfterLock({
    printAfterLock,
    setPrintAfterLock,
    lockReference: report?.lockReferenceNumber,
    lockBusy,
    recordReady: isIssuedRecordReady(report, issued),
    print: () => printPdf(false),
  });

  /** The e-mail dialog's own lock: its answer reaches the form as a page lock's would. */
  const onEmailLocked = useCallback(
    (result: {lockReferenceNumber: string; completedAt?: string; contractorDetails?: Record<string, unknown>}) => {
      setIssued(issuedContractorOf({...result, completedAt: result.completedAt ?? '', alreadyLocked: false}));
      latest.current.applyAuthoritativeReportFieldChanges({lockReferenceNumber: result.lockReferenceNumber, completedAt: result.completedAt});
    },
    [setIssued],
  );

  return {
    online,
    canLock,
    companyProfile,
    requestLock,
    requestUnlock,
    runLock: () => runLockAction('lock'),
    runUnlock: () => runLockAction('unlock'),
    printPdf,
    prepareEmailPdf: requestPdf,
    onEmailLocked,
    confirm,
    cancelConfirm,
    lockBusy,
    generating,
    printAfterLock,
  };
}

export type DangerNoticeActions = ReturnType<typeof useDangerNoticeActions>;
