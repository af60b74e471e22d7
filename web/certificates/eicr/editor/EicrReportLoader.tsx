import {FileText, LayoutDashboard, WifiOffIcon} from 'lucide-react';
import {startTransition, useEffect, useReducer, useRef, useState} from 'react';
import {useSyncHealth} from '../../../platform/networkState.ts';
import {NotFoundPage} from '../../../platform/NotFoundPage.tsx';
import {Link, useNavigate, useParams} from '../../../platform/router.tsx';
import {DETAIL_QUERY_OPTIONS, LIST_QUERY_OPTIONS, useSyncQuery, type SyncQueryStatus} from '../../../sync/useSyncQuery.ts';
import {useReportLoadWatchdog} from './useReportLoadWatchdog.ts';
import {namedQueries} from '../../../data/queries.ts';
import {OFFLINE_REPORT_INDEX_UPDATED_EVENT, readLocalReport, readPendingLocalReport} from '../../../offline/localReports.ts';
import {Button} from '../../../ui/button.tsx';
import {DEFAULT_EICR_REVISION, type CertificateRevision} from '../../../data/reportTypes.ts';
import {CertificateLoadingSkeleton} from '../../frame/CertificateLoadingSkeleton.tsx';
import type {QueriedBoard} from '../../../schedules/boardLoading.ts';
import {ApplicationFormProvider} from '../ApplicationFormProvider.tsx';
import type {EicrReportDocument} from '../../../data/eicrRecord.ts';
import {EicrEditor} from './EicrEditor.tsx';
import {chooseLoaderView, historyCopyFor, nextFormKey, parseStep} from './loaderRules.ts';

type Doc = Record<string, unknown>;

export function OfflineReportUnavailable() {
  return (
    <main className="flex min-h-[calc(100vh-8rem)] flex-col items-center justify-center gap-4 px-4 text-center" data-slot="offline-report-unavailable">
      <WifiOffIcon className="size-10 text-muted-foreground" aria-hidden="true" />
      <p className="text-sm font-medium text-primary">Offline cache unavailable</p>
      <h1 className="text-2xl font-semibold tracking-tight">This certificate is not on this device yet.</h1>
      <p className="max-w-xl text-muted-foreground">Reconnect to load it, or open it once while online to make it available for offline work.</p>
      <div className="flex flex-col gap-3 sm:flex-row">
        <Button asChild size="lg">
          <Link href="/certificates">
            <FileText className="size-4" />
            Certificates
          </Link>
        </Button>
        <Button asChild size="lg" variant="outline">
          <Link href="/dashboard">
            <LayoutDashboard className="size-4" />
            Dashboard
          </Link>
        </Button>
      </div>
    </main>
  );
}

const REPORT_NOT_FOUND = {
  badge: 'Report not found',
  code: '404',
  title: 'This EICR report is not available.',
  description: 'It may have been deleted, moved, or not synced to this device yet. Return to the certificates list to find the latest available reports.',
  actions: [
    {href: '/certificates', label: 'Certificates', icon: FileText},
    {href: '/dashboard', label: 'Dashboard', icon: LayoutDashboard, variant: 'outline' as const},
  ],
};

const isComplete = (status: SyncQueryStatus) => status.type === 'complete' || status.type === 'cached';
const retryOf = (status: SyncQueryStatus) => () => (status as {retry?: () => void}).retry?.();

export interface EicrReportLoaderProps {
  reportId: string | null;
  initialStep: number;
  onFinish: () => void;
  newReportRevision?: CertificateRevision;
}

// One element for every render: the loader re-renders as local copies and sync health change, and
// the editor follows the form itself, so it need not re-render with it.
const EDITOR = <EicrEditor />;

