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
import {useShellPage} from '../shell/useShellPage.ts';
import {DangerNoticeConditionCard, DangerNoticeImmediateActionCard, DangerNoticeReceiptCard, DangerNoticeUrgentActionCard} from './cards/DangerNoticeCards.tsx';
import {DangerNoticeActionsMenu} from './DangerNoticeActionsMenu.tsx';
import {DangerNoticeSourceBanner} from './DangerNoticeSourceBanner.tsx';
import {useDangerNoticeForm} from './dangerNoticeFormContext.ts';
import {dangerNoticeSource} from './dangerNoticeKind.ts';
import {DANGER_NOTICE_LABEL, DN_LOCK_CONFIRM_TEXT} from './dangerNoticePageRules.ts';
import {useDangerNoticeActions} from './useDangerNoticeActions.tsx';

type Row = Record<string, unknown>;

const MENU_TRIGGER_ID = 'dn-actions-menu-trigger';
const focusMenuTrigger = focusById(MENU_TRIGGER_ID);

/** The editor of one danger notice: header, source, details, Parts 2 to 5 and the actions footer. */
export function DangerNoticeCertificatePage() {
  const form = useDangerNoticeForm();
  const {report, updateReport, prepareForLock, syncStatus, applyAuthoritativeReportFieldChanges, allClients, allUsers} = form;
  const {user} = useAuth();
  const {locked, recordId, contentLocked, header, details} = useShellPage({...form, isPristine: !report?.clientId});
  const saveClientEmail = useSaveClientEmail();
  const actions = useDangerNoticeActions({report, prepareForLock, applyAuthoritativeReportFieldChanges});

  const emailCertificate = emailableCertificate(report, DANGER_NOTICE_LABEL, allClients);
  const cardProps = {report, updateReport, isContentLocked: contentLocked};

  return (
    <div className="grid gap-6" data-slot="danger-notice-certificate-page" data-report-id={recordId ?? ''}>
      <CertificateHeader reportType={DANGER_NOTICE_LABEL} {...header} />
      <DangerNoticeSourceBanner source={dangerNoticeSource(report)} />
      <CertificateDetailsSections {...details} />
      <div className="grid gap-6" data-slot="danger-notice-cards" data-disabled={contentLocked || undefined}>
        <DangerNoticeConditionCard {...cardProps} />
        <DangerNoticeImmediateActionCard {...cardProps} />
        <DangerNoticeUrgentActionCard {...cardProps} />
        <DangerNoticeReceiptCard {...cardProps} allUsers={allUsers} currentUser={user ? {id: user.id, name: user.name ?? null} : null} />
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
