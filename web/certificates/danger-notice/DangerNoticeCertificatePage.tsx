import {useAuth} from '../../auth/AuthProvider.tsx';
import {EmailCertificateDialog} from '../../output/email/EmailCertificateDialog.tsx';
import {useSaveClientEmail} from '../../output/email/saveClientEmail.ts';
import {AutoSaveIndicator} from '../../sync/AutoSaveIndicator.tsx';
import {CertificateHeader} from '../frame/CertificateHeader.tsx';
import {LockConfirmDialog} from '../frame/LockConfirmDialog.tsx';
import {emailableCertificate} from '../shell/CertificateActionsFooter.tsx';
import {focusById} from '../shell/CertificateActionsMenu.tsx';
import {CertificateDetailsSections} from '../shell/CertificateDetailsSections.tsx';
import {contractorCompanyName} from '../shell/pageRules.ts';
import {useShellPage, type ShellPageForm} from '../shell/useShellPage.ts';
import {DangerNoticeConditionCard, DangerNoticeImmediateActionCard, DangerNoticeReceiptCard, DangerNoticeUrgentActionCard} from './cards/DangerNoticeCards.tsx';
import {DangerNoticeActionsMenu} from './DangerNoticeActionsMenu.tsx';
import {DangerNoticeSourceBanner} from './DangerNoticeSourceBanner.tsx';
import {RecordPart, type FormHandle} from '../shell/formStore.tsx';
import {DangerNoticeFormContext, type DangerNoticeReport} from './dangerNoticeFormContext.ts';
import {dangerNoticeSource} from './dangerNoticeKind.ts';
import {DANGER_NOTICE_LABEL, DN_LOCK_CONFIRM_TEXT} from './dangerNoticePageRules.ts';
import {useDangerNoticeActions} from './useDangerNoticeActions.tsx';

type Row = Record<string, unknown>;

const MENU_TRIGGER_ID = 'dn-actions-menu-trigger';
const focusMenuTrigger = focusById(MENU_TRIGGER_ID);
// The part of the record each card reads.
const DANGER = ['part2_danger'];
const IMMEDIATE = ['part3_immediate_action'];
const URGENT = ['part4_urgent_action'];
const RECEIPT = ['part5_receipt'];

/** The editor of one danger notice: header, source, details, Parts 2 to 5 and the actions footer. */
export function DangerNoticeCertificatePage() {
  // The page follows only what it shows; each card follows its own part of the record.
  const handle = DangerNoticeFormContext.useFormHandle();
  const {updateReport, applyAuthoritativeReportFieldChanges} = handle.actions;
  const allUsers = DangerNoticeFormContext.useFormSelector((form) => form.allUsers);
  const {user} = useAuth();
  // The notice's form has no pristine flag of its own: the details get theirs below.
  const shell = useShellPage(handle as unknown as FormHandle<ShellPageForm<DangerNoticeReport>>);
  const {report, currentReport, reportStore, locked, recordId, contentLocked, header} = shell;
  const {allClients, prepareForLock, syncStatus} = shell.footer;
  // A notice counts as new until it names its client.
  const details = {...shell.details, isPristine: !report?.clientId};
  const saveClientEmail = useSaveClientEmail();
  const actions = useDangerNoticeActions({report, currentReport, prepareForLock, applyAuthoritativeReportFieldChanges});

  const emailCertificate = emailableCertificate(report, DANGER_NOTICE_LABEL, allClients);
  const cardProps = {updateReport, isContentLocked: contentLocked};

  return (
    <div className="grid gap-6" data-slot="danger-notice-certificate-page" data-report-id={recordId ?? ''}>
      <CertificateHeader reportType={DANGER_NOTICE_LABEL} {...header} />
      <RecordPart store={reportStore} keys={DANGER}>
        {(part) => <DangerNoticeSourceBanner source={dangerNoticeSource(part)} />}
      </RecordPart>
      <CertificateDetailsSections {...details} />
      <div className="grid gap-6" data-slot="danger-notice-cards" data-disabled={contentLocked || undefined}>
        <RecordPart store={reportStore} keys={DANGER}>
          {(part) => <DangerNoticeConditionCard {...cardProps} report={part} />}
        </RecordPart>
        <RecordPart store={reportStore} keys={IMMEDIATE}>
          {(part) => <DangerNoticeImmediateActionCard {...cardProps} report={part} />}
        </RecordPart>
        <RecordPart store={reportStore} keys={URGENT}>
          {(part) => <DangerNoticeUrgentActionCard {...cardProps} report={part} />}
        </RecordPart>
        <RecordPart store={reportStore} keys={RECEIPT}>
          {(part) => (
            <DangerNoticeReceiptCard {...cardProps} report={part} allUsers={allUsers} currentUser={user ? {id: user.id, name: user.name ?? null} : null} />
          )}
        </RecordPart>
      </div>
      <footer className="sticky bottom-0 z-10 flex flex-wrap items-center gap-3 border-t bg-background/95 py-3 backdrop-blur">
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
              <DangerNoticeActionsMenu actions={actions} triggerId={MENU_TRIGGER_ID} recordId={recordId} isLocked={locked} emailMenuItem={menuItem} />
              {dialog}
            </>
          )}
        </EmailCertificateDialog>
        <AutoSaveIndicator syncStatus={syncStatus} layout="compact" />
      </footer>
      <LockConfirmDialog
        open={actions.confirm.isOpen}
        action={actions.confirm.action}
        busy={actions.lockBusy}
        title={DN_LOCK_CONFIRM_TEXT.title}
        lockDescription={DN_LOCK_CONFIRM_TEXT.lock}
        unlockDescription={DN_LOCK_CONFIRM_TEXT.unlock}
        onCancel={() => {
          actions.cancelConfirm();
          focusMenuTrigger();
        }}
        onConfirm={() => void (actions.confirm.action === 'unlock' ? actions.runUnlock() : actions.runLock())}
      />
    </div>
  );
}