/** Chooses the copy of the report to open and mounts the form state and the editor over it. */
export function EicrReportLoader({reportId, initialStep, onFinish, newReportRevision = DEFAULT_EICR_REVISION}: EicrReportLoaderProps) {
  const health = useSyncHealth();
  const online = health.status !== 'offline';
  const [, bump] = useReducer((n: number) => n + 1, 0);
  const [paused, setPaused] = useState(false);

  // Local copies are read on every render; these events say they changed. They come with
  // every saved keystroke, and the open form has the edit already: the loader looks again
  // after the keystroke's own render and frame, not inside them.
  useEffect(() => {
    const refresh = () => startTransition(bump);
    const events = [OFFLINE_REPORT_INDEX_UPDATED_EVENT, 'storage'];
    events.forEach((name) => window.addEventListener(name, refresh));
    return () => events.forEach((name) => window.removeEventListener(name, refresh));
  }, []);

  const id = reportId ?? '';
  const [row, rowStatus] = useSyncQuery(namedQueries.eicr_reports_748798bd({p0: id}), {...LIST_QUERY_OPTIONS, enabled: !!reportId && !paused});
  const children = !!reportId && !!row && !paused;
  const [observations, observationStatus] = useSyncQuery(namedQueries.report_observations_38db9bb0({p0: id}), {...DETAIL_QUERY_OPTIONS, enabled: children});
  const [boards, boardStatus] = useSyncQuery(namedQueries.distribution_boards_4fa0dcd8({p0: id}), {...DETAIL_QUERY_OPTIONS, enabled: children});

  const historyCopy = historyCopyFor(window.history.state, reportId);
  const pendingLocal = reportId ? (readPendingLocalReport(reportId) as Doc | null) : null;
  const offlineLocal = reportId && !online ? (readLocalReport(reportId) as Doc | null) : null;
  const rowState = {value: row as Doc | null | undefined, complete: isComplete(rowStatus)};
  const observationState = {value: observations as unknown as Doc[] | undefined, complete: !!row && isComplete(observationStatus)};
  const boardState = {value: boards as unknown as QueriedBoard[] | undefined, complete: !!row && isComplete(boardStatus)};
  const loading = !rowState.complete || (!!row && (!observationState.complete || !boardState.complete));
  const anyCopy = !!(historyCopy || pendingLocal || offlineLocal);

  const watchdog = useReportLoadWatchdog({
    reportId: id,
    loading: !!reportId && loading,
    canRecover: !anyCopy && online,
    paused,
    setPaused,
    shell: {type: rowStatus.type, retry: retryOf(rowStatus)},
    observations: {type: observationStatus.type, retry: retryOf(observationStatus)},
    boards: {type: boardStatus.type, retry: retryOf(boardStatus)},
  });

  // A sync server that cannot be reached while the API answers reads as
  // "degraded", not offline, for as long as the connection keeps retrying. A
  // report that keeps loading then opens from the device's copy, if there is
  // one, rather than leaving the electrician on a retry page.
  const delayedLocal = reportId && online && loading && watchdog.delayed && !anyCopy ? (readLocalReport(reportId) as Doc | null) : null;

  const view = chooseLoaderView({
    reportId,
    historyCopy,
    pendingLocal,
    offlineLocal: offlineLocal ?? delayedLocal,
    row: rowState,
    observations: observationState,
    boards: boardState,
    online,
    delayed: watchdog.delayed,
  });

  const keyRef = useRef<{key: string; reportId: string | null} | null>(null);
  const key = nextFormKey(keyRef.current, reportId, historyCopy ? String(historyCopy.id) : null);
  keyRef.current = {key, reportId};

  switch (view.kind) {
    case 'delayed':
      return (
        <main className="flex min-h-[50vh] flex-col items-center justify-center gap-3 text-center" data-slot="report-load-delayed">
          <h1 className="text-xl font-semibold">This report is taking longer to load.</h1>
          <p className="text-muted-foreground">We are still waiting for the complete report. You can retry loading it.</p>
          <Button onClick={watchdog.retry}>Retry report</Button>
        </main>
      );
    case 'skeleton':
      return <CertificateLoadingSkeleton reportType="EICR" step={initialStep} />;
    case 'offline-unavailable':
      return <OfflineReportUnavailable />;
    case 'not-found':
      return <NotFoundPage {...REPORT_NOT_FOUND} />;
    case 'new':
      return (
        <ApplicationFormProvider key={key} reportId={null} initialStep={initialStep} onFinish={onFinish} newReportRevision={newReportRevision}>
          {EDITOR}
        </ApplicationFormProvider>
      );
    case 'form':
      return (
        <ApplicationFormProvider
          key={key}
          reportId={reportId}
          initialReport={view.initialReport as EicrReportDocument}
          initialStep={initialStep}
          onFinish={onFinish}
          hydration={view.hydration}
          newReportRevision={newReportRevision}
        >
          {EDITOR}
        </ApplicationFormProvider>
      );
  }
}

/** The "/eicr/..." routes: "new" names no report; the step segment picks the first step shown. */
export function EicrRoute() {
  const {id, step} = useParams();
  const navigate = useNavigate();
  const reportId = id && id !== 'new' ? id : null;
  return <EicrReportLoader reportId={reportId} initialStep={parseStep(step)} onFinish={() => navigate('/dashboard')} />;
}
