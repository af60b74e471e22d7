import {useAuth} from '../../auth/AuthProvider.tsx';
import {EmailCertificateDialog} from '../../output/email/EmailCertificateDialog.tsx';
import type {EmailableCertificate} from '../../output/email/emailClient.ts';
import {useSaveClientEmail} from '../../output/email/saveClientEmail.ts';
import {AutoSaveIndicator} from '../../sync/AutoSaveIndicator.tsx';
import {useFieldDisabled} from '../../ui/read-only.tsx';
import {CertificateHeader} from '../frame/CertificateHeader.tsx';
import {LockConfirmDialog} from '../frame/LockConfirmDialog.tsx';
import {focusById} from '../shell/CertificateActionsMenu.tsx';
import {CertificateDetailsSections} from '../shell/CertificateDetailsSections.tsx';
import {contractorCompanyName, hasBasicDetails} from '../shell/pageRules.ts';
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
const text = (value: unknown) => (typeof value === 'string' ? value : null);

/** The editor of one danger notice: header, source, details, Parts 2 to 5 and the actions footer. */
export function DangerNoticeCertificatePage() {
  const {report, updateReport, prepareForLock, syncStatus, applyAuthoritativeReportFieldChanges, allClients, allUsers, kanbanColumns} = useDangerNoticeForm();
  const {user} = useAuth();
  const locked = !!report?.lockReferenceNumber;
  const fieldsLocked = useFieldDisabled(locked);
  const recordId = (typeof report?.id === 'string' && report.id) || null;
  const contentLocked = fieldsLocked || !hasBasicDetails(report);
  const saveClientEmail = useSaveClientEmail();
  const actions = useDangerNoticeActions({report, prepareForLock, applyAuthoritativeReportFieldChanges});
  const write = (patch: Row) => updateReport(patch as Parameters<typeof updateReport>[0]);

  const client = (allClients as readonly Row[]).find((c) => c.id === report?.clientId) ?? null;
  const emailCertificate: EmailableCertificate | null =
    recordId && report
      ? {
          id: recordId,
          type: DANGER_NOTICE_LABEL,
          siteAddress: report.siteAddress ?? null,
          clientId: report.clientId || null,
          clientName: text(client?.name),
          clientEmail: text(client?.email),
          isLocked: locked,
          lockReferenceNumber: report.lockReferenceNumber ?? null,
        }
      : null;
  const cardProps = {report, updateReport, isContentLocked: contentLocked};

  return (
    <div className="grid gap-6" data-slot="danger-notice-certificate-page" data-report-id={recordId ?? ''}>
      <CertificateHeader
        reportType={DANGER_NOTICE_LABEL}
        serialNumber={report?.serial_number ?? null}
        isLocked={locked}
        lockReference={report?.lockReferenceNumber ?? null}
      />
      <DangerNoticeSourceBanner source={dangerNoticeSource(report)} />
      <CertificateDetailsSections
        report={report as Row | null}
        updateReport={write}
        isPristine={!report?.clientId}
        isLocked={locked}
        disabled={fieldsLocked}
        allUsers={allUsers}
        allClients={allClients}
        kanbanColumns={kanbanColumns}
      />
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
