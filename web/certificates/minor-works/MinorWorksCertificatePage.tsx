import {useFieldDisabled} from '../../ui/read-only.tsx';
import {normalizeMinorWorksRevision} from '../../data/reportTypes.ts';
import {CertificateHeader} from '../frame/CertificateHeader.tsx';
import {CertificateActionsFooter} from '../shell/CertificateActionsFooter.tsx';
import {CertificateDetailsSections} from '../shell/CertificateDetailsSections.tsx';
import {hasBasicDetails} from '../shell/pageRules.ts';
import {useCertificateActions} from '../shell/useCertificateActions.tsx';
import {MinorWorksCards} from './MinorWorksCards.tsx';
import {useMinorWorksForm, type MinorWorksReport} from './minorWorksFormContext.ts';
import {MW_ACTIONS, MW_MENU, MW_REPORT_TYPE} from './minorWorksKind.ts';
import {MINOR_WORKS_LABEL, MW_LOCK_CONFIRM_TEXT} from './minorWorksPageRules.ts';

type Row = Record<string, unknown>;

const MENU_TRIGGER_ID = 'mw-actions-menu-trigger';

/** The editor of one minor works certificate: header, details, Parts 2 to 5 and the actions footer. */
export function MinorWorksCertificatePage() {
  const form = useMinorWorksForm();
  const {report, updateReport, prepareForLock, syncStatus, applyAuthoritativeReportFieldChanges, allClients, allUsers, kanbanColumns, isPristine} = form;
  const locked = !!report?.lockReferenceNumber;
  const fieldsLocked = useFieldDisabled(locked);
  const recordId = (typeof report?.id === 'string' && report.id) || null;
  const isAm4 = normalizeMinorWorksRevision(report?.certificateRevision ?? undefined) === 'AM4';
  const contentLocked = fieldsLocked || !hasBasicDetails(report);
  const actions = useCertificateActions<MinorWorksReport>({kind: MW_ACTIONS, report, prepareForLock, applyAuthoritativeReportFieldChanges});
  const write = (patch: Row) => updateReport(patch as Parameters<typeof updateReport>[0]);

  return (
    <div className="grid gap-6" data-slot="minor-works-certificate-page" data-report-id={recordId ?? ''}>
      <CertificateHeader
        reportType={MINOR_WORKS_LABEL}
        serialNumber={report?.serial_number ?? null}
        isLocked={locked}
        lockReference={report?.lockReferenceNumber ?? null}
        revision={isAm4 ? 'AM4' : 'AM3'}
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
      <MinorWorksCards contentLocked={contentLocked} isAm4={isAm4} />
      <CertificateActionsFooter
        actions={actions}
        menu={MW_MENU}
        lockText={MW_LOCK_CONFIRM_TEXT}
        reportType={MW_REPORT_TYPE}
        label={MINOR_WORKS_LABEL}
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
