import {ArrowLeftIcon, ArrowRightIcon} from 'lucide-react';
import {useState} from 'react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import type {InstrumentLike} from '../../domain/officeRules.ts';
import {useTestingEquipment} from '../../instruments/useTestingEquipment.tsx';
import {EmailCertificateDialog} from '../../output/email/EmailCertificateDialog.tsx';
import {useSaveClientEmail} from '../../output/email/saveClientEmail.ts';
import {AutoSaveIndicator} from '../../sync/AutoSaveIndicator.tsx';
import {Button} from '../../ui/button.tsx';
import {CertificateHeader} from '../frame/CertificateHeader.tsx';
import {CertificateLoadingSkeleton} from '../frame/CertificateLoadingSkeleton.tsx';
import {CertificateStepPanel} from '../frame/CertificateStepPanel.tsx';
import {emailableCertificate} from '../shell/CertificateActionsFooter.tsx';
import {CertificateActionsMenu, CertificateDialogs, focusById} from '../shell/CertificateActionsMenu.tsx';
import {CertificateDetailsSections} from '../shell/CertificateDetailsSections.tsx';
import {contractorCompanyName} from '../shell/pageRules.ts';
import {useCertificateActions} from '../shell/useCertificateActions.tsx';
import {useCertificateSteps} from '../shell/useCertificateSteps.ts';
import {useShellPage} from '../shell/useShellPage.ts';
import {EvDeclarationCard} from './cards/EvDeclarationCard.tsx';
import {EvInstallationCard} from './cards/EvInstallationCard.tsx';
import {EvProtectionCard} from './cards/EvProtectionCard.tsx';
import {EvTestingCard} from './cards/EvTestingCard.tsx';
import {RecordPart} from '../shell/formStore.tsx';
import {EVChargerFormContext, useEVChargerFormSelector, type EVChargerReport} from './evChargerFormContext.ts';
import {EV_ACTIONS, EV_MENU, EV_REPORT_TYPE, normalizeEvStep, readEvStepFromHash} from './evChargerKind.ts';
import {EV_CHARGER_LABEL, EV_LOCK_CONFIRM_TEXT, EV_STEP_NAMES} from './evChargerPageRules.ts';

type Row = Record<string, unknown>;

const MENU_TRIGGER_ID = 'ev-actions-menu-trigger';
const focusMenuTrigger = focusById(MENU_TRIGGER_ID);
// The parts of the record each card reads.
const INSTALLATION = ['part2_installation'];
const PROTECTION = ['part3_protection'];
const TESTING = ['part4_inspection_testing'];
const DECLARATION = ['part2_installation', 'part5_declaration'];

