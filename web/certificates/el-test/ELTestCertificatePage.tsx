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
import {ELTestCards} from './ELTestCards.tsx';
import {useELTestForm} from './ELTestFormProvider.tsx';
import type {ELTestReport} from './elTestFormContext.ts';
import {ELT_ACTIONS, ELT_MENU, EL_TEST_REPORT_TYPE} from './elTestKind.ts';
import {EL_TEST_LABEL, ELT_LOCK_CONFIRM_TEXT} from './elTestPageRules.ts';

type Row = Record<string, unknown>;

const MENU_TRIGGER_ID = 'elt-actions-menu-trigger';
const focusMenuTrigger = focusById(MENU_TRIGGER_ID);
const text = (value: unknown) => (typeof value === 'string' ? value : null);

/** The editor of one emergency lighting test certificate: header, details, Parts 2 to 11 and the actions footer. */
export function ELTestCertificatePage() {
  const form = useELTestForm();
  const {report, updateReport, prepareForLock, syncStatus, applyAuthoritativeReportFieldChanges, allClients, allUsers, kanbanColumns, isPristine} = form;
  const locked = !!report?.lockReferenceNumber;
  const fieldsLocked = useFieldDisabled(locked);
  const recordId = (typeof report?.id === 'string' && report.id) || null;
  const contentLocked = fieldsLocked || !hasBasicDetails(report);
  const saveClientEmail = useSaveClientEmail();
  const actions = useCertificateActions<ELTestReport>({kind: ELT_ACTIONS, report, prepareForLock, applyAuthoritativeReportFieldChanges});
  const [templateOpen, setTemplateOpen] = useState(false);
  const write = (patch: Row) => updateReport(patch as Parameters<typeof updateReport>[0]);

  const client = (allClients as readonly Row[]).find((c) => c.id === report?.clientId) ?? null;
  const emailCertificate: EmailableCertificate | null =
    recordId && report
      ? {
          id: recordId,
          type: EL_TEST_LABEL,
          siteAddress: report.siteAddress ?? null,
          clientId: report.clientId || null,
          clientName: text(client?.name),
          clientEmail: text(client?.email),
          isLocked: locked,
          lockReferenceNumber: report.lockReferenceNumber ?? null,
        }
      : null;

  return (
    <div className="grid gap-6" data-slot="el-test-certificate-page" data-report-id={recordId ?? ''}>
      <CertificateHeader
        reportType={EL_TEST_LABEL}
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
      <ELTestCards report={report} updateReport={updateReport} contentLocked={contentLocked} allUsers={allUsers} />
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
                menu={ELT_MENU}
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
        <AutoSaveIndicator syncStatus={syncStatus} layout="compact" />
      </footer>
      <CertificateDialogs
        actions={actions}
        lockText={ELT_LOCK_CONFIRM_TEXT}
        onCancelFocus={focusMenuTrigger}
        smartLabel={null}
        template={
          recordId && report
            ? {
                open: templateOpen,
                onOpenChange: setTemplateOpen,
                reportData: report as Row,
                reportType: EL_TEST_REPORT_TYPE,
                defaultName: report.siteAddress ?? '',
              }
            : null
        }
      />
    </div>
  );
}
