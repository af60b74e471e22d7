// Step 5 of the EICR as the editor mounts it: the real form state over the
// real sync client, for the report named in the address (?report=<id>), or
// step 4 of an EIC/COC inside the EIC form (?eic=<id>). The page is served
// under the API's origin so the session is the app's own.
import {lazy, StrictMode, Suspense, useMemo} from 'react';
import {createRoot} from 'react-dom/client';
import {AuthProvider} from '../../web/auth/AuthProvider.tsx';
import {LoginPage} from '../../web/auth/LoginPage.tsx';
import {usePathname} from '../../web/auth/usePathname.ts';
import {hasUnsavedRecovery, subscribeRecovery} from '../../web/offline/drafts.ts';
import {useSyncHealth} from '../../web/platform/networkState.ts';
import {SyncProviders} from '../../web/sync/SyncProviders.tsx';
import {DETAIL_QUERY_OPTIONS, useSyncQuery} from '../../web/sync/useSyncQuery.ts';
import {ThemeProvider, type Theme} from '../../web/platform/theme.tsx';
import {ApplicationFormProvider, EICRContextAdapter, useApplicationForm} from '../../web/certificates/eicr/ApplicationFormProvider.tsx';
import {EICContextAdapter, EICFormProvider, useEICForm} from '../../web/certificates/eic/EICFormProvider.tsx';
import {eicReportTypeCode, type EICReport} from '../../web/certificates/eic/eicRecord.ts';
import type {EicrReportDocument} from '../../web/data/eicrRecord.ts';
import {namedQueries} from '../../web/data/queries.ts';
import {toReportBoards, type QueriedBoard} from '../../web/schedules/boardLoading.ts';
import {scheduleGridOf} from '../../web/schedules/grid/ScheduleGrid.tsx';
import type {ScheduleGridInstance} from '../../web/schedules/grid/types.ts';
import type {MeasurementHandler} from '../../web/instruments/types.ts';
import {Toaster} from '../../web/ui/toaster.tsx';
import './schedule.css';

const EicrCircuitScheduleStep = lazy(() => import('../../web/certificates/steps/EicrCircuitScheduleStep.tsx'));
const EicCircuitScheduleStep = lazy(() => import('../../web/certificates/steps/EicCircuitScheduleStep.tsx'));

declare global {
  interface Window {
    /** The live grid of the step. */
    __scheduleGrid?: () => ScheduleGridInstance | null;
    __form?: () => {report: unknown; syncStatus: string; activeBoardId: string | null};
    __x?: unknown;
    /** The step's reading handler, as an instrument link is given it. */
    __reading?: MeasurementHandler;
  }
}

const params = new URLSearchParams(location.search);
const theme = (['light', 'dark', 'system'] as const).find((name) => name === params.get('theme')) ?? 'light';
const reportId = params.get('report') ?? '';
const eicId = params.get('eic') ?? '';

window.__scheduleGrid = () => scheduleGridOf(document.querySelector('.circuit-schedule-grid .kv-schedule-grid'));

function FormProbe() {
  const form = useApplicationForm();
  window.__form = () => ({report: form.report, syncStatus: form.syncStatus, activeBoardId: form.activeBoardId});
  return (
    <span data-testid="save-status" className="sr-only">
      {form.syncStatus}
    </span>
  );
}

/** Where an instrument menu sits: the tests send readings through the handler it is given. */
function InstrumentSlot({onMeasurementReceived, disabled}: {onMeasurementReceived: MeasurementHandler; disabled: boolean}) {
  window.__reading = onMeasurementReceived;
  return <span data-testid="instrument-slot" data-disabled={String(disabled)} className="sr-only" />;
}

function EicFormProbe() {
  const form = useEICForm();
  window.__form = () => ({report: form.report, syncStatus: form.syncStatus, activeBoardId: form.activeBoardId});
  return (
    <span data-testid="save-status" className="sr-only">
      {form.syncStatus}
    </span>
  );
}

function EicSchedulePage() {
  const health = useSyncHealth();
  const [row, details] = useSyncQuery(namedQueries.eic_reports_bf141313({p0: eicId}), DETAIL_QUERY_OPTIONS);
  const initialReport = useMemo(
    () => (row ? ({...row, boards: toReportBoards((row as {boards?: QueriedBoard[]}).boards)} as unknown as EICReport) : null),
    [row],
  );
  if (!initialReport) return <p>{details.type === 'complete' ? 'No such certificate' : 'Loading certificate…'}</p>;
  return (
    <main className="mx-auto max-w-[1600px] space-y-4 p-4">
      <p className="text-xs text-muted-foreground">
        sync <span data-testid="sync-state">{health.syncConnectionState}</span>
      </p>
      <EICFormProvider reportId={eicId} initialReport={initialReport} certificateType={eicReportTypeCode(initialReport)}>
        <EicFormProbe />
        <EICContextAdapter>
          <Suspense fallback={<p>Loading step…</p>}>
            <EicCircuitScheduleStep instrumentControls={InstrumentSlot} />
          </Suspense>
        </EICContextAdapter>
      </EICFormProvider>
    </main>
  );
}

function SchedulePage() {
  const health = useSyncHealth();
  const [row] = useSyncQuery(namedQueries.eicr_reports_b58538c3({p0: reportId}), DETAIL_QUERY_OPTIONS);
  const initialReport = useMemo(
    () => (row ? ({...row, boards: toReportBoards((row as {boards?: QueriedBoard[]}).boards)} as unknown as EicrReportDocument) : null),
    [row],
  );
  return (
    <main className="mx-auto max-w-[1600px] space-y-4 p-4">
      <p className="text-xs text-muted-foreground">
        sync <span data-testid="sync-state">{health.syncConnectionState}</span>
      </p>
      <ApplicationFormProvider reportId={reportId} initialReport={initialReport} initialStep={5}>
        <FormProbe />
        <EICRContextAdapter>
          <Suspense fallback={<p>Loading step…</p>}>
            <EicrCircuitScheduleStep instrumentControls={InstrumentSlot} />
          </Suspense>
        </EICRContextAdapter>
      </ApplicationFormProvider>
    </main>
  );
}

function Screens() {
  if (usePathname() === '/login') return <LoginPage />;
  return eicId ? <EicSchedulePage /> : <SchedulePage />;
}

const root = document.getElementById('root');
if (!root) throw new Error('Missing #root element');
createRoot(root).render(
  <StrictMode>
    <ThemeProvider defaultTheme={theme as Theme} storageKey="kelvanor-schedule-harness-theme">
      <AuthProvider recovery={{hasUnsavedRecovery, subscribeRecovery}}>
        <SyncProviders>
          <Screens />
        </SyncProviders>
        <Toaster />
      </AuthProvider>
    </ThemeProvider>
  </StrictMode>,
);
