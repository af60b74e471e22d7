import {CertificateHeader} from '../frame/CertificateHeader.tsx';
import {CertificateActionsFooter} from '../shell/CertificateActionsFooter.tsx';
import {CertificateDetailsSections} from '../shell/CertificateDetailsSections.tsx';
import {useCertificateActions} from '../shell/useCertificateActions.tsx';
import {useShellPage} from '../shell/useShellPage.ts';
import {ELTestCards} from './ELTestCards.tsx';
import {ELTestFormContext, type ELTestReport} from './elTestFormContext.ts';
import {ELT_ACTIONS, ELT_MENU, EL_TEST_REPORT_TYPE} from './elTestKind.ts';
import {EL_TEST_LABEL, ELT_LOCK_CONFIRM_TEXT} from './elTestPageRules.ts';

const MENU_TRIGGER_ID = 'elt-actions-menu-trigger';

/** The editor of one emergency lighting test certificate: header, details, Parts 2 to 11 and the actions footer. */
export function ELTestCertificatePage() {
  // The page follows only what it shows; each card follows its own part of the record.
  const handle = ELTestFormContext.useFormHandle();
  const {updateReport, applyAuthoritativeReportFieldChanges} = handle.actions;
  const allUsers = ELTestFormContext.useFormSelector((form) => form.allUsers);
  const {report, currentReport, reportStore, recordId, contentLocked, header, details, footer} = useShellPage(handle);
  const actions = useCertificateActions<ELTestReport>({
    kind: ELT_ACTIONS,
    report,
    currentReport,
    prepareForLock: footer.prepareForLock,
    applyAuthoritativeReportFieldChanges,
  });

  return (
    <div className="grid gap-6" data-slot="el-test-certificate-page" data-report-id={recordId ?? ''}>
      <CertificateHeader reportType={EL_TEST_LABEL} {...header} />
      <CertificateDetailsSections {...details} />
      <ELTestCards reportStore={reportStore} updateReport={updateReport} contentLocked={contentLocked} allUsers={allUsers} />
      <CertificateActionsFooter
        actions={actions}
        menu={ELT_MENU}
        lockText={ELT_LOCK_CONFIRM_TEXT}
        reportType={EL_TEST_REPORT_TYPE}
        label={EL_TEST_LABEL}
        {...footer}
        triggerId={MENU_TRIGGER_ID}
      />
    </div>
  );
}
