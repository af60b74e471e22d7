import {useAuth} from '../../auth/AuthProvider.tsx';
import type {InstrumentLike} from '../../domain/officeRules.ts';
import {useTestingEquipment} from '../../instruments/useTestingEquipment.tsx';
import {EmailCertificateDialog} from '../../output/email/EmailCertificateDialog.tsx';
import type {EmailableCertificate} from '../../output/email/emailClient.ts';
import {useSaveClientEmail} from '../../output/email/saveClientEmail.ts';
import {AutoSaveIndicator} from '../../sync/AutoSaveIndicator.tsx';
import {useFieldDisabled} from '../../ui/read-only.tsx';
import {CertificateHeader} from '../frame/CertificateHeader.tsx';
import {CertificateActionsMenu, CertificateDialogs, focusById} from '../shell/CertificateActionsMenu.tsx';
import {CertificateDetailsSections} from '../shell/CertificateDetailsSections.tsx';
import {contractorCompanyName, hasBasicDetails} from '../shell/pageRules.ts';
import {useCertificateActions} from '../shell/useCertificateActions.tsx';
import {ApplianceScheduleGrid} from './ApplianceScheduleGrid.tsx';
import {PatDeclarationCard, PatTestDetailsCard} from './PatCards.tsx';
import {usePATTestingForm} from './PATTestingFormProvider.tsx';
import type {PATTestingReport} from './patFormContext.ts';
import {PAT_ACTIONS, PAT_MENU} from './patKind.ts';
import {PAT_LABEL, PAT_LOCK_CONFIRM_TEXT} from './patPageRules.ts';

type Row = Record<string, unknown>;

const MENU_TRIGGER_ID = 'pat-actions-menu-trigger';
const focusMenuTrigger = focusById(MENU_TRIGGER_ID);
const text = (value: unknown) => (typeof value === 'string' ? value : null);
const NO_EQUIPMENT: readonly InstrumentLike[] = [];

/** The editor of one PAT report: details, test details, declaration, the appliance register and the actions footer. */
export function PATTestingCertificatePage() {
  const form = usePATTestingForm();
  const {
    report,
    updateReport,
    prepareForLock,
    syncStatus,
    applyAuthoritativeReportFieldChanges,
    allClients,
    allUsers,
    kanbanColumns,
    isPristine,
    receiveImportedRows,
  } = form;
  const {user} = useAuth();
  const {equipment} = useTestingEquipment(user?.companyId || 'no-company');
  const locked = !!report?.lockReferenceNumber;
  const fieldsLocked = useFieldDisabled(locked);
  const recordId = (typeof report?.id === 'string' && report.id) || null;
  const contentLocked = fieldsLocked || !hasBasicDetails(report);
  const saveClientEmail = useSaveClientEmail();
  const actions = useCertificateActions<PATTestingReport>({kind: PAT_ACTIONS, report, prepareForLock, applyAuthoritativeReportFieldChanges});
  const write = (patch: Row) => updateReport(patch as Parameters<typeof updateReport>[0]);

  const client = (allClients as readonly Row[]).find((c) => c.id === report?.clientId) ?? null;
  const emailCertificate: EmailableCertificate | null =
    recordId && report
      ? {
          id: recordId,
          type: PAT_LABEL,
          siteAddress: report.siteAddress ?? null,
          clientId: report.clientId || null,
          clientName: text(client?.name),
          clientEmail: text(client?.email),
          isLocked: locked,
          lockReferenceNumber: report.lockReferenceNumber ?? null,
        }
      : null;

  return (
    <div className="grid gap-6" data-slot="pat-certificate-page" data-report-id={recordId ?? ''}>
      <CertificateHeader
        reportType={PAT_LABEL}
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
      <PatTestDetailsCard
        report={report}
        updateReport={write}
        isContentLocked={contentLocked}
        equipmentList={(equipment ?? NO_EQUIPMENT) as readonly InstrumentLike[]}
      />
      <ApplianceScheduleGrid onImported={receiveImportedRows} report={report} updateReport={write} isContentLocked={contentLocked} />
      <PatDeclarationCard
        report={report}
        updateReport={write}
        isContentLocked={contentLocked}
        allUsers={allUsers}
        currentUser={user ? {id: user.id, name: user.name ?? null} : null}
      />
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
                menu={PAT_MENU}
                triggerId={MENU_TRIGGER_ID}
                recordId={recordId}
                isLocked={locked}
                onSmartLabel={() => undefined}
                onSaveAsTemplate={() => undefined}
                emailMenuItem={menuItem}
              />
              {dialog}
            </>
          )}
        </EmailCertificateDialog>
        <AutoSaveIndicator syncStatus={syncStatus} layout="compact" />
      </footer>
      <CertificateDialogs actions={actions} lockText={PAT_LOCK_CONFIRM_TEXT} onCancelFocus={focusMenuTrigger} smartLabel={null} template={null} />
    </div>
  );
}
