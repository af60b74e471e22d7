import {useMemo} from 'react';
import {useSyncHealth} from '../../platform/networkState.ts';
import {NotFoundPage} from '../../platform/NotFoundPage.tsx';
import {useParams} from '../../platform/router.tsx';
import {DETAIL_QUERY_OPTIONS, useSyncQuery, type SyncQueryStatus} from '../../sync/useSyncQuery.ts';
import {namedQueries} from '../../data/queries.ts';
import {readLocalReport, readPendingLocalReport} from '../../offline/localReports.ts';
import type {QueriedBoard} from '../../schedules/boardLoading.ts';
import {NOT_AVAILABLE_ACTIONS, useLocalCopyRefresh} from '../shell/CertificateKindRoute.tsx';
import {routeQueryState} from '../shell/routeRules.ts';
import {CertificateLoadError} from '../frame/CertificateLoadError.tsx';
import {CertificateLoadingSkeleton} from '../frame/CertificateLoadingSkeleton.tsx';
import type {EICCertificateType} from './eicRecord.ts';
import {EICFormProvider} from './EICFormProvider.tsx';
import {chooseEICRouteView, handedOverRecord, localCopyFor} from './eicRouteRules.ts';
import {EICCertificatePage} from './page/EICCertificatePage.tsx';

type Doc = Record<string, unknown>;

const NOT_AVAILABLE: Record<EICCertificateType, {title: string; description: string}> = {
  EIC: {
    title: 'This EIC report is not available.',
    description: 'It may have been deleted, moved, or not synced to this device yet. Return to the certificates list to find the latest available reports.',
  },
  COC: {
    title: 'This COC report is not available.',
    description: 'It may have been deleted, moved, or not synced to this device yet. Return to the certificates list to find the latest report.',
  },
};

const statusOf = routeQueryState;
const retryOf = (status: SyncQueryStatus) => () => (status as {retry?: () => void}).retry?.();

function CertificateRoute({route}: {route: EICCertificateType}) {
  const {id} = useParams();
  const reportId = id && id !== 'new' ? id : null;
  const offline = useSyncHealth().status === 'offline';
  useLocalCopyRefresh();

  const [row, rowStatus] = useSyncQuery(namedQueries.eic_reports_dc64127a({p0: reportId ?? ''}), {...DETAIL_QUERY_OPTIONS, enabled: !!reportId});
  const counted = !!row && (row.certificateType === 'COC') === (route === 'COC');
  const boardQuery = route === 'COC' ? namedQueries.distribution_boards_5978ee08 : namedQueries.distribution_boards_13e40e1d;
  const [boards, boardStatus] = useSyncQuery(boardQuery({p0: reportId ?? ''}), {...DETAIL_QUERY_OPTIONS, enabled: !!reportId && counted});

  const handedOver = reportId ? handedOverRecord(window.history.state, route) : null;
  const local = reportId ? localCopyFor((readPendingLocalReport(reportId) ?? (offline ? readLocalReport(reportId) : null)) as Doc | null, route) : null;
  const rowState = reportId ? statusOf(rowStatus, offline) : 'complete';
  const boardState = counted ? statusOf(boardStatus, offline) : 'loading';

  // One record per change of its sources, so the provider compares server copies only when one arrives.
  const view = useMemo(
    () =>
      chooseEICRouteView({
        reportId,
        row: row as Doc | undefined,
        rowStatus: rowState,
        boards: boards as unknown as QueriedBoard[] | undefined,
        boardStatus: boardState,
        handedOver: handedOver?.id === reportId ? handedOver : null,
        local,
        route,
      }),
    // The handed-over and local copies are read afresh each render; their identity is what counts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [reportId, row, rowState, boards, boardState, handedOver?.id, local ? String(local.updatedAt ?? 'local') : null, route],
  );

  switch (view.kind) {
    case 'error':
      return <CertificateLoadError reportType={route} onRetry={retryOf(rowStatus)} />;
    case 'loading':
      return <CertificateLoadingSkeleton reportType={route} />;
    case 'not-found':
      return <NotFoundPage badge="Report not found" {...NOT_AVAILABLE[route]} minHeightClassName="min-h-[60vh]" actions={NOT_AVAILABLE_ACTIONS} />;
    case 'form':
      return (
        <div className="h-full">
          <EICFormProvider
            key={reportId ?? (route === 'COC' ? 'new-coc' : 'new')}
            reportId={reportId}
            initialReport={view.initialReport}
            certificateType={route}
            boardsReady={view.boardsReady}
            boardsRetry={counted && boardState === 'error' ? retryOf(boardStatus) : undefined}
          >
            <EICCertificatePage reportId={reportId} certificateType={route} />
          </EICFormProvider>
        </div>
      );
  }
}

/** "/eic/new" and "/eic/:id". */
export function EICCertificateRoute() {
  return <CertificateRoute route="EIC" />;
}

/** "/coc/new" and "/coc/:id". */
export function COCCertificateRoute() {
  return <CertificateRoute route="COC" />;
}
