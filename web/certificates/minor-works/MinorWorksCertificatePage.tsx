import {normalizeMinorWorksRevision} from '../../data/reportTypes.ts';
import {CertificateHeader} from '../frame/CertificateHeader.tsx';
import {CertificateActionsFooter} from '../shell/CertificateActionsFooter.tsx';
import {CertificateDetailsSections} from '../shell/CertificateDetailsSections.tsx';
import {useCertificateActions} from '../shell/useCertificateActions.tsx';
import {useShellPage} from '../shell/useShellPage.ts';
import {MinorWorksCards} from './MinorWorksCards.tsx';
import {MinorWorksFormContext, type MinorWorksReport} from './minorWorksFormContext.ts';
import {MW_ACTIONS, MW_MENU, MW_REPORT_TYPE} from './minorWorksKind.ts';
import {MINOR_WORKS_LABEL, MW_LOCK_CONFIRM_TEXT} from './minorWorksPageRules.ts';

const MENU_TRIGGER_ID = 'mw-actions-menu-trigger';

/** The editor of one minor works certificate: header, details, Parts 2 to 5 and the actions footer. */
export function MinorWorksCertificatePage() {
  // The page follows only what it shows; each card follows its own part of the record.
  const handle = MinorWorksFormContext.useFormHandle();
  const {applyAuthoritativeReportFieldChanges} = handle.actions;
  const {report, currentReport, recordId, contentLocked, header, details, footer} = useShellPage(handle);
  const isAm4 = normalizeMinorWorksRevision(report?.certificateRevision ?? undefined) === 'AM4';
  const actions = useCertificateActions<MinorWorksReport>({
    kind: MW_ACTIONS,
    report,
    currentReport,
    prepareForLock: footer.prepareForLock,
    applyAuthoritativeReportFieldChanges,
  });

  return (
    <div className="grid gap-6" data-slot="minor-works-certificate-page" data-report-id={recordId ?? ''}>
      <CertificateHeader reportType={MINOR_WORKS_LABEL} {...header} revision={isAm4 ? 'AM4' : 'AM3'} />
      <CertificateDetailsSections {...details} />
      <MinorWorksCards contentLocked={contentLocked} isAm4={isAm4} />
      <CertificateActionsFooter
        actions={actions}
        menu={MW_MENU}
        lockText={MW_LOCK_CONFIRM_TEXT}
        reportType={MW_REPORT_TYPE}
        label={MINOR_WORKS_LABEL}
        {...footer}
        triggerId={MENU_TRIGGER_ID}
      />
    </div>
  );
}
