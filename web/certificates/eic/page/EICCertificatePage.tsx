import {ArrowLeftIcon, ArrowRightIcon, MoreHorizontalIcon} from 'lucide-react';
import {lazy, startTransition, Suspense, useCallback, useEffect, useRef, useState, type ComponentType} from 'react';
import {API_BASE_URL} from '../../../platform/config.ts';
import {loadEicCircuitScheduleStep, loadEicDeclarationsStep, loadEicTechnicalStep, preloadEicSteps} from '../../steps/stepLoaders.ts';
import {useIsOnline} from '../../../platform/networkState.ts';
import {useNavigate} from '../../../platform/router.tsx';
import {AutoSaveIndicator} from '../../../sync/AutoSaveIndicator.tsx';
import {useAuth} from '../../../auth/AuthProvider.tsx';
import {useAuthenticatedFetch} from '../../../auth/useAuthenticatedFetch.ts';
import {SmartLabelManager} from '../../../labels/SmartLabelManager.tsx';
import {EmailCertificateDialog} from '../../../output/email/EmailCertificateDialog.tsx';
import type {EmailableCertificate} from '../../../output/email/emailClient.ts';
import {ReviewPromptDialog, useReviewPrompt} from '../../../onboarding/ReviewPrompt.tsx';
import {REVIEW_URL} from '../../../onboarding/reviewPrompt.ts';
import {useSaveClientEmail} from '../../../output/email/saveClientEmail.ts';
import {postPdfRequest} from '../../../output/pdfRequest.ts';
import {savePdfWithToast} from '../../../output/pdfSave.ts';
import type {CompanyProfileInput} from '../../../output/printData.ts';
import {Button} from '../../../ui/button.tsx';
import {DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger} from '../../../ui/dropdown-menu.tsx';
import {ReadOnlyProvider, useFieldDisabled} from '../../../ui/read-only.tsx';
import {toast} from '../../../ui/toast.tsx';
import {isIssuedRecordReady, issuedContractorOf, lockReport, unlockReport, withIssuedContractor, type IssuedContractor} from '../../../domain/lockReport.ts';
import {normalizeEicRevision} from '../../../data/reportTypes.ts';
import {useSchemeRegistration} from '../../core/useSchemeRegistration.tsx';
import {CertificateHeader} from '../../frame/CertificateHeader.tsx';
import {CertificateLoadError} from '../../frame/CertificateLoadError.tsx';
import {CertificateLoadingSkeleton} from '../../frame/CertificateLoadingSkeleton.tsx';
import {CertificateStepPanel} from '../../frame/CertificateStepPanel.tsx';
import {LockConfirmDialog, type LockConfirmAction} from '../../frame/LockConfirmDialog.tsx';
import {showSchemeRegistrationBlocked} from '../../frame/schemeRegistrationToast.tsx';
import {usePrintAfterLock} from '../../frame/usePrintAfterLock.ts';
import {usePermissions} from '../../kit/usePermissions.tsx';
import {SaveAsTemplateDialog} from '../../templates/SaveAsTemplateDialog.tsx';
import {EICDetailsStep} from '../details/EICDetailsStep.tsx';
import {EICContextAdapter, useEICForm} from '../EICFormProvider.tsx';
import type {EICCertificateType, EICReport} from '../eicRecord.ts';
import {buildCircuitLabelBody, buildCircuitLabelFileName, buildEICPrintPayload, buildPdfFileName} from './eicPrintPayload.ts';
import {
  BASIC_DETAILS_DESCRIPTION,
  BASIC_DETAILS_TITLE,
  contractorCompanyName,
  EIC_LAST_STEP,
  EIC_STEP_NAMES,
  eicStepHash,
  hasBasicDetails,
  LOCK_CONFIRM_TEXT,
  PROFILE_MISSING,
  readEICStepFromHash,
  REGISTRATION_TEXT,
  type RegistrationCaller,
} from './eicPageRules.ts';

export {EIC_STEP_NAMES, readEICStepFromHash} from './eicPageRules.ts';

type StepProps = {certificateType?: EICCertificateType};
type Row = Record<string, unknown>;

// The three later steps load on demand; the page asks for all three at once on mount.
const Step2_EIC_Declarations = lazy(loadEicDeclarationsStep) as ComponentType<StepProps>;
const Step3_EIC_Technical = lazy(loadEicTechnicalStep) as ComponentType<StepProps>;
const Step4_EIC_CircuitSchedule = lazy(loadEicCircuitScheduleStep) as ComponentType<StepProps>;

