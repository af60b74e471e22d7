import {useCallback, useRef, useState} from 'react';
import {API_BASE_URL} from '../../platform/config.ts';
import {useIsOnline} from '../../platform/networkState.ts';
import {useNavigate} from '../../platform/router.tsx';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {useAuthenticatedFetch} from '../../auth/useAuthenticatedFetch.ts';
import {postPdfRequest} from '../../output/pdfRequest.ts';
import {savePdfWithToast} from '../../output/pdfSave.ts';
import {mapVentilationTestToPrintData, type CompanyProfileInput, type ReportPrintRecord} from '../../output/printData.ts';
import {toast} from '../../ui/toast.tsx';
import {issuedContractorOf, lockReport, unlockReport, withIssuedContractor, type IssuedContractor} from '../../domain/lockReport.ts';
import {useSchemeRegistration} from '../core/useSchemeRegistration.tsx';
import {REGISTRATION_SETTINGS_PATH} from '../frame/schemeRegistrationToast.tsx';
import {usePermissions} from '../kit/usePermissions.tsx';
import {messageOf} from '../shell/pageRules.ts';
import {VTC_TEXT} from './ventilationPageRules.ts';
import {buildVentilationPdfFileName, VTC_REPORT_TYPE, type VentilationTestReport} from './ventilationRecord.ts';

export type VentilationConfirmAction = 'lock' | 'unlock' | null;

export interface VentilationActionsInput {
  report: VentilationTestReport | null;
  /** The whole, current record, read when an action runs; without it the actions use `report`. */
  currentReport?: () => VentilationTestReport | null;
  prepareForLock(): Promise<void>;
  applyAuthoritativeReportFieldChanges(fields: {lockReferenceNumber?: unknown; completedAt?: unknown}): void;
}

/**
 * Lock, unlock, print and lock-and-print of the ventilation certificate. A
 * lock asked for by "Lock & Print PDF" prints straight from the lock's answer;
 * closing the question without locking drops that print for good.
 */
