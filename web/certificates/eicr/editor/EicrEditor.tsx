import {ArrowLeftIcon, ArrowRightIcon, MoreHorizontalIcon} from 'lucide-react';
import {lazy, startTransition, Suspense, useCallback, useEffect, useMemo, useRef, useState, type ComponentType} from 'react';
import {API_BASE_URL} from '../../../platform/config.ts';
import {
  loadEicrCircuitScheduleStep,
  loadEicrInspectionScheduleStep,
  loadEicrObservationsStep,
  loadEicrSummaryStep,
  preloadEicrSteps,
} from '../../steps/stepLoaders.ts';
import {useIsOnline} from '../../../platform/networkState.ts';
import {commitNavigation} from '../../../platform/router.tsx';
import {AutoSaveIndicator} from '../../../sync/AutoSaveIndicator.tsx';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../../../sync/useSyncQuery.ts';
import {useAuth} from '../../../auth/AuthProvider.tsx';
import {useAuthenticatedFetch} from '../../../auth/useAuthenticatedFetch.ts';
import {namedQueries} from '../../../data/queries.ts';
import {SmartLabelManager} from '../../../labels/SmartLabelManager.tsx';
import {ReviewPromptDialog, useReviewPrompt} from '../../../onboarding/ReviewPrompt.tsx';
import {REVIEW_URL} from '../../../onboarding/reviewPrompt.ts';
import {EmailCertificateDialog} from '../../../output/email/EmailCertificateDialog.tsx';
import type {EmailableCertificate} from '../../../output/email/emailClient.ts';
import {useSaveClientEmail} from '../../../output/email/saveClientEmail.ts';
import {postPdfRequest} from '../../../output/pdfRequest.ts';
import {savePdfWithToast} from '../../../output/pdfSave.ts';
import {mapToPrintData, type CompanyProfileInput, type EicrPrintRecord} from '../../../output/printData.ts';
import {AlertDialog, AlertDialogContent, AlertDialogDescription, AlertDialogFooter, AlertDialogHeader, AlertDialogTitle} from '../../../ui/alert-dialog.tsx';
import {Button} from '../../../ui/button.tsx';
import {DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger} from '../../../ui/dropdown-menu.tsx';
import {ReadOnlyProvider} from '../../../ui/read-only.tsx';
import {toast} from '../../../ui/toast.tsx';
import type {EicrRequiredDetail, InstrumentLike} from '../../../domain/officeRules.ts';
import {normalizeEicrRevision} from '../../../data/reportTypes.ts';
import {useSchemeRegistration} from '../../core/useSchemeRegistration.tsx';
import {CertificateHeader} from '../../frame/CertificateHeader.tsx';
import {CertificateLoadingSkeleton} from '../../frame/CertificateLoadingSkeleton.tsx';
import {CertificateStepPanel} from '../../frame/CertificateStepPanel.tsx';
import {LockConfirmDialog} from '../../frame/LockConfirmDialog.tsx';
import {usePrintAfterLock} from '../../frame/usePrintAfterLock.ts';
import {usePermissions} from '../../kit/usePermissions.tsx';
import {CompleteBeforeLockingDialog} from '../../locking/CompleteBeforeLockingDialog.tsx';
import {SaveAsTemplateDialog} from '../../templates/SaveAsTemplateDialog.tsx';
import type {EicrRemedialDialog} from '../../remedial/EicrRemedialDialogs.tsx';
import {isUnsatisfactoryEicr} from '../../remedial/markSatisfactory.ts';
import {isDangerCode, isRemedialCode} from '../observationCodes.ts';
import {EICRContextAdapter, useApplicationForm} from '../ApplicationFormProvider.tsx';
import {ObservationDialogProvider, type ObservationDialogProps} from '../observationDialogSlot.tsx';
import {ObservationCommentModal, type ObservationCommentModalProps} from '../../observations/ObservationCommentModal.tsx';
import {EicrDetailsStep} from '../EicrDetailsStep.tsx';
import {isTrainingActive, useTrainingSession} from '../../../onboarding/trainingSession.tsx';
import {
  circuitLabelFileName,
  contractorName,
  EICR_STEP_TITLES,
  eicrPdfFileName,
  eicrStepPath,
  guardedStep,
  includesClientLogo,
  LAST_STEP,
  localPhotoCount,
  localPhotoWarning,
  PRISTINE_STEP_DESCRIPTION,
  PRISTINE_STEP_TITLE,
  TRAINING_PDF_FILE_NAME,
  trainingHeader,
} from './editorRules.ts';
import {useEicrLockFlow} from './useEicrLockFlow.tsx';
import {OptionalPart} from '../../../ui/optional-part.tsx';

