import {ArrowLeftIcon, ArrowRightIcon} from 'lucide-react';
import {lazy, Suspense, useCallback, useEffect, useRef, useState, type ComponentType} from 'react';
import {loadEicCircuitScheduleStep, loadEicDeclarationsStep, loadEicTechnicalStep, preloadEicSteps} from '../../steps/stepLoaders.ts';
import {AutoSaveIndicator} from '../../../sync/AutoSaveIndicator.tsx';
import {EmailCertificateDialog} from '../../../output/email/EmailCertificateDialog.tsx';
import type {EmailableCertificate} from '../../../output/email/emailClient.ts';
import {useSaveClientEmail} from '../../../output/email/saveClientEmail.ts';
import {savePdfWithToast} from '../../../output/pdfSave.ts';
import {Button} from '../../../ui/button.tsx';
import {DropdownMenuItem} from '../../../ui/dropdown-menu.tsx';
import {useFieldDisabled} from '../../../ui/read-only.tsx';
import {toast} from '../../../ui/toast.tsx';
import {normalizeEicRevision} from '../../../data/reportTypes.ts';
import {CertificateHeader} from '../../frame/CertificateHeader.tsx';
import {CertificateLoadError} from '../../frame/CertificateLoadError.tsx';
import {CertificateLoadingSkeleton} from '../../frame/CertificateLoadingSkeleton.tsx';
import {CertificateStepPanel} from '../../frame/CertificateStepPanel.tsx';
import type {CertificateActionsKind, CertificateMenuKind} from '../../shell/certificateKind.ts';
import {CertificateActionsMenu, CertificateDialogs} from '../../shell/CertificateActionsMenu.tsx';
import {useCertificateActions} from '../../shell/useCertificateActions.tsx';
import {useCertificateSteps} from '../../shell/useCertificateSteps.ts';
import {EICDetailsStep} from '../details/EICDetailsStep.tsx';
import {EICContextAdapter, useEICFormActions, useEICFormSelector, useEICReportStore} from '../EICFormProvider.tsx';
import {useStoreKeys, type ValueStore} from '../../kit/reportStore.ts';
import type {EICCertificateType, EICReport} from '../eicRecord.ts';
import {buildCircuitLabelBody, buildCircuitLabelFileName, buildEICPrintPayload, buildPdfFileName} from './eicPrintPayload.ts';
import {OptionalPart} from '../../../ui/optional-part.tsx';
import {
  contractorCompanyName,
  EIC_LAST_STEP,
  EIC_STEP_NAMES,
  LOCK_CONFIRM_TEXT,
  PDF_FAILED,
  PROFILE_MISSING,
  readEICStepFromHash,
  REGISTRATION_TEXT,
} from './eicPageRules.ts';

// Pilotra is its own chunk: an AM3 certificate never fetches it.
const EICPilotra = lazy(() => import('./EICPilotra.tsx'));

export {EIC_STEP_NAMES, readEICStepFromHash} from './eicPageRules.ts';

type StepProps = {certificateType?: EICCertificateType};
type Row = Record<string, unknown>;

// The three later steps load on demand; the page asks for all three at once on mount.
const Step2_EIC_Declarations = lazy(loadEicDeclarationsStep) as ComponentType<StepProps>;
const Step3_EIC_Technical = lazy(loadEicTechnicalStep) as ComponentType<StepProps>;
const Step4_EIC_CircuitSchedule = lazy(loadEicCircuitScheduleStep) as ComponentType<StepProps>;

const clampEicStep = (requested: number) => Math.min(EIC_LAST_STEP, Math.max(1, requested));

const MENU_TRIGGER_ID = 'eic-actions-menu-trigger';
const focusMenuTrigger = () => document.getElementById(MENU_TRIGGER_ID)?.focus();

const eicActions = (type: EICCertificateType): CertificateActionsKind<EICReport> => ({
  lockType: type,
  buildPayload: (report, profile) => buildEICPrintPayload(report, type, profile),
  fileName: (report) => buildPdfFileName(report, type),
  lockAndPrint: {mode: 'after-reference', infoToast: true},
  texts: {registration: REGISTRATION_TEXT, lockConfirm: LOCK_CONFIRM_TEXT, profileMissing: PROFILE_MISSING, pdfFailed: PDF_FAILED},
});
const EIC_ACTIONS = eicActions('EIC');
const COC_ACTIONS = eicActions('COC');
const EIC_MENU: CertificateMenuKind = {smartLabel: true, template: true, menuLabel: 'More Actions', align: 'end'};
const COC_MENU: CertificateMenuKind = {...EIC_MENU, smartLabel: false, template: false};

// The top-level keys the page itself shows or decides on (the header, the step gate, the menus,
// the e-mail dialog's certificate, an issued lock's contractor block): typing elsewhere leaves the page alone.
const PAGE_KEYS = ['id', 'certificateRevision', 'serial_number', 'lockReferenceNumber', 'completedAt', 'clientId', 'siteAddress', 'part1_details'];