/** The editor of one EV charger record: two steps, the details and Parts 2 and 3, then Parts 4 and 5. */
export function EVChargerCertificatePage() {
  // The page follows only what it shows; each card follows its own part of the record.
  const handle = EVChargerFormContext.useFormHandle();
  const {updateReport, applyAuthoritativeReportFieldChanges} = handle.actions;
  const allUsers = useEVChargerFormSelector((form) => form.allUsers);
  const {user} = useAuth();
  const {report, currentReport, reportStore, locked, recordId, contentLocked, header, details, footer} = useShellPage(handle);
  const {allClients, prepareForLock, syncStatus} = footer;
  const saveClientEmail = useSaveClientEmail();
  const {equipment} = useTestingEquipment(user?.companyId ?? report?.companyId ?? null);
  const {step, direction, goToStep} = useCertificateSteps({readHash: readEvStepFromHash, normalize: normalizeEvStep, report});
  const actions = useCertificateActions<EVChargerReport>({kind: EV_ACTIONS, report, currentReport, prepareForLock, applyAuthoritativeReportFieldChanges});
  const [templateOpen, setTemplateOpen] = useState(false);
  // The template dialog saves the whole record, so it follows every change while it is open.
  const templateReport = useEVChargerFormSelector((form) => (templateOpen ? form.report : null));

  if (!report) return <CertificateLoadingSkeleton reportType={EV_CHARGER_LABEL} step={step} />;

  const emailCertificate = emailableCertificate(report, EV_CHARGER_LABEL, allClients);
  const cardProps = {updateReport, disabled: contentLocked};

  return (
    <div className="grid gap-6" data-slot="ev-charger-certificate-page" data-report-id={recordId ?? ''} data-step={step}>
      <CertificateHeader reportType={EV_CHARGER_LABEL} {...header} stepper={{stepNames: EV_STEP_NAMES, currentStep: step, onStepClick: goToStep}} />
      <CertificateStepPanel stepKey={step} direction={direction}>
        {step === 1 ? (
          <div className="grid gap-6">
            <CertificateDetailsSections {...details} />
            <RecordPart store={reportStore} keys={INSTALLATION}>
              {(part) => <EvInstallationCard {...cardProps} report={part} />}
            </RecordPart>
            <RecordPart store={reportStore} keys={PROTECTION}>
              {(part) => <EvProtectionCard {...cardProps} report={part} />}
            </RecordPart>
          </div>
        ) : (
          <div className="grid gap-6">
            <RecordPart store={reportStore} keys={TESTING}>
              {(part) => <EvTestingCard {...cardProps} report={part} userEquipment={equipment as readonly InstrumentLike[]} />}
            </RecordPart>
            <RecordPart store={reportStore} keys={DECLARATION}>
              {(part) => (
                <EvDeclarationCard {...cardProps} report={part} allUsers={allUsers} currentUser={user ? {id: user.id, name: user.name ?? null} : null} />
              )}
            </RecordPart>
          </div>
        )}
      </CertificateStepPanel>
      <footer className="sticky bottom-0 z-10 grid gap-2 border-t bg-background/95 py-3 backdrop-blur">
        <div className="flex min-h-[52px] items-center">
          <AutoSaveIndicator syncStatus={syncStatus} layout="full" />
        </div>
        <div className="flex flex-wrap items-center justify-between gap-3">
          <EmailCertificateDialog
            certificate={emailCertificate}
            contractorCompany={contractorCompanyName(actions.companyProfile as Row | null)}
            preparePdf={actions.prepareEmailPdf}
            onBeforeCertificateLock={prepareForLock}
            onCertificateLocked={actions.onEmailLocked}
            onSaveClientEmail={saveClientEmail}
            onRestoreFocus={focusMenuTrigger}
            disabled={!actions.online}
          >
            {({menuItem, dialog}) => (
              <>
                <CertificateActionsMenu
                  actions={actions}
                  menu={EV_MENU}
                  triggerId={MENU_TRIGGER_ID}
                  recordId={recordId}
                  isLocked={locked}
                  onSmartLabel={() => undefined}
                  onSaveAsTemplate={() => setTemplateOpen(true)}
                  emailMenuItem={menuItem}
                />
                {dialog}
              </>
            )}
          </EmailCertificateDialog>
          <div className="flex items-center gap-2">
            {step === 2 ? (
              <Button variant="outline" className="min-h-11" onClick={() => goToStep(1)}>
                <ArrowLeftIcon aria-hidden />
                Back
              </Button>
            ) : (
              <Button className="min-h-11" onClick={() => goToStep(2)}>
                Next
                <ArrowRightIcon aria-hidden />
              </Button>
            )}
          </div>
        </div>
      </footer>
      <CertificateDialogs
        actions={actions}
        lockText={EV_LOCK_CONFIRM_TEXT}
        onCancelFocus={focusMenuTrigger}
        template={
          recordId
            ? {
                open: templateOpen,
                onOpenChange: setTemplateOpen,
                reportData: (templateReport ?? report) as Row,
                reportType: EV_REPORT_TYPE,
                defaultName: report.siteAddress ?? '',
              }
            : null
        }
      />
    </div>
  );
}
