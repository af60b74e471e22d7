import {useFieldDisabled} from '../../ui/read-only.tsx';
import {CertificateHeader} from '../frame/CertificateHeader.tsx';
import {CertificateActionsFooter} from '../shell/CertificateActionsFooter.tsx';
import {CertificateDetailsSections} from '../shell/CertificateDetailsSections.tsx';
import {hasBasicDetails} from '../shell/pageRules.ts';
import {useCertificateActions} from '../shell/useCertificateActions.tsx';
import {FireAlarmCards} from './FireAlarmCards.tsx';
import type {FireAlarmReport} from './fireAlarmFormContext.ts';
import {useFireAlarmForm} from './FireAlarmFormProvider.tsx';
import {FA_ACTIONS, FA_MENU, FA_REPORT_TYPE} from './fireAlarmKind.ts';
import {FIRE_ALARM_LABEL, FA_LOCK_CONFIRM_TEXT} from './fireAlarmPageRules.ts';

type Row = Record<string, unknown>;

const MENU_TRIGGER_ID = 'fa-actions-menu-trigger';

/** The editor of one fire alarm certificate: header, details, Parts 2 to 6 and the actions footer. */
export function FireAlarmCertificatePage() {
  const form = useFireAlarmForm();
  const {report, updateReport, prepareForLock, syncStatus, applyAuthoritativeReportFieldChanges, allClients, allUsers, kanbanColumns, isPristine} = form;
  const locked = !!report?.lockReferenceNumber;
  const fieldsLocked = useFieldDisabled(locked);
  const recordId = (typeof report?.id === 'string' && report.id) || null;
  const contentLocked = fieldsLocked || !hasBasicDetails(report);
  const actions = useCertificateActions<FireAlarmReport>({kind: FA_ACTIONS, report, prepareForLock, applyAuthoritativeReportFieldChanges});
  const write = (patch: Row) => updateReport(patch as Parameters<typeof updateReport>[0]);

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
      <CertificateActionsFooter
        actions={actions}
        menu={FA_MENU}
        lockText={FA_LOCK_CONFIRM_TEXT}
        reportType={FA_REPORT_TYPE}
        label={FIRE_ALARM_LABEL}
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
