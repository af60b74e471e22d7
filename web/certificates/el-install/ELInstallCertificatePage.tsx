import {useState} from 'react';
import {cn} from '../../ui/cn.ts';
import {CertificateHeader} from '../frame/CertificateHeader.tsx';
import {CertificateActionsFooter} from '../shell/CertificateActionsFooter.tsx';
import {CertificateDetailsSections} from '../shell/CertificateDetailsSections.tsx';
import {useCertificateActions} from '../shell/useCertificateActions.tsx';
import {useShellPage} from '../shell/useShellPage.ts';
import {
  ELInstallChecklistCard,
  ELInstallDescriptionCard,
  ELInstallInstrumentsCard,
  ELInstallReferenceDocumentsCard,
  ELInstallSignatoriesCard,
  ELInstallVariationsCard,
} from './ELInstallCards.tsx';
import {RecordPart} from '../shell/formStore.tsx';
import {ELInstallFormContext, type ELInstallReport} from './elInstallFormContext.ts';
import {CHECKLISTS, SIGNATORIES} from './elInstallRules.ts';
import {ELI_ACTIONS, ELI_MENU, EL_INSTALL_REPORT_TYPE} from './elInstallKind.ts';
import {
  EL_INSTALL_FORM_TABS,
  EL_INSTALL_LABEL,
  ELI_LOCK_CONFIRM_TEXT,
  FORM4_VARIATIONS_TITLE,
  VARIATIONS_TITLE,
  type ELInstallFormTab,
} from './elInstallPageRules.ts';

type Row = Record<string, unknown>;

const MENU_TRIGGER_ID = 'eli-actions-menu-trigger';

