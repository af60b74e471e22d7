// The certificate framework as the EICR editor stands on it: the real form
// state and persistence over the real sync client, with the page frame's
// header, the details step (the shared sections and Parts 2 to 4 in the field
// kit) for the report named in the address (?report=<id>). The page is served
// under the API's origin so the session is the app's own. The test drives the
// form through `window.__certificateForm` where no control exists for a step (a board
// delete, the lock fields the server answers).
import {StrictMode, useMemo} from 'react';
import {createRoot} from 'react-dom/client';
import {AuthProvider} from '../../../web/auth/AuthProvider.tsx';
import {LoginPage} from '../../../web/auth/LoginPage.tsx';
import {usePathname} from '../../../web/auth/usePathname.ts';
import {hasUnsavedRecovery, subscribeRecovery} from '../../../web/offline/drafts.ts';
import {SyncProviders} from '../../../web/sync/SyncProviders.tsx';
import {DETAIL_QUERY_OPTIONS, useSyncQuery} from '../../../web/sync/useSyncQuery.ts';
import {ThemeProvider} from '../../../web/platform/theme.tsx';
import {
  ApplicationFormProvider,
  EICRContextAdapter,
  useApplicationForm,
  type ApplicationFormContextValue,
} from '../../../web/certificates/eicr/ApplicationFormProvider.tsx';
import {EicrDetailsStep} from '../../../web/certificates/eicr/EicrDetailsStep.tsx';
import type {EicrReportDocument} from '../../../web/data/eicrRecord.ts';
import {CertificateHeader} from '../../../web/certificates/frame/CertificateHeader.tsx';
import {namedQueries} from '../../../web/data/queries.ts';
import {toReportBoards, type QueriedBoard} from '../../../web/schedules/boardLoading.ts';
import {Toaster} from '../../../web/ui/toaster.tsx';
import './form.css';

declare global {
  interface Window {
    /** The report's row as sync has it now, to tell when a server copy has reached the page. */
    __certificateRow?: () => Record<string, unknown> | undefined;
    __certificateForm?: () => Pick<
      ApplicationFormContextValue,
      'report' | 'syncStatus' | 'updateReport' | 'deleteBoard' | 'applyAuthoritativeReportFieldChanges' | 'signSingleBlock' | 'signingEquipment'
    >;
  }
}

const reportId = new URLSearchParams(location.search).get('report') ?? '';

function FormProbe() {
  const form = useApplicationForm();
  window.__certificateForm = () => form;
  return (
    <span data-testid="save-status" className="sr-only">
      {form.syncStatus}
    </span>
  );
}

function Header() {
  const {report, isLocked} = useApplicationForm();
  return (
    <CertificateHeader
      reportType="EICR"
      serialNumber={(report?.serial_number as string | null | undefined) ?? null}
      isLocked={isLocked}
      lockReference={(report?.lockReferenceNumber as string | null | undefined) ?? null}
      revision={(report?.certificateRevision as string | null | undefined) ?? null}
    />
  );
}

function FormPage() {
  const [row] = useSyncQuery(namedQueries.eicr_reports_b58538c3({p0: reportId}), DETAIL_QUERY_OPTIONS);
  window.__certificateRow = () => row as Record<string, unknown> | undefined;
  const initialReport = useMemo(
    () => (row ? ({...row, boards: toReportBoards((row as {boards?: QueriedBoard[]}).boards)} as unknown as EicrReportDocument) : null),
    [row],
  );
  return (
    <main className="mx-auto max-w-6xl space-y-4 p-4">
      <ApplicationFormProvider reportId={reportId} initialReport={initialReport} initialStep={1}>
        <FormProbe />
        <EICRContextAdapter>
          <Header />
          <EicrDetailsStep />
        </EICRContextAdapter>
      </ApplicationFormProvider>
    </main>
  );
}

function Screens() {
  return usePathname() === '/login' ? <LoginPage /> : <FormPage />;
}

const root = document.getElementById('root');
if (!root) throw new Error('Missing #root element');
createRoot(root).render(
  <StrictMode>
    <ThemeProvider defaultTheme="light" storageKey="kelvanor-form-harness-theme">
      <AuthProvider recovery={{hasUnsavedRecovery, subscribeRecovery}}>
        <SyncProviders>
          <Screens />
        </SyncProviders>
        <Toaster />
      </AuthProvider>
    </ThemeProvider>
  </StrictMode>,
);
