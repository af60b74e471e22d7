import {useFieldDisabled} from '../../ui/read-only.tsx';
import {CertificateHeader} from '../frame/CertificateHeader.tsx';
import {CertificateActionsFooter} from '../shell/CertificateActionsFooter.tsx';
import {CertificateDetailsSections} from '../shell/CertificateDetailsSections.tsx';
import {hasBasicDetails} from '../shell/pageRules.ts';
import {useCertificateActions} from '../shell/useCertificateActions.tsx';
import {ELTestCards} from './ELTestCards.tsx';
import {useELTestForm} from './ELTestFormProvider.tsx';
import type {ELTestReport} from './elTestFormContext.ts';
import {ELT_ACTIONS, ELT_MENU, EL_TEST_REPORT_TYPE} from './elTestKind.ts';
import {EL_TEST_LABEL, ELT_LOCK_CONFIRM_TEXT} from './elTestPageRules.ts';

type Row = Record<string, unknown>;

const MENU_TRIGGER_ID = 'elt-actions-menu-trigger';

/** The editor of one emergency lighting test certificate: header, details, Parts 2 to 11 and the actions footer. */
export function ELTestCertificatePage() {
  const form = useELTestForm();
  const {report, updateReport, prepareForLock, syncStatus, applyAuthoritativeReportFieldChanges, allClients, allUsers, kanbanColumns, isPristine} = form;
  const locked = !!report?.lockReferenceNumber;
  const fieldsLocked = useFieldDisabled(locked);
  const recordId = (typeof report?.id === 'string' && report.id) || null;
  const contentLocked = fieldsLocked || !hasBasicDetails(report);
  const actions = useCertificateActions<ELTestReport>({kind: ELT_ACTIONS, report, prepareForLock, applyAuthoritativeReportFieldChanges});
  const write = (patch: Row) => updateReport(patch as Parameters<typeof updateReport>[0]);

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
      <CertificateActionsFooter
        actions={actions}
        menu={ELT_MENU}
        lockText={ELT_LOCK_CONFIRM_TEXT}
        reportType={EL_TEST_REPORT_TYPE}
        label={EL_TEST_LABEL}
        report={report}
        allClients={allClients as readonly Row[]}
        fieldsLocked={fieldsLocked}
        prepareForLock={prepareForLock}
        syncStatus={syncStatus}
        triggerId={MENU_TRIGGER_ID}
      />
    </div>
  );
}