/** The save state, which moves on every edit: only this re-renders for it. */
function FormSaveState() {
  return <AutoSaveIndicator syncStatus={useEICFormSelector((form) => form.syncStatus)} />;
}

export interface EICCertificatePageProps {
  reportId?: string | null;
  certificateType?: EICCertificateType;
}

/** The editor of one EIC or COC: header and step bar, the four steps, the save state and "More Actions". */
export function EICCertificatePage({reportId: routeReportId = null, certificateType = 'EIC'}: EICCertificatePageProps) {
  const {prepareForLock, applyAuthoritativeReportFieldChanges} = useEICFormActions();
  const reportStore = useEICReportStore();
  const report = useStoreKeys(reportStore as ValueStore<Row | null>, PAGE_KEYS) as EICReport | null;
  const isLocked = useEICFormSelector((form) => form.isLocked);
  const allClients = useEICFormSelector((form) => form.allClients);
  const boardsReady = useEICFormSelector((form) => form.boardsReady);
  const boardsRetry = useEICFormSelector((form) => form.boardsRetry);
  const recordId = (typeof report?.id === 'string' && report.id) || null;
  const disabled = useFieldDisabled(isLocked);
  const saveClientEmail = useSaveClientEmail();

  // ---- Steps -----------------------------------------------------------------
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

  const {step, direction, goToStep, showStep} = useCertificateSteps({
    readHash: readEICStepFromHash,
    normalize: clampEicStep,
    report,
    // The later steps show once their chunks are in.
    prepare: (target) => (target === 1 || stepsLoadedRef.current ? null : loadSteps()),
  });

  // ---- Lock, unlock, PDF and e-mail PDF: the certificate shell's ------------------
  const kind = certificateType === 'COC' ? COC_ACTIONS : EIC_ACTIONS;
  const actions = useCertificateActions<EICReport>({kind, report, currentReport: reportStore.get, prepareForLock, applyAuthoritativeReportFieldChanges});
  const {online, postPdf} = actions;
  const [labelBusy, setLabelBusy] = useState(false);
  const onlineRef = useRef(online);
  onlineRef.current = online;

  const clientOf = useCallback(
    (current: EICReport | null) => (allClients as readonly Row[]).find((client) => client.id === current?.clientId) ?? null,
    [allClients],
  );

  const printLabels = useCallback(async () => {
    const current = reportStore.get();
    if (!onlineRef.current || !current?.id) {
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
  }, [postPdf, clientOf, certificateType, reportStore]);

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
  // The template dialog saves the whole record, so it follows every change while it is open.
  const templateReport = useEICFormSelector((form) => (templateOpen ? form.report : null));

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
        actions={
          report?.certificateRevision === 'AM4' ? (
            <OptionalPart key={routeReportId ?? ''}>
              <Suspense fallback={null}>
                <EICPilotra reportId={routeReportId} isLocked={disabled} />
              </Suspense>
            </OptionalPart>
          ) : undefined
        }
      />
      <CertificateStepPanel stepKey={step} direction={direction}>
        <EICContextAdapter>
          <Suspense fallback={skeleton}>{body}</Suspense>
        </EICContextAdapter>
      </CertificateStepPanel>
      <footer className="sticky bottom-0 z-10 flex flex-wrap items-center gap-3 border-t bg-background/95 py-3 backdrop-blur">
        <div className="flex-1">
          <FormSaveState />
        </div>
        <EmailCertificateDialog
          certificate={emailCertificate}
          contractorCompany={contractorCompanyName(actions.companyProfile as Row | null)}
          preparePdf={actions.prepareEmailPdf}
          onBeforeCertificateLock={prepareForLock}
          onCertificateLocked={actions.onEmailLocked}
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
              <CertificateActionsMenu
                actions={actions}
                menu={isEic ? EIC_MENU : COC_MENU}
                triggerId={MENU_TRIGGER_ID}
                recordId={recordId}
                isLocked={isLocked}
                onSmartLabel={() => setSmartLabelOpen(true)}
                onSaveAsTemplate={() => setTemplateOpen(true)}
                extraItems={
                  <DropdownMenuItem disabled={!online || labelBusy} onSelect={() => void printLabels()}>
                    {labelBusy ? 'Generating Circuit Label...' : 'Print Circuit Label'}
                  </DropdownMenuItem>
                }
                emailMenuItem={menuItem}
              />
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

      <CertificateDialogs
        actions={actions}
        lockText={LOCK_CONFIRM_TEXT}
        onCancelFocus={focusMenuTrigger}
        smartLabel={
          recordId && isEic ? {open: smartLabelOpen, onOpenChange: setSmartLabelOpen, reportId: recordId, reportType: 'EIC', isLocked: disabled} : null
        }
        template={
          recordId && isEic && report
            ? {
                open: templateOpen,
                onOpenChange: setTemplateOpen,
                reportData: (templateReport ?? report) as Row,
                reportType: 'EIC',
                defaultName: report.siteAddress ?? '',
              }
            : null
        }
      />
    </div>
  );
}