export function useVentilationActions({report, currentReport, prepareForLock, applyAuthoritativeReportFieldChanges}: VentilationActionsInput) {
  const {user} = useAuth();
  const {can} = usePermissions();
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
  const deps = {online, isRegistrationComplete, isAdmin: user?.role === 'admin', profile, authFetch, prepareForLock, applyAuthoritativeReportFieldChanges};
  const latest = useRef(deps);
  latest.current = deps;

  const [confirm, setConfirm] = useState<{isOpen: boolean; action: VentilationConfirmAction}>({isOpen: false, action: null});
  const [busy, setBusy] = useState(false);
  const [printing, setPrinting] = useState(false);
  const [lockThenPrint, setLockThenPrintState] = useState(false);
  const lockThenPrintRef = useRef(false);
  const setLockThenPrint = useCallback((on: boolean) => {
    lockThenPrintRef.current = on;
    setLockThenPrintState(on);
  }, []);
  const issuedRef = useRef<IssuedContractor | null>(null);

  const registrationPasses = useCallback(() => {
    if (latest.current.isRegistrationComplete) return true;
    if (latest.current.isAdmin) {
      toast.error(VTC_TEXT.registrationTitle, {
        description: VTC_TEXT.registrationAdmin,
        action: {label: VTC_TEXT.goToSettings, onClick: () => navigate(REGISTRATION_SETTINGS_PATH)},
      });
    } else {
      toast.error(VTC_TEXT.registrationTitle, {description: VTC_TEXT.registrationOther});
    }
    return false;
  }, [navigate]);

  /** The PDF of a report, or nothing when it cannot be made here and now. */
  const preparePdf = useCallback(
    async (given?: VentilationTestReport | null) => {
      const current = given ?? currentRecord();
      const {profile: companyProfile, online: isOnline} = latest.current;
      if (!current || !companyProfile) return null;
      if (!isOnline) {
        toast.error(VTC_TEXT.offlinePdf);
        return null;
      }
      if (!registrationPasses()) return null;
      const payload = mapVentilationTestToPrintData(withIssuedContractor(current, issuedRef.current) as unknown as ReportPrintRecord, companyProfile);
      const response = await postPdfRequest(latest.current.authFetch, `${API_BASE_URL}/api/convert-to-pdf`, payload);
      if (!response.ok) throw new Error(`PDF generation failed: ${response.status}`);
      return {blob: await response.blob(), filename: buildVentilationPdfFileName(current)};
    },
    [registrationPasses, currentRecord],
  );

  const print = useCallback(
    async (lockFirst = false, given?: VentilationTestReport | null) => {
      const current = given ?? currentRecord();
      if (!current) return;
      if (!latest.current.online) {
        toast.error(VTC_TEXT.offlinePdf);
        return;
      }
      if (!latest.current.profile) {
        toast.error(VTC_TEXT.profileMissing);
        return;
      }
      if (!registrationPasses()) return;
      if (lockFirst && !current.lockReferenceNumber) {
        if (!current.id) {
          toast.error(VTC_TEXT.saveFirst);
          return;
        }
        setLockThenPrint(true);
        setConfirm({isOpen: true, action: 'lock'});
        return;
      }
      setLockThenPrint(false);
      setPrinting(true);
      const toastId = toast.loading(VTC_TEXT.generating);
      try {
        const pdf = await preparePdf(current);
        if (!pdf) toast.dismiss(toastId);
        else await savePdfWithToast(pdf.blob, pdf.filename, toastId);
      } catch (error) {
        toast.error(messageOf(error, VTC_TEXT.pdfFailed), {id: toastId});
      } finally {
        setPrinting(false);
      }
    },
    [registrationPasses, preparePdf, setLockThenPrint, currentRecord],
  );

  const requestLock = useCallback(() => {
    setLockThenPrint(false);
    setConfirm({isOpen: true, action: 'lock'});
  }, [setLockThenPrint]);
  const requestUnlock = useCallback(() => setConfirm({isOpen: true, action: 'unlock'}), []);

  /** Closing the question in any way but confirming forgets the action and the pending print. */
  const closeConfirm = useCallback(() => {
    setConfirm({isOpen: false, action: null});
    setLockThenPrint(false);
  }, [setLockThenPrint]);

  const runConfirmed = useCallback(async () => {
    const id = currentRecord()?.id;
    const action = confirm.action;
    if (!id || !action || !latest.current.online || !registrationPasses()) {
      closeConfirm();
      return;
    }
    const thenPrint = action === 'lock' && lockThenPrintRef.current;
    setConfirm({isOpen: false, action: null});
    setBusy(true);
    const toastId = toast.loading(action === 'lock' ? VTC_TEXT.locking : VTC_TEXT.unlocking);
    let printNext: VentilationTestReport | null = null;
    try {
      const request = {reportId: id, reportType: VTC_REPORT_TYPE};
      const options = {apiBaseUrl: API_BASE_URL};
      let fields: {lockReferenceNumber: string | null; completedAt: string | null};
      if (action === 'lock') {
        await latest.current.prepareForLock();
        const result = await lockReport(latest.current.authFetch, request, undefined, options);
        issuedRef.current = issuedContractorOf(result);
        fields = {lockReferenceNumber: result.lockReferenceNumber, completedAt: result.completedAt};
      } else {
        const result = await unlockReport(latest.current.authFetch, request, options);
        issuedRef.current = null;
        fields = {lockReferenceNumber: result.lockReferenceNumber, completedAt: result.completedAt};
      }
      latest.current.applyAuthoritativeReportFieldChanges(fields);
      toast.success(action === 'unlock' ? VTC_TEXT.unlocked : thenPrint ? VTC_TEXT.lockedPrinting : VTC_TEXT.locked, {id: toastId});
      const held = currentRecord();
      if (thenPrint && held) {
        setLockThenPrint(false);
        printNext = {...held, ...fields};
      }
    } catch (error) {
      setLockThenPrint(false);
      toast.error(messageOf(error, VTC_TEXT.actionFailed), {id: toastId});
    } finally {
      setBusy(false);
    }
    if (printNext) await print(false, printNext);
  }, [confirm.action, registrationPasses, closeConfirm, setLockThenPrint, print, currentRecord]);

  return {
    online,
    can,
    confirm,
    busy,
    printing,
    lockThenPrint,
    companyProfile,
    print,
    preparePdf,
    requestLock,
    requestUnlock,
    closeConfirm,
    runConfirmed,
  };
}

export type VentilationActions = ReturnType<typeof useVentilationActions>;
