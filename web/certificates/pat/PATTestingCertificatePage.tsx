import {useCallback, useMemo, useRef} from 'react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import type {InstrumentLike} from '../../domain/officeRules.ts';
import {useTestingEquipment} from '../../instruments/useTestingEquipment.tsx';
import {CertificateHeader} from '../frame/CertificateHeader.tsx';
import {CertificateActionsFooter} from '../shell/CertificateActionsFooter.tsx';
import {CertificateDetailsSections} from '../shell/CertificateDetailsSections.tsx';
import {useCertificateActions} from '../shell/useCertificateActions.tsx';
import {useShellPage} from '../shell/useShellPage.ts';
import {ApplianceScheduleGrid} from './ApplianceScheduleGrid.tsx';
import {PatDeclarationCard, PatTestDetailsCard} from './PatCards.tsx';
import {usePATTestingForm} from './PATTestingFormProvider.tsx';
import type {PATTestingReport} from './patFormContext.ts';
import {PAT_ACTIONS, PAT_MENU, PAT_REPORT_TYPE} from './patKind.ts';
import {PAT_LABEL, PAT_LOCK_CONFIRM_TEXT} from './patPageRules.ts';

const MENU_TRIGGER_ID = 'pat-actions-menu-trigger';
const NO_EQUIPMENT: readonly InstrumentLike[] = [];

/** The editor of one PAT report: details, test details, declaration, the appliance register and the actions footer. */
export function PATTestingCertificatePage() {
  const form = usePATTestingForm();
  const {report, prepareForLock, applyAuthoritativeReportFieldChanges, allUsers, receiveImportedRows} = form;
  const {user} = useAuth();
  const {equipment} = useTestingEquipment(user?.companyId || 'no-company');
  const {recordId, contentLocked, write, header, details, footer} = useShellPage(form);
  const actions = useCertificateActions<PATTestingReport>({kind: PAT_ACTIONS, report, prepareForLock, applyAuthoritativeReportFieldChanges});
  // A writer and a signer of fixed identity: a cell edit in the appliance schedule gives the page a
  // new report, and the cards beside the grid, whose own parts did not change, are not drawn again.
  const liveWrite = useRef(write);
  liveWrite.current = write;
  const cardWrite = useCallback((patch: Record<string, unknown>) => liveWrite.current(patch), []);
  const userId = user?.id;
  const userName = user?.name ?? null;
  const currentUser = useMemo(() => (userId ? {id: userId, name: userName} : null), [userId, userName]);

  return (
    <div className="grid gap-6" data-slot="pat-certificate-page" data-report-id={recordId ?? ''}>
      <CertificateHeader reportType={PAT_LABEL} {...header} />
      <CertificateDetailsSections {...details} />
      <PatTestDetailsCard
        report={report}
        updateReport={cardWrite}
        isContentLocked={contentLocked}
        equipmentList={(equipment ?? NO_EQUIPMENT) as readonly InstrumentLike[]}
      />
      <ApplianceScheduleGrid onImported={receiveImportedRows} report={report} updateReport={write} isContentLocked={contentLocked} />
      <PatDeclarationCard report={report} updateReport={cardWrite} isContentLocked={contentLocked} allUsers={allUsers} currentUser={currentUser} />
      <CertificateActionsFooter
        actions={actions}
        menu={PAT_MENU}
        lockText={PAT_LOCK_CONFIRM_TEXT}
        reportType={PAT_REPORT_TYPE}
        label={PAT_LABEL}
        {...footer}
        triggerId={MENU_TRIGGER_ID}
      />
    </div>
  );
}
