import {useState} from 'react';
import {AutoSaveIndicator} from '../../sync/AutoSaveIndicator.tsx';
import {EmailCertificateDialog} from '../../output/email/EmailCertificateDialog.tsx';
import type {EmailableCertificate} from '../../output/email/emailClient.ts';
import {useSaveClientEmail} from '../../output/email/saveClientEmail.ts';
import {useFieldDisabled} from '../../ui/read-only.tsx';
import {CertificateHeader} from '../frame/CertificateHeader.tsx';
import {CertificateActionsMenu, CertificateDialogs, focusById} from '../shell/CertificateActionsMenu.tsx';
import {CertificateDetailsSections} from '../shell/CertificateDetailsSections.tsx';
import {contractorCompanyName, hasBasicDetails} from '../shell/pageRules.ts';
import {useCertificateActions} from '../shell/useCertificateActions.tsx';
import {FireAlarmCards} from './FireAlarmCards.tsx';
import type {FireAlarmReport} from './fireAlarmFormContext.ts';
import {useFireAlarmForm} from './FireAlarmFormProvider.tsx';
import {FA_ACTIONS, FA_MENU, FA_REPORT_TYPE} from './fireAlarmKind.ts';
import {FIRE_ALARM_LABEL, FA_LOCK_CONFIRM_TEXT} from './fireAlarmPageRules.ts';

type Row = Record<string, unknown>;

const MENU_TRIGGER_ID = 'fa-actions-menu-trigger';
const focusMenuTrigger = focusById(MENU_TRIGGER_ID);
const text = (value: unknown) => (typeof value === 'string' ? value : null);

/** The editor of one fire alarm certificate: header, details, Parts 2 to 6 and the actions footer. */
export function FireAlarmCertificatePage() {
  const form = useFireAlarmForm();
  const {report, updateReport, prepareForLock, syncStatus, applyAuthoritativeReportFieldChanges, allClients, allUsers, kanbanColumns, isPristine} = form;
  const locked = !!report?.lockReferenceNumber;
  const fieldsLocked = useFieldDisabled(locked);
  const recordId = (typeof report?.id === 'string' && report.id) || null;
  const contentLocked = fieldsLocked || !hasBasicDetails(report);
  const saveClientEmail = useSaveClientEmail();
  const actions = useCertificateActions<FireAlarmReport>({kind: FA_ACTIONS, report, prepareForLock, applyAuthoritativeReportFieldChanges});
  const [smartLabelOpen, setSmartLabelOpen] = useState(false);
  const [templateOpen, setTemplateOpen] = useState(false);
  const write = (patch: Row) => updateReport(patch as Parameters<typeof updateReport>[0]);

  const client = (allClients as readonly Row[]).find((c) => c.id === report?.clientId) ?? null;
  const emailCertificate: EmailableCertificate | null =
    recordId && report
      ? {
          id: recordId,
          type: FIRE_ALARM_LABEL,
          siteAddress: report.siteAddress ?? null,
          clientId: report.clientId || null,
          clientName: text(client?.name),
          clientEmail: text(client?.email),
          isLocked: locked,
          lockReferenceNumber: report.lockReferenceNumber ?? null,
        }
      : null;

  return (
    <div className="grid gap-6" data-slot="fire-alarm-certificate-page" data-report-id={recordId ?? ''}>
      <CertificateHeader
        reportType={FIRE_ALARM_LABEL}
        serialNumber={report?.serial_number ?? null}
        isLocked={locked}
        lockReference={report?.lockReferenceNumber ?? null}
      />
      <CertificateDetailsSections
        report={report as Row | null}
        updateReport={write}
        isPristine={isPristine}
        isLocked={locked}
        disabled={fieldsLocked}
        allUsers={allUsers}
        allClients={allClients}
        kanbanColumns={kanbanColumns}
      />
      <FireAlarmCards contentLocked={contentLocked} />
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
              <CertificateActionsMenu
                actions={actions}
                menu={FA_MENU}
                triggerId={MENU_TRIGGER_ID}
                recordId={recordId}
                isLocked={locked}
                onSmartLabel={() => setSmartLabelOpen(true)}
                onSaveAsTemplate={() => setTemplateOpen(true)}
                emailMenuItem={menuItem}
              />
              {dialog}
            </>
          )}
        </EmailCertificateDialog>
        <AutoSaveIndicator syncStatus={syncStatus} layout="compact" />
      </footer>
      <CertificateDialogs
        actions={actions}
        lockText={FA_LOCK_CONFIRM_TEXT}
        onCancelFocus={focusMenuTrigger}
        smartLabel={
          recordId ? {open: smartLabelOpen, onOpenChange: setSmartLabelOpen, reportId: recordId, reportType: FA_REPORT_TYPE, isLocked: fieldsLocked} : null
        }
        template={
          recordId && report
            ? {open: templateOpen, onOpenChange: setTemplateOpen, reportData: report as Row, reportType: FA_REPORT_TYPE, defaultName: report.siteAddress ?? ''}
            : null
        }
      />
    </div>
  );
}