type Doc = Record<string, unknown>;

const EicrRemedialDialogs = lazy(() => import('../../remedial/EicrRemedialDialogs.tsx'));
// Pilotra is its own chunk: an AM3 report never fetches it.
const CurrentReportPilotra = lazy(() => import('./CurrentReportPilotra.tsx'));

const STEP_MODULES: Record<number, ComponentType> = {
  2: lazy(loadEicrObservationsStep),
  3: lazy(loadEicrSummaryStep),
  4: lazy(loadEicrInspectionScheduleStep),
  5: lazy(loadEicrCircuitScheduleStep),
};

const NAVIGABLE_TARGET = 'input,button,[tabindex]';
const MENU_TRIGGER_ID = 'actions-menu-trigger';
const PHOTO_WARNING_DESCRIPTION =
  'These photos will be missing from the PDF. Wait for the upload to complete or tap the photo sync icon in the navigation bar to retry.';
const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);
const focusMenuTrigger = () => document.getElementById(MENU_TRIGGER_ID);

/** The element the lock dialog's "Open <part>" leads to: the field itself, else its part's card. */
export function findRequiredDetailTarget(detail: EicrRequiredDetail, root: ParentNode = document): HTMLElement | null {
  const path = detail.kind === 'signature' && detail.nameKey ? `${detail.path}.${detail.nameKey}` : detail.path;
  const byPath = root.querySelector<HTMLElement>(`[id="${path.replaceAll('.', '-')}"]`);
  const card = byPath ?? root.querySelector<HTMLElement>(`[id="eicr-part-${detail.part.replace(/^Part\s*/i, '').toLowerCase()}"]`);
  if (!card) return null;
  return card.matches(NAVIGABLE_TARGET) ? card : card.querySelector<HTMLElement>(NAVIGABLE_TARGET);
}

/** The observations dialog, opened by the summary and schedule steps through their slot. */
function StepObservationDialog({observation, onSubmit, ...rest}: ObservationDialogProps) {
  const {isLocked} = useApplicationForm();
  return (
    <ObservationCommentModal
      {...rest}
      readOnly={isLocked}
      observation={observation as ObservationCommentModalProps['observation']}
      onSubmit={(form) => onSubmit(form as unknown as Parameters<ObservationDialogProps['onSubmit']>[0])}
    />
  );
}

