import {useCallback, useMemo} from 'react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {AutoSaveIndicator} from '../../sync/AutoSaveIndicator.tsx';
import {EmailCertificateDialog} from '../../output/email/EmailCertificateDialog.tsx';
import type {EmailableCertificate} from '../../output/email/emailClient.ts';
import {useSaveClientEmail} from '../../output/email/saveClientEmail.ts';
import {CertificateHeader} from '../frame/CertificateHeader.tsx';
import {CertificateLoadingSkeleton} from '../frame/CertificateLoadingSkeleton.tsx';
import {CertificateActionsMenu, CertificateDialogs, focusById} from '../shell/CertificateActionsMenu.tsx';
import {CertificateDetailsSections} from '../shell/CertificateDetailsSections.tsx';
import {contractorCompanyName} from '../shell/pageRules.ts';
import {useCertificateActions} from '../shell/useCertificateActions.tsx';
import {useShellPage} from '../shell/useShellPage.ts';
import {SolarArrayRowsCard} from './cards/SolarArrayRowsCard.tsx';
import {SolarDeclarationCard} from './cards/SolarDeclarationCard.tsx';
import {SolarSystemDetailsCard} from './cards/SolarSystemDetailsCard.tsx';
import {useStoreKeys, type ValueStore} from '../kit/reportStore.ts';
import {SolarArrayTestFormStore, useSolarArrayTestFormSelector, type SolarArrayRow, type SolarArrayTestReport} from './solarArrayTestFormContext.ts';
import {createSolarArrayRow, SATR_ACTIONS, SATR_MENU, storedArrayRows, withAddedArray} from './solarArrayTestKind.ts';
import {SATR_LOCK_CONFIRM_TEXT, SOLAR_ARRAY_TEST_LABEL} from './solarArrayTestPageRules.ts';

type Row = Record<string, unknown>;

const MENU_TRIGGER_ID = 'satr-actions-menu-trigger';
const focusMenuTrigger = focusById(MENU_TRIGGER_ID);
const text = (value: unknown) => (typeof value === 'string' ? value : null);
const DECLARATION_KEYS = ['declaration'];
const NO_ROWS: unknown = undefined;

/** The editor of one solar PV array test report: header, details, the system, its arrays, the declaration and the actions. */
export function SolarArrayTestCertificatePage() {
  // The page follows only what it shows; each card follows its own part of the record.
  const handle = SolarArrayTestFormStore.useFormHandle();
  const {updateReport, applyAuthoritativeReportFieldChanges} = handle.actions;
  const allUsers = useSolarArrayTestFormSelector((form) => form.allUsers);
  const {user} = useAuth();
  const {report, currentReport, reportStore, locked, recordId, contentLocked, header, details, footer} = useShellPage(handle);
  const {allClients, prepareForLock, syncStatus} = footer;
  const saveClientEmail = useSaveClientEmail();
  const actions = useCertificateActions<SolarArrayTestReport>({
    kind: SATR_ACTIONS,
    report,
    currentReport,
    prepareForLock,
    applyAuthoritativeReportFieldChanges,
  });
  const declarationPart = useStoreKeys(reportStore as ValueStore<Record<string, unknown> | null>, DECLARATION_KEYS) as SolarArrayTestReport | null;

  const storedArrays = useSolarArrayTestFormSelector((form) => (form.report?.test_details as Row | null | undefined)?.arrays ?? NO_ROWS);
  const stored = useMemo(() => storedArrayRows({test_details: {arrays: storedArrays}}), [storedArrays]);
  // An empty list shows one array to start from; nothing is stored until it is edited.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- one placeholder per record, so its inputs keep their ids
  const placeholderRow = useMemo(() => createSolarArrayRow(1), [recordId]);
  const rows: SolarArrayRow[] = stored.length > 0 ? stored : [placeholderRow];
  const writeRows = useCallback((next: SolarArrayRow[]) => void updateReport({'test_details.arrays': next}), [updateReport]);

  if (!report) return <CertificateLoadingSkeleton reportType={SOLAR_ARRAY_TEST_LABEL} />;

  const client = (allClients as readonly Row[]).find((c) => c.id === report.clientId) ?? null;
  // The e-mail dialog always has its certificate; a record not yet saved has an empty id.
  const emailCertificate: EmailableCertificate = {
    id: recordId ?? '',
    type: SOLAR_ARRAY_TEST_LABEL,
    siteAddress: report.siteAddress ?? null,
    clientId: report.clientId || null,
    clientName: text(client?.name),
    clientEmail: text(client?.email),
    isLocked: locked,
    lockReferenceNumber: report.lockReferenceNumber ?? null,
  };

  return (
    <div className="grid gap-6" data-slot="solar-array-test-certificate-page" data-report-id={recordId ?? ''}>
      <CertificateHeader reportType={SOLAR_ARRAY_TEST_LABEL} {...header} />
      <CertificateDetailsSections {...details} />
      <fieldset disabled={contentLocked} aria-disabled={contentLocked || undefined} data-slot="solar-array-test-cards" className="grid min-w-0 gap-6">
        <SolarSystemDetailsCard updateReport={updateReport} disabled={contentLocked} />
        <SolarArrayRowsCard rows={rows} onChange={writeRows} onAdd={() => writeRows(withAddedArray(rows))} disabled={contentLocked} />
        <SolarDeclarationCard
          report={declarationPart}
          updateReport={updateReport}
          disabled={contentLocked}
          allUsers={allUsers}
          currentUser={user ? {id: user.id, name: user.name ?? null} : null}
        />
      </fieldset>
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
                menu={SATR_MENU}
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
      <CertificateDialogs actions={actions} lockText={SATR_LOCK_CONFIRM_TEXT} onCancelFocus={focusMenuTrigger} />
    </div>
  );
}