/** The editor of one emergency lighting installation certificate: four forms on tabs and the actions footer. */
export function ELInstallCertificatePage() {
  // The page follows only what it shows; each card follows its own part of the record.
  const handle = ELInstallFormContext.useFormHandle();
  const {updateReport, applyAuthoritativeReportFieldChanges} = handle.actions;
  const allUsers = ELInstallFormContext.useFormSelector((form) => form.allUsers);
  const {report, currentReport, reportStore, fieldsLocked, recordId, contentLocked, header, details, footer} = useShellPage(handle);
  const {prepareForLock, syncStatus, allClients} = footer;
  const actions = useCertificateActions<ELInstallReport>({kind: ELI_ACTIONS, report, currentReport, prepareForLock, applyAuthoritativeReportFieldChanges});
  // The chosen form lives in the page alone: a reload or a shared link opens on Form 1.
  const [tab, setTab] = useState<ELInstallFormTab>(1);
  const card = {updateReport, isContentLocked: contentLocked};

  return (
    <div className="grid gap-6" data-slot="el-install-certificate-page" data-report-id={recordId ?? ''}>
      <CertificateHeader reportType={EL_INSTALL_LABEL} {...header} />
      <nav aria-label="Certificate forms">
        <div role="tablist" className="grid grid-cols-4 gap-1 rounded-lg bg-muted p-1">
          {EL_INSTALL_FORM_TABS.map(({id, label, shortLabel}) => (
            <button
              key={id}
              type="button"
              role="tab"
              id={`eli-form-tab-${id}`}
              aria-selected={tab === id}
              aria-controls="eli-form-panel"
              aria-label={`${shortLabel}: ${label}`}
              onClick={() => setTab(id)}
              className={cn(
                'rounded-md px-3 py-1.5 text-sm font-medium transition-colors',
                tab === id ? 'bg-background text-foreground shadow-sm' : 'text-muted-foreground hover:text-foreground',
              )}
            >
              <span className="hidden sm:inline">{label}</span>
              <span className="sm:hidden">{shortLabel}</span>
            </button>
          ))}
        </div>
      </nav>
      <div id="eli-form-panel" role="tabpanel" aria-labelledby={`eli-form-tab-${tab}`} className="grid gap-6">
        {tab === 1 ? (
          <>
            <CertificateDetailsSections {...details} />
            <RecordPart store={reportStore} keys={['form1_part2']}>
              {(part) => <ELInstallDescriptionCard {...card} report={part} formKey="form1_part2" />}
            </RecordPart>
            <RecordPart store={reportStore} keys={[SIGNATORIES.declaration.part]}>
              {(part) => <ELInstallSignatoriesCard {...card} report={part} member="declaration" allUsers={allUsers} />}
            </RecordPart>
            <RecordPart store={reportStore} keys={['form1_part4']}>
              {(part) => <ELInstallVariationsCard {...card} report={part} formKey="form1_part4" title={VARIATIONS_TITLE} />}
            </RecordPart>
            <RecordPart store={reportStore} keys={['form1_part5']}>
              {(part) => <ELInstallReferenceDocumentsCard {...card} report={part} />}
            </RecordPart>
          </>
        ) : tab === 2 ? (
          <>
            <RecordPart store={reportStore} keys={['form2_part2']}>
              {(part) => <ELInstallDescriptionCard {...card} report={part} formKey="form2_part2" />}
            </RecordPart>
            <RecordPart store={reportStore} keys={[CHECKLISTS.design.part]}>
              {(part) => <ELInstallChecklistCard {...card} report={part} member="design" />}
            </RecordPart>
            <RecordPart store={reportStore} keys={['form2_part4']}>
              {(part) => <ELInstallVariationsCard {...card} report={part} formKey="form2_part4" title={VARIATIONS_TITLE} />}
            </RecordPart>
            <RecordPart store={reportStore} keys={[SIGNATORIES.design.part]}>
              {(part) => <ELInstallSignatoriesCard {...card} report={part} member="design" allUsers={allUsers} />}
            </RecordPart>
          </>
        ) : tab === 3 ? (
          <>
            <RecordPart store={reportStore} keys={['form3_part2']}>
              {(part) => <ELInstallDescriptionCard {...card} report={part} formKey="form3_part2" />}
            </RecordPart>
            <RecordPart store={reportStore} keys={[CHECKLISTS.installation.part]}>
              {(part) => <ELInstallChecklistCard {...card} report={part} member="installation" />}
            </RecordPart>
            <RecordPart store={reportStore} keys={['form3_part4']}>
              {(part) => <ELInstallVariationsCard {...card} report={part} formKey="form3_part4" title={VARIATIONS_TITLE} />}
            </RecordPart>
            <RecordPart store={reportStore} keys={[SIGNATORIES.installation.part]}>
              {(part) => <ELInstallSignatoriesCard {...card} report={part} member="installation" allUsers={allUsers} />}
            </RecordPart>
          </>
        ) : (
          <>
            <RecordPart store={reportStore} keys={['form4_part2']}>
              {(part) => <ELInstallDescriptionCard {...card} report={part} formKey="form4_part2" />}
            </RecordPart>
            <RecordPart store={reportStore} keys={[CHECKLISTS.verification.part]}>
              {(part) => <ELInstallChecklistCard {...card} report={part} member="verification" />}
            </RecordPart>
            <RecordPart store={reportStore} keys={['form4_part4']}>
              {(part) => <ELInstallInstrumentsCard {...card} report={part} />}
            </RecordPart>
            <RecordPart store={reportStore} keys={['form4_part5']}>
              {(part) => <ELInstallVariationsCard {...card} report={part} formKey="form4_part5" title={FORM4_VARIATIONS_TITLE} />}
            </RecordPart>
            <RecordPart store={reportStore} keys={[SIGNATORIES.verification.part]}>
              {(part) => <ELInstallSignatoriesCard {...card} report={part} member="verification" allUsers={allUsers} />}
            </RecordPart>
          </>
        )}
      </div>
      <CertificateActionsFooter
        actions={actions}
        menu={ELI_MENU}
        lockText={ELI_LOCK_CONFIRM_TEXT}
        reportType={EL_INSTALL_REPORT_TYPE}
        label={EL_INSTALL_LABEL}
        report={report}
        reportStore={footer.reportStore}
        allClients={allClients as readonly Row[]}
        fieldsLocked={fieldsLocked}
        prepareForLock={prepareForLock}
        syncStatus={syncStatus}
        triggerId={MENU_TRIGGER_ID}
      />
    </div>
  );
}