/** The EICR page body: header and stepper, the five steps, the save state, "More Actions", Back and Next. */
export function EicrEditor() {
  const form = useApplicationForm();
  const {report, experienceMode, step, setStep, isLocked, isPristine, syncStatus, updateReport, prepareForLock, applyAuthoritativeReportFieldChanges} = form;
  const reportId = (typeof report?.id === 'string' && report.id) || form.reportId || null;
  const {user} = useAuth();
  const {can} = usePermissions();
  const authFetch = useAuthenticatedFetch();
  const {isRegistrationComplete, companyProfile} = useSchemeRegistration();
  const online = useIsOnline();
  const session = useTrainingSession();
  const training = isTrainingActive(experienceMode, session) ? session : null;
  const [clients = []] = useSyncQuery(namedQueries.client_25fbf3be(), LIST_QUERY_OPTIONS);
  const reportRef = useRef(report);
  reportRef.current = report;
  const saveClientEmail = useSaveClientEmail();
  const review = useReviewPrompt();
  const [reviewPrompt, setReviewPrompt] = useState({isOpen: false, message: '', promptNumber: 0});
  const reviewRef = useRef(review);
  reviewRef.current = review;

  // Every lock the user asked for (not one made on the way to an e-mail) counts towards asking
  // for a review; a failure there never touches the lock.
  const askForReview = useCallback(async () => {
    const prompt = reviewRef.current;
    const decision = await prompt.handleCertificateLocked().catch(() => null);
    // Without a review page configured there is nothing to send the user to.
    if (!REVIEW_URL) return;
    if (decision?.shouldShowModal) setReviewPrompt({isOpen: true, message: decision.currentMessage, promptNumber: decision.promptCount});
    else if (decision?.shouldShowToast) prompt.showReviewToast(decision.currentMessage, REVIEW_URL);
  }, []);

  const lock = useEicrLockFlow({
    form: {report, isLocked, isPristine, prepareForLock, applyAuthoritativeReportFieldChanges},
    reportId,
    can,
    isAdmin: user?.role === 'admin',
    isRegistrationComplete,
    online,
    authFetch,
    onLocked: askForReview,
  });

  // ---- Steps -----------------------------------------------------------------
  const [stepsLoaded, setStepsLoaded] = useState(false);
  useEffect(() => {
    let live = true;
    preloadEicrSteps().then(
      () => live && setStepsLoaded(true),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  const direction = useRef(1);
  const movedByUser = useRef(false);

  const changeStep = useCallback(
    (requested: number) => {
      const target = guardedStep(requested, step, isPristine);
      if (target === null) {
        toast.warning(PRISTINE_STEP_TITLE, {description: PRISTINE_STEP_DESCRIPTION});
        return;
      }
      if (target === step) return;
      direction.current = target < step ? -1 : 1;
      movedByUser.current = true;
      const apply = () => startTransition(() => setStep(target));
      if (target === 1 || stepsLoaded) apply();
      else preloadEicrSteps().then(apply, apply);
    },
    [step, isPristine, stepsLoaded, setStep],
  );

  useEffect(() => {
    if (!movedByUser.current && !training) return;
    movedByUser.current = false;
    (document.activeElement as HTMLElement | null)?.blur?.();
    window.scrollTo({top: 0, behavior: 'instant'});
    document.querySelector('[data-app-refresh-surface]')?.scrollTo?.({top: 0, behavior: 'instant'});
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [step]);

  // The address follows the step and the id without adding history entries; training never touches it.
  // It follows the route's id, not the record's: a new report's first save moves the address itself,
  // handing the saved record over in the history state.
  const routeReportId = form.reportId;
  useEffect(() => {
    if (training) return;
    const path = eicrStepPath(routeReportId, step);
    if (window.location.pathname !== path) commitNavigation(path, {replace: true, state: window.history.state});
  }, [training, routeReportId, step]);

  // ---- Opening a part from the lock dialog ------------------------------------
  const [requestedPart, setRequestedPart] = useState<EicrRequiredDetail | null>(null);
  const openPart = useCallback(
    (detail: EicrRequiredDetail) => {
      lock.abandonLock();
      setRequestedPart(detail);
      if (detail.step !== step) {
        direction.current = detail.step < step ? -1 : 1;
        movedByUser.current = true;
        const apply = () => startTransition(() => setStep(detail.step));
        if (detail.step === 1 || stepsLoaded) apply();
        else preloadEicrSteps().then(apply, apply);
      }
    },
    [lock, step, stepsLoaded, setStep],
  );

  useEffect(() => {
    if (!requestedPart || requestedPart.step !== step) return;
    const tryFocus = () => {
      const target = findRequiredDetailTarget(requestedPart);
      if (!target) return false;
      target.scrollIntoView({block: 'center', behavior: 'instant'});
      target.focus({preventScroll: true});
      setRequestedPart(null);
      return true;
    };
    if (tryFocus()) return;
    const observer = new MutationObserver(() => {
      if (tryFocus()) observer.disconnect();
    });
    observer.observe(document.body, {childList: true, subtree: true, attributes: true});
    return () => observer.disconnect();
  }, [requestedPart, step]);

  // ---- PDF and labels --------------------------------------------------------
  const [pdfBusy, setPdfBusy] = useState(false);
  const [labelBusy, setLabelBusy] = useState(false);
  const [trainingBusy, setTrainingBusy] = useState(false);
  const profile = (companyProfile ?? undefined) as CompanyProfileInput | undefined;

  const postPdf = useCallback((path: string, body: unknown) => postPdfRequest(authFetch, `${API_BASE_URL}${path}`, body), [authFetch]);

  const trainingPrint = useCallback(async () => {
    if (!training) return;
    setTrainingBusy(true);
    training.setCoachStep(null);
    const toastId = toast.loading('Generating training EICR...');
    try {
      await prepareForLock();
      const payload = mapToPrintData(reportRef.current as unknown as EicrPrintRecord, profile);
      const pdf = await training.generateTrainingPdf(payload);
      if (!(await savePdfWithToast(pdf, TRAINING_PDF_FILE_NAME, toastId))) return;
      applyAuthoritativeReportFieldChanges({lockReferenceNumber: 'TRAINING', completedAt: new Date().toISOString()});
      await training.finishTraining();
      toast.success('Training EICR ready.', {id: toastId});
    } catch (error) {
      toast.error(messageOf(error, 'The training EICR could not be generated.'), {id: toastId});
    } finally {
      setTrainingBusy(false);
    }
  }, [training, prepareForLock, profile, applyAuthoritativeReportFieldChanges]);

  const printPdf = useCallback(
    async (lockFirst: boolean) => {
      if (training) {
        await trainingPrint();
        return;
      }
      if (!isRegistrationComplete) {
        lock.registrationError('printing');
        return;
      }
      const current = reportRef.current && lock.asIssued(reportRef.current);
      if (!online || !current) {
        toast.error('You must be online to generate a PDF.');
        return;
      }
      if (lockFirst && !current.lockReferenceNumber) {
        lock.requestLock(true);
        return;
      }
      lock.setPrintAfterLock(false);
      const local = localPhotoCount(current.observations);
      if (local > 0) toast.warning(localPhotoWarning(local), {description: PHOTO_WARNING_DESCRIPTION, duration: 8_000});
      setPdfBusy(true);
      const toastId = toast.loading('Generating PDF...');
      try {
        const response = await postPdf('/api/convert-to-pdf', mapToPrintData(current as unknown as EicrPrintRecord, profile));
        if (!response.ok) throw new Error(`PDF generation failed with status: ${response.status}`);
        await savePdfWithToast(await response.blob(), eicrPdfFileName(current as Doc), toastId);
      } catch (error) {
        toast.error(messageOf(error, 'Failed to save PDF.'), {id: toastId});
      } finally {
        setPdfBusy(false);
      }
    },
    [training, trainingPrint, isRegistrationComplete, lock, online, postPdf, profile],
  );

  const printLabels = useCallback(async () => {
    const current = reportRef.current;
    if (!online || !current) {
      toast.error('You must be online to print circuit labels.');
      return;
    }
    setLabelBusy(true);
    const toastId = toast.loading('Generating circuit labels...');
    try {
      const payload = mapToPrintData(current as unknown as EicrPrintRecord, profile) as {schedules?: unknown};
      const client = (clients as unknown as Doc[]).find((c) => c.id === current.clientId) ?? null;
      const response = await postPdf('/api/circuit-label-pdf', {
        type: 'EICR',
        serialNumber: current.serial_number ?? '',
        reportId,
        includeClientLogo: includesClientLogo(client),
        schedules: payload.schedules ?? [],
      });
      if (!response.ok) throw new Error('status');
      await savePdfWithToast(await response.blob(), circuitLabelFileName(current as Doc), toastId);
    } catch {
      toast.error('Failed to generate circuit labels.', {id: toastId});
    } finally {
      setLabelBusy(false);
    }
  }, [online, profile, clients, postPdf, reportId]);

  const prepareEmailPdf = useCallback(async () => {
    if (!isRegistrationComplete) {
      lock.registrationError('emailing');
      return null;
    }
    // A lock made from the e-mail dialog goes through the same flow, so its issued block is here before sync brings it.
    const current = reportRef.current && lock.asIssued(reportRef.current);
    if (!online || !current) {
      toast.error('You must be online to email a PDF.');
      return null;
    }
    const response = await postPdf('/api/convert-to-pdf', mapToPrintData(current as unknown as EicrPrintRecord, profile));
    if (!response.ok) throw new Error(`PDF generation failed with status: ${response.status}`);
    return {blob: await response.blob(), filename: eicrPdfFileName(current as Doc)};
  }, [isRegistrationComplete, lock, online, postPdf, profile]);

  const reportClient = report?.clientId ? ((clients as unknown as Doc[]).find((c) => c.id === report.clientId) ?? null) : null;
  const emailCertificate: EmailableCertificate | null =
    reportId && report
      ? {
          id: reportId,
          type: 'EICR',
          siteAddress: typeof report.siteAddress === 'string' ? report.siteAddress : null,
          clientId: typeof report.clientId === 'string' && report.clientId ? report.clientId : null,
          clientName: typeof reportClient?.name === 'string' ? reportClient.name : null,
          clientEmail: typeof reportClient?.email === 'string' ? reportClient.email : null,
          isLocked,
          lockReferenceNumber: typeof report.lockReferenceNumber === 'string' ? report.lockReferenceNumber : null,
        }
      : null;

  // A lock started from "Lock & Print PDF" prints once the reference and the issued contractor block have arrived.
  usePrintAfterLock({
    printAfterLock: lock.printAfterLock,
    setPrintAfterLock: lock.setPrintAfterLock,
    lockReference: report?.lockReferenceNumber,
    lockBusy: lock.busy,
    recordReady: lock.issuedRecordReady,
    print: () => printPdf(false),
  });

  // ---- Lock dialog data, only while it is open -------------------------------
  const dialogOpen = lock.dialogKey !== null && !isLocked;
  const companyId = user?.companyId ?? 'no-company';
  const [companyUsers = []] = useSyncQuery(namedQueries.user_87f75eb0({p0: companyId}), {...LIST_QUERY_OPTIONS, enabled: dialogOpen});
  const [instruments = []] = useSyncQuery(namedQueries.testing_equipment_b87554ee({p0: companyId}), {...LIST_QUERY_OPTIONS, enabled: dialogOpen});

  const [templateOpen, setTemplateOpen] = useState(false);
  const [smartLabelOpen, setSmartLabelOpen] = useState(false);
  const [remedialDialog, setRemedialDialog] = useState<EicrRemedialDialog | null>(null);
  const codes = Array.isArray(report?.observations) ? (report.observations as Array<{code?: unknown}>).map((o) => o?.code) : [];
  const offersRemedial = Boolean(reportId) && codes.some(isRemedialCode);
  const offersDangerNotices = Boolean(reportId) && codes.some(isDangerCode);
  const offersSatisfactory = Boolean(reportId) && can('create_certificate') && isUnsatisfactoryEicr(report);
  const [exitOpen, setExitOpen] = useState(false);
  const [exiting, setExiting] = useState(false);

  // The step reads the report through the form context, so the page's own state (the lock's
  // progress, dialogs, busy flags) does not render the whole step again.
  const panel = useMemo(() => {
    const StepModule = STEP_MODULES[step];
    return (
      <CertificateStepPanel stepKey={step} direction={direction.current} contentClassName={step === 4 ? 'certificate-step-enter-release' : undefined}>
        <EICRContextAdapter>
          <ObservationDialogProvider dialog={StepObservationDialog}>
            {step === 1 || !StepModule ? (
              <EicrDetailsStep />
            ) : (
              <Suspense fallback={<CertificateLoadingSkeleton reportType="EICR" step={step} />}>
                <StepModule />
              </Suspense>
            )}
          </ObservationDialogProvider>
        </EICRContextAdapter>
      </CertificateStepPanel>
    );
  }, [step]);

  if (training) {
    const header = trainingHeader(training.session.currentStep, step);
    const showSaveState = syncStatus === 'writing' || syncStatus === 'error' || syncStatus === 'offline' || !online;
    return (
      <div className="grid gap-6" data-slot="eicr-editor" data-training="true">
        <header className="flex flex-wrap items-center gap-3 border-b pb-4">
          <div className="flex-1">
            <p className="text-xs font-medium text-muted-foreground">Training · {header.index} of 3</p>
            <h1 className="text-lg font-semibold">{header.title}</h1>
          </div>
          {showSaveState ? <AutoSaveIndicator syncStatus={syncStatus} layout="compact" /> : null}
          <Button variant="outline" onClick={() => setExitOpen(true)}>
            Exit training
          </Button>
        </header>
        {training.session.currentStep === 'finalise' ? (
          <section className="grid gap-2 rounded-xl border p-4">
            <h2 className="text-base font-semibold">Your training EICR is ready</h2>
            <p className="text-sm text-muted-foreground">The PDF uses the real certificate layout with a training watermark and creates no live certificate.</p>
            <div>
              <Button data-onboarding-anchor="training-lock-print" disabled={trainingBusy || !online} onClick={() => void trainingPrint()}>
                {trainingBusy ? 'Generating training EICR...' : 'Lock & Print PDF'}
              </Button>
            </div>
          </section>
        ) : null}
        {panel}
        <AlertDialog
          open={exitOpen}
          onOpenChange={(open) => {
            if (!open && !exiting) setExitOpen(false);
          }}
        >
          <AlertDialogContent onEscapeKeyDown={(event) => event.preventDefault()}>
            <AlertDialogHeader>
              <AlertDialogTitle>Leave guided training?</AlertDialogTitle>
              <AlertDialogDescription>
                You have not finished the guided report. Continue training to return to the action you need, or exit onboarding.
              </AlertDialogDescription>
            </AlertDialogHeader>
            <AlertDialogFooter>
              <Button
                variant="outline"
                disabled={exiting}
                onClick={() => {
                  setExitOpen(false);
                  const coach = training.coachStep;
                  training.setCoachStep(null);
                  setTimeout(() => training.setCoachStep(coach), 0);
                }}
              >
                Continue training
              </Button>
              <Button
                disabled={exiting}
                onClick={async () => {
                  setExiting(true);
                  const left = await training.exitTraining('/dashboard').catch(() => false);
                  setExiting(false);
                  if (left) setExitOpen(false);
                }}
              >
                {exiting ? 'Exiting onboarding...' : 'Exit onboarding'}
              </Button>
            </AlertDialogFooter>
          </AlertDialogContent>
        </AlertDialog>
      </div>
    );
  }

  const canLock = can('lock_certificate');
  const lockingWithPrint = lock.busy && lock.printAfterLock;
  const confirmAction = lock.confirm.action;

  return (
    <div className="grid gap-6" data-slot="eicr-editor">
      <CertificateHeader
        reportType="EICR"
        revision={normalizeEicrRevision(report?.certificateRevision as string | undefined)}
        serialNumber={(report?.serial_number as string | undefined) ?? null}
        isLocked={isLocked}
        lockReference={(report?.lockReferenceNumber as string | undefined) ?? null}
        stepper={{stepNames: EICR_STEP_TITLES, currentStep: step, onStepClick: changeStep}}
        actions={
          report?.certificateRevision === 'AM4' ? (
            <OptionalPart key={reportId ?? ''}>
              <Suspense fallback={null}>
                <CurrentReportPilotra />
              </Suspense>
            </OptionalPart>
          ) : undefined
        }
      />
      {panel}
      <footer className="sticky bottom-0 z-10 flex flex-wrap items-center gap-3 border-t bg-background/95 py-3 backdrop-blur">
        <div className="flex-1">
          <AutoSaveIndicator syncStatus={syncStatus} />
        </div>
        <EmailCertificateDialog
          certificate={emailCertificate}
          contractorCompany={contractorName(companyProfile as Doc | null)}
          preparePdf={prepareEmailPdf}
          onRequestCertificateLock={(done) => lock.requestLock(false, done)}
          onCertificateLocked={(result) => applyAuthoritativeReportFieldChanges(result)}
          onSaveClientEmail={saveClientEmail}
          onRestoreFocus={() => focusMenuTrigger()?.focus()}
          disabled={!online}
        >
          {({menuItem, dialog}) => (
            <>
              {step > 1 ? (
                <Button variant="outline" onClick={() => changeStep(step - 1)}>
                  <ArrowLeftIcon aria-hidden />
                  Back
                </Button>
              ) : null}
              <DropdownMenu>
                <DropdownMenuTrigger asChild>
                  <Button id={MENU_TRIGGER_ID} data-onboarding="actions-menu" variant="outline">
                    <MoreHorizontalIcon aria-hidden />
                    More Actions
                  </Button>
                </DropdownMenuTrigger>
                <DropdownMenuContent align="end" className="w-56">
                  {!isLocked && canLock ? (
                    <DropdownMenuItem disabled={!online} onSelect={() => lock.requestLock(false)}>
                      Lock Report
                    </DropdownMenuItem>
                  ) : null}
                  {reportId ? <DropdownMenuItem onSelect={() => setSmartLabelOpen(true)}>Smart Label</DropdownMenuItem> : null}
                  {isLocked && canLock ? (
                    <DropdownMenuItem variant="destructive" disabled={!online} onSelect={lock.requestUnlock}>
                      Unlock Report
                    </DropdownMenuItem>
                  ) : null}
                  {reportId && can('manage_templates') ? <DropdownMenuItem onSelect={() => setTemplateOpen(true)}>Save as Template</DropdownMenuItem> : null}
                  {offersRemedial ? <DropdownMenuItem onSelect={() => setRemedialDialog('remedial-works')}>Remedial Works</DropdownMenuItem> : null}
                  {offersDangerNotices ? <DropdownMenuItem onSelect={() => setRemedialDialog('danger-notices')}>Danger Notices</DropdownMenuItem> : null}
                  {offersSatisfactory ? <DropdownMenuItem onSelect={() => setRemedialDialog('mark-satisfactory')}>Mark satisfactory</DropdownMenuItem> : null}
                  <DropdownMenuSeparator />
                  <DropdownMenuItem disabled={labelBusy || !online} onSelect={() => void printLabels()}>
                    {labelBusy ? 'Generating Circuit Label...' : 'Print Circuit Label'}
                  </DropdownMenuItem>
                  <DropdownMenuItem disabled={pdfBusy || !online} onSelect={() => void printPdf(false)}>
                    {pdfBusy ? 'Generating PDF...' : 'Print PDF'}
                  </DropdownMenuItem>
                  {!isLocked && canLock ? (
                    <DropdownMenuItem disabled={pdfBusy || !online || lock.busy} onSelect={() => void printPdf(true)}>
                      {lockingWithPrint ? 'Locking & Printing...' : 'Lock & Print PDF'}
                    </DropdownMenuItem>
                  ) : null}
                  {menuItem}
                </DropdownMenuContent>
              </DropdownMenu>
              {step < LAST_STEP ? (
                <Button onClick={() => changeStep(step + 1)}>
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
        open={lock.confirm.isOpen}
        action={confirmAction}
        busy={lock.busy}
        title="Are you absolutely sure?"
        lockDescription="Locking this report will make it read-only and generate a final reference number. This action should only be taken when the report is complete."
        unlockDescription="Unlocking this report will remove its reference number and allow it to be edited again. This should only be done to correct errors."
        error={lock.lockError}
        confirmLabel={lock.phase === 'syncing' ? 'Syncing before locking…' : undefined}
        onCancel={() => {
          lock.dismissConfirm();
          focusMenuTrigger()?.focus();
        }}
        onConfirm={() => void (confirmAction === 'unlock' ? lock.runUnlock() : lock.runLock([]))}
      />

      {dialogOpen && report ? (
        <CompleteBeforeLockingDialog
          key={lock.dialogKey}
          report={report as Doc}
          onChange={(changes) => updateReport(changes)}
          onClose={() => {
            lock.closeDialog();
            lock.dismissConfirm();
          }}
          onLock={(skipped) => void lock.runLock(skipped)}
          onOpenPart={openPart}
          users={(companyUsers as unknown as Array<{id: string; name?: string | null}>).map((u) => ({id: u.id, name: u.name ?? null}))}
          currentUser={user ? {id: user.id, name: user.name} : null}
          instruments={instruments as unknown as InstrumentLike[]}
          equipmentDefaults={form.signingEquipment}
          busy={lock.busy}
          busyLabel={lock.phase === 'syncing' ? 'Syncing before locking…' : undefined}
          online={online}
          canEdit={can('edit_certificate') && canLock}
          error={lock.lockError}
          printAfterLock={lock.printAfterLock}
          emailAfterLock={lock.emailPending()}
          onRestoreFocus={focusMenuTrigger}
        />
      ) : null}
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
      {reportId && smartLabelOpen ? (
        <SmartLabelManager isOpen onOpenChange={setSmartLabelOpen} reportId={reportId} reportType="EICR" isLocked={isLocked} />
      ) : null}
      {remedialDialog && report && reportId && user ? (
        <Suspense fallback={null}>
          <EicrRemedialDialogs
            dialog={remedialDialog}
            onClose={() => setRemedialDialog(null)}
            report={report as Doc}
            reportId={reportId}
            currentUserId={user.id}
          />
        </Suspense>
      ) : null}
      {reportId && report ? (
        // The template dialog writes no report content, so the office role, whose page is read-only, can still name and save it.
        <ReadOnlyProvider readOnly={false}>
          <SaveAsTemplateDialog
            isOpen={templateOpen}
            onOpenChange={setTemplateOpen}
            reportData={report as Doc}
            reportType="EICR"
            defaultName={typeof report.siteAddress === 'string' ? report.siteAddress : ''}
          />
        </ReadOnlyProvider>
      ) : null}
    </div>
  );
}