const MENU_TRIGGER_ID = 'eic-actions-menu-trigger';
const focusMenuTrigger = () => document.getElementById(MENU_TRIGGER_ID)?.focus();
const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

export interface EICCertificatePageProps {
  reportId?: string | null;
  certificateType?: EICCertificateType;
}

/** The editor of one EIC or COC: header and step bar, the four steps, the save state and "More Actions". */
export function EICCertificatePage({reportId: routeReportId = null, certificateType = 'EIC'}: EICCertificatePageProps) {
  const form = useEICForm();
  const {report, isLocked, prepareForLock, syncStatus, applyAuthoritativeReportFieldChanges, allClients, boardsReady, boardsRetry} = form;
  const recordId = (typeof report?.id === 'string' && report.id) || null;
  const {user} = useAuth();
  const isAdmin = user?.role === 'admin';
  const {can} = usePermissions();
  const canLock = can('lock_certificate');
  const authFetch = useAuthenticatedFetch();
  const online = useIsOnline();
  const navigate = useNavigate();
  const {isRegistrationComplete, companyProfile} = useSchemeRegistration();
  const profile = (companyProfile ?? null) as CompanyProfileInput;
  const disabled = useFieldDisabled(isLocked);
  const saveClientEmail = useSaveClientEmail();
  const review = useReviewPrompt();
  const [reviewPrompt, setReviewPrompt] = useState({isOpen: false, message: '', promptNumber: 0});

  const reportRef = useRef<EICReport | null>(report);
  reportRef.current = report;
  const deps = {online, isRegistrationComplete, isAdmin, canLock, profile, authFetch, prepareForLock, applyAuthoritativeReportFieldChanges, review};
  const latest = useRef(deps);
  latest.current = deps;

  // ---- Steps -----------------------------------------------------------------
  const [step, setStep] = useState(() => readEICStepFromHash());
  const [stepsLoaded, setStepsLoaded] = useState(false);
  const stepsLoadedRef = useRef(false);
  const loadSteps = useCallback(() => {
    const done = () => {
      stepsLoadedRef.current = true;
      setStepsLoaded(true);
    };
    return preloadEicSteps().then(done, () => undefined);
  }, []);
  useEffect(() => {
    void loadSteps();
  }, [loadSteps]);

  const stepRef = useRef(step);
  stepRef.current = step;
  const direction = useRef(1);
  const movedByUser = useRef(false);

  const showStep = useCallback(
    (target: number, byUser: boolean) => {
      if (target === stepRef.current) return;
      direction.current = target < stepRef.current ? -1 : 1;
      movedByUser.current = byUser;
      const apply = () => startTransition(() => setStep(target));
      if (target === 1 || stepsLoadedRef.current) apply();
      else void loadSteps().then(apply);
    },
    [loadSteps],
  );

  const goToStep = useCallback(
    (requested: number) => {
      const target = Math.min(EIC_LAST_STEP, Math.max(1, requested));
      if (target > 1 && !hasBasicDetails(reportRef.current)) {
        toast.warning(BASIC_DETAILS_TITLE, {description: BASIC_DETAILS_DESCRIPTION});
        return;
      }
      showStep(target, true);
    },
    [showStep],
  );

  useEffect(() => {
    if (!movedByUser.current) return;
    movedByUser.current = false;
    (document.activeElement as HTMLElement | null)?.blur?.();
    const timer = setTimeout(() => {
      window.scrollTo?.({top: 0, behavior: 'smooth'});
      document.querySelector('[data-app-refresh-surface]')?.scrollTo?.({top: 0, behavior: 'smooth'});
    }, 0);
    return () => clearTimeout(timer);
  }, [step]);

  // The hash follows the step without adding history entries; a hash changed
  // from outside (the browser's own navigation) moves the page, unchecked.
  useEffect(() => {
    const hash = eicStepHash(step);
    if (window.location.hash === hash) return;
    const {pathname, search} = window.location;
    window.history.replaceState(window.history.state, '', `${pathname}${search}${hash}`);
  }, [step]);
  useEffect(() => {
    const onHashChange = () => showStep(readEICStepFromHash(window.location.hash), true);
    window.addEventListener('hashchange', onHashChange);
    return () => window.removeEventListener('hashchange', onHashChange);
  }, [showStep]);

  // ---- Scheme registration ----------------------------------------------------
  const registrationBlocked = useCallback(
    (caller: RegistrationCaller) => {
      if (latest.current.isRegistrationComplete) return false;
      showSchemeRegistrationBlocked(latest.current.isAdmin, REGISTRATION_TEXT[caller], navigate);
      return true;
    },
    [navigate],
  );

  // ---- Lock and unlock ---------------------------------------------------------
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

  const runLock = useCallback(async () => {
    const id = reportRef.current?.id;
    if (lockGuard.current || !id) return;
    lockGuard.current = true;
    setLockBusy(true);
    const toastId = toast.loading('Locking report...');
    try {
      await latest.current.prepareForLock();
      const result = await lockReport(latest.current.authFetch, {reportId: id, reportType: certificateType}, undefined, {apiBaseUrl: API_BASE_URL});
      setIssued(issuedContractorOf(result));
      latest.current.applyAuthoritativeReportFieldChanges({lockReferenceNumber: result.lockReferenceNumber, completedAt: result.completedAt});
      const text = printAfterLockRef.current
        ? result.alreadyLocked
          ? 'Report already locked. Generating PDF...'
          : 'Report locked! Generating PDF...'
        : result.alreadyLocked
          ? 'Report already locked.'
          : 'Report locked successfully!';
      toast.success(text, {id: toastId});
      void askForReview();
    } catch (error) {
      setPrintAfterLock(false);
      toast.error(messageOf(error, 'Failed to lock report.'), {id: toastId});
    } finally {
      lockGuard.current = false;
      setLockBusy(false);
      closeConfirm();
    }
  }, [certificateType, closeConfirm, setPrintAfterLock, setIssued, askForReview]);

  const runUnlock = useCallback(async () => {
    const id = reportRef.current?.id;
    if (lockGuard.current || !id) return;
    lockGuard.current = true;
    setLockBusy(true);
    const toastId = toast.loading('Unlocking report...');
    try {
      const result = await unlockReport(latest.current.authFetch, {reportId: id, reportType: certificateType}, {apiBaseUrl: API_BASE_URL});
      latest.current.applyAuthoritativeReportFieldChanges({lockReferenceNumber: result.lockReferenceNumber, completedAt: result.completedAt});
      toast.success(result.wasLocked ? 'Report unlocked successfully!' : 'Report already unlocked.', {id: toastId});
    } catch (error) {
      toast.error(messageOf(error, 'Failed to unlock report.'), {id: toastId});
    } finally {
      lockGuard.current = false;
      setLockBusy(false);
      closeConfirm();
    }
  }, [certificateType, closeConfirm]);

  // ---- PDF, e-mail PDF and circuit labels ----------------------------------------
  // 'plain': "Print PDF" is making it; 'after-lock': the print that follows "Lock & Print PDF".
  const [pdfBusy, setPdfBusy] = useState<null | 'plain' | 'after-lock'>(null);
  const [labelBusy, setLabelBusy] = useState(false);

  const postPdf = useCallback((path: string, body: unknown) => postPdfRequest(latest.current.authFetch, `${API_BASE_URL}${path}`, body), []);

  const printPdf = useCallback(
    async (lockFirst: boolean, afterLock = false) => {
      if (registrationBlocked('print')) return;
      const current = reportRef.current && withIssuedContractor(reportRef.current, issuedRef.current);
      if (!current?.id || !latest.current.online) {
        toast.error('You must be online to generate a PDF.');
        return;
      }
      const companyProfile = latest.current.profile;
      if (!companyProfile) {
        toast.error(PROFILE_MISSING);
        return;
      }
      if (lockFirst && !current.lockReferenceNumber) {
        setPrintAfterLock(true);
        toast.info('Locking report before printing...');
        requestLock();
        return;
      }
      setPrintAfterLock(false);
      setPdfBusy(afterLock ? 'after-lock' : 'plain');
      const toastId = toast.loading('Generating PDF...');
      try {
        const response = await postPdf('/api/convert-to-pdf', buildEICPrintPayload(current, certificateType, companyProfile));
        if (!response.ok) throw new Error(`PDF generation failed: ${response.status}`);
        await savePdfWithToast(await response.blob(), buildPdfFileName(current, certificateType), toastId);
      } catch (error) {
        toast.error(messageOf(error, 'Failed to save PDF.'), {id: toastId});
      } finally {
        setPdfBusy(null);
      }
    },
    [registrationBlocked, setPrintAfterLock, requestLock, postPdf, certificateType],
  );

  usePrintAfterLock({
    printAfterLock,
    setPrintAfterLock,
    lockReference: report?.lockReferenceNumber,
    lockBusy,
    recordReady: isIssuedRecordReady(report, issued),
    print: () => printPdf(false, true),
  });

  const clientOf = useCallback(
    (current: EICReport | null) => (allClients as readonly Row[]).find((client) => client.id === current?.clientId) ?? null,
    [allClients],
  );

  const printLabels = useCallback(async () => {
    const current = reportRef.current;
    if (!latest.current.online || !current?.id) {
      toast.error('You must be online to print circuit labels.');
      return;
    }
    setLabelBusy(true);
    const toastId = toast.loading('Generating circuit labels...');
    try {
      const response = await postPdf('/api/circuit-label-pdf', buildCircuitLabelBody(current, clientOf(current)));
      if (!response.ok) throw new Error(String(response.status));
      await savePdfWithToast(await response.blob(), buildCircuitLabelFileName(current, certificateType), toastId);
    } catch {
      toast.error('Failed to generate circuit labels.', {id: toastId});
    } finally {
      setLabelBusy(false);
    }
  }, [postPdf, clientOf, certificateType]);

  const prepareEmailPdf = useCallback(async () => {
    if (registrationBlocked('email')) return null;
    const current = reportRef.current && withIssuedContractor(reportRef.current, issuedRef.current);
    if (!current?.id || !latest.current.online) {
      toast.error('You must be online to email a PDF.');
      return null;
    }
    const companyProfile = latest.current.profile;
    if (!companyProfile) {
      toast.error(PROFILE_MISSING);
      return null;
    }
    const response = await postPdf('/api/convert-to-pdf', buildEICPrintPayload(current, certificateType, companyProfile));
    if (!response.ok) throw new Error(`PDF generation failed: ${response.status}`);
    return {blob: await response.blob(), filename: buildPdfFileName(current, certificateType)};
  }, [registrationBlocked, postPdf, certificateType]);

  const chosenClient = clientOf(report);
  const emailCertificate: EmailableCertificate | null =
    recordId && report
      ? {
          id: recordId,
          type: certificateType,
          siteAddress: report.siteAddress ?? null,
          clientId: report.clientId || null,
          clientName: typeof chosenClient?.name === 'string' ? chosenClient.name : null,
          clientEmail: typeof chosenClient?.email === 'string' ? chosenClient.email : null,
          isLocked,
          lockReferenceNumber: report.lockReferenceNumber ?? null,
        }
      : null;

  // ---- Dialogs ---------------------------------------------------------------------
  const [smartLabelOpen, setSmartLabelOpen] = useState(false);
  const [templateOpen, setTemplateOpen] = useState(false);
  const isEic = certificateType === 'EIC';

  // ---- Body ------------------------------------------------------------------------
  const skeleton = <CertificateLoadingSkeleton reportType={certificateType} step={step} />;
  let body;
  if (step === 1) body = <EICDetailsStep certificateType={certificateType} />;
  else if (!stepsLoaded) body = skeleton;
  else if (step === 2) body = <Step2_EIC_Declarations certificateType={certificateType} />;
  else if (step === 3) body = <Step3_EIC_Technical />;
  else if (!boardsReady) body = boardsRetry ? <CertificateLoadError reportType={certificateType} onRetry={boardsRetry} /> : skeleton;
  else body = <Step4_EIC_CircuitSchedule />;

  return (
    <div className="grid gap-6" data-slot="eic-certificate-page" data-certificate-type={certificateType} data-report-id={routeReportId ?? ''}>
      <CertificateHeader
        reportType={certificateType}
        revision={normalizeEicRevision(report?.certificateRevision ?? undefined)}
        serialNumber={report?.serial_number ?? null}
        isLocked={isLocked}
        lockReference={report?.lockReferenceNumber ?? null}
        stepper={{stepNames: EIC_STEP_NAMES, currentStep: step, onStepClick: goToStep}}
      />
      <CertificateStepPanel stepKey={step} direction={direction.current}>
        <EICContextAdapter>
          <Suspense fallback={skeleton}>{body}</Suspense>
        </EICContextAdapter>
      </CertificateStepPanel>
      <footer className="sticky bottom-0 z-10 flex flex-wrap items-center gap-3 border-t bg-background/95 py-3 backdrop-blur">
        <div className="flex-1">
          <AutoSaveIndicator syncStatus={syncStatus} />
        </div>
        <EmailCertificateDialog
          certificate={emailCertificate}
          contractorCompany={contractorCompanyName(companyProfile as Row | null)}
          preparePdf={prepareEmailPdf}
          onBeforeCertificateLock={prepareForLock}
          onCertificateLocked={(result) => {
            setIssued(issuedContractorOf({...result, completedAt: result.completedAt ?? '', alreadyLocked: false}));
            applyAuthoritativeReportFieldChanges({lockReferenceNumber: result.lockReferenceNumber, completedAt: result.completedAt});
          }}
          onSaveClientEmail={saveClientEmail}
          onRestoreFocus={focusMenuTrigger}
          disabled={!online}
        >
          {({menuItem, dialog}) => (
            <>
              {step > 1 ? (
                <Button variant="outline" onClick={() => showStep(Math.max(1, step - 1), true)}>
                  <ArrowLeftIcon aria-hidden />
                  Back
                </Button>
              ) : null}
              <DropdownMenu>
                <DropdownMenuTrigger asChild>
                  <Button id={MENU_TRIGGER_ID} variant="outline">
                    <MoreHorizontalIcon aria-hidden />
                    More Actions
                  </Button>
                </DropdownMenuTrigger>
                <DropdownMenuContent align="end" className="w-56">
                  {!isLocked && canLock ? (
                    <DropdownMenuItem disabled={!online} onSelect={requestLock}>
                      Lock Report
                    </DropdownMenuItem>
                  ) : null}
                  {recordId && isEic ? <DropdownMenuItem onSelect={() => setSmartLabelOpen(true)}>Smart Label</DropdownMenuItem> : null}
                  {recordId && isEic && can('manage_templates') ? (
                    <DropdownMenuItem onSelect={() => setTemplateOpen(true)}>Save as Template</DropdownMenuItem>
                  ) : null}
                  {isLocked && canLock ? (
                    <DropdownMenuItem variant="destructive" disabled={!online} onSelect={requestUnlock}>
                      Unlock Report
                    </DropdownMenuItem>
                  ) : null}
                  <DropdownMenuSeparator />
                  <DropdownMenuItem disabled={!online || labelBusy} onSelect={() => void printLabels()}>
                    {labelBusy ? 'Generating Circuit Label...' : 'Print Circuit Label'}
                  </DropdownMenuItem>
                  <DropdownMenuItem disabled={!online || pdfBusy !== null} onSelect={() => void printPdf(false)}>
                    {pdfBusy === 'plain' ? 'Generating PDF...' : 'Print PDF'}
                  </DropdownMenuItem>
                  {!isLocked && canLock ? (
                    <DropdownMenuItem disabled={!online || pdfBusy !== null || lockBusy} onSelect={() => void printPdf(true)}>
                      {lockBusy && printAfterLock ? 'Locking & Printing...' : 'Lock & Print PDF'}
                    </DropdownMenuItem>
                  ) : null}
                  {menuItem}
                </DropdownMenuContent>
              </DropdownMenu>
              {step < EIC_LAST_STEP ? (
                <Button onClick={() => goToStep(step + 1)}>
                  Next
                  <ArrowRightIcon aria-hidden />
                </Button>
              ) : null}
              {dialog}
            </>
          )}
        </EmailCertificateDialog>
      </footer>

      <LockConfirmDialog
        open={confirm.isOpen}
        action={confirm.action}
        busy={lockBusy}
        title={LOCK_CONFIRM_TEXT.title}
        lockDescription={LOCK_CONFIRM_TEXT.lock}
        unlockDescription={LOCK_CONFIRM_TEXT.unlock}
        onCancel={() => {
          closeConfirm();
          focusMenuTrigger();
        }}
        onConfirm={() => void (confirm.action === 'unlock' ? runUnlock() : runLock())}
      />
      <ReviewPromptDialog
        isOpen={reviewPrompt.isOpen}
        message={reviewPrompt.message}
        promptNumber={reviewPrompt.promptNumber}
        reviewUrl={REVIEW_URL}
        onClose={() => {
          setReviewPrompt((r) => ({...r, isOpen: false}));
          void review.handlePromptDismissed();
        }}
        onReviewClick={() => {
          setReviewPrompt((r) => ({...r, isOpen: false}));
          void review.handleReviewClicked();
        }}
      />
      {recordId && isEic && smartLabelOpen ? (
        <SmartLabelManager isOpen onOpenChange={setSmartLabelOpen} reportId={recordId} reportType="EIC" isLocked={disabled} />
      ) : null}
      {recordId && isEic && report ? (
        // The template dialog writes no report content, so a read-only page can still name and save one.
        <ReadOnlyProvider readOnly={false}>
          <SaveAsTemplateDialog
            isOpen={templateOpen}
            onOpenChange={setTemplateOpen}
            reportData={report as Row}
            reportType="EIC"
            defaultName={report.siteAddress ?? ''}
          />
        </ReadOnlyProvider>
      ) : null}
    </div>
  );
}
