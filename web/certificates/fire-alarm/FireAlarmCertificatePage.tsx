import {CertificateHeader} from '../frame/CertificateHeader.tsx';
import {CertificateActionsFooter} from '../shell/CertificateActionsFooter.tsx';
import {CertificateDetailsSections} from '../shell/CertificateDetailsSections.tsx';
import {useCertificateActions} from '../shell/useCertificateActions.tsx';
import {useShellPage} from '../shell/useShellPage.ts';
import {FireAlarmCards} from './FireAlarmCards.tsx';
import type {FireAlarmReport} from './fireAlarmFormContext.ts';
import {FireAlarmFormStore} from './FireAlarmFormProvider.tsx';
import {FA_ACTIONS, FA_MENU, FA_REPORT_TYPE} from './fireAlarmKind.ts';
import {FIRE_ALARM_LABEL, FA_LOCK_CONFIRM_TEXT} from './fireAlarmPageRules.ts';

const MENU_TRIGGER_ID = 'fa-actions-menu-trigger';

/** The editor of one fire alarm certificate: header, details, Parts 2 to 6 and the actions footer. */
export function FireAlarmCertificatePage() {
  // The page follows only what it shows; each card follows its own part of the record.
  const handle = FireAlarmFormStore.useFormHandle();
  const {applyAuthoritativeReportFieldChanges} = handle.actions;
  const {report, currentReport, recordId, contentLocked, header, details, footer} = useShellPage(handle);
  const actions = useCertificateActions<FireAlarmReport>({
    kind: FA_ACTIONS,
    report,
    currentReport,
    prepareForLock: footer.prepareForLock,
    applyAuthoritativeReportFieldChanges,
  });

  return (
    <div className="grid gap-6" data-slot="fire-alarm-certificate-page" data-report-id={recordId ?? ''}>
      <CertificateHeader reportType={FIRE_ALARM_LABEL} {...header} />
      <CertificateDetailsSections {...details} />
      <FireAlarmCards contentLocked={contentLocked} />
      <CertificateActionsFooter
        actions={actions}
        menu={FA_MENU}
        lockText={FA_LOCK_CONFIRM_TEXT}
        reportType={FA_REPORT_TYPE}
        label={FIRE_ALARM_LABEL}
        {...footer}
        triggerId={MENU_TRIGGER_ID}
      />
    </div>
  );
}
