import {FileText, LayoutDashboard} from 'lucide-react';
import {useEffect, useMemo, useReducer, type ComponentType, type ReactNode} from 'react';
import {useSyncHealth} from '../../platform/networkState.ts';
import {NotFoundPage} from '../../platform/NotFoundPage.tsx';
import {useParams} from '../../platform/router.tsx';
import {DETAIL_QUERY_OPTIONS, useSyncQuery} from '../../sync/useSyncQuery.ts';
import {OFFLINE_REPORT_INDEX_UPDATED_EVENT, readPendingLocalReport} from '../../offline/localReports.ts';
import {REPORT_NOT_AVAILABLE_DESCRIPTION, reportNotAvailableTitle} from '../core/certificateModule.ts';
import {CertificateLoadError} from '../frame/CertificateLoadError.tsx';
import {CertificateLoadingSkeleton} from '../frame/CertificateLoadingSkeleton.tsx';
import {chooseKindRouteView, handedOverState, routeQueryState} from './routeRules.ts';

type Doc = Record<string, unknown>;
type Query = Parameters<typeof useSyncQuery>[0];

export const NOT_AVAILABLE_ACTIONS = [
  {href: '/certificates', label: 'Certificates', icon: FileText},
  {href: '/dashboard', label: 'Dashboard', icon: LayoutDashboard, variant: 'outline' as const},
];

/** Local copies are read on every render; these events say they changed. */
export function useLocalCopyRefresh(): void {
  const [, refresh] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const events = [OFFLINE_REPORT_INDEX_UPDATED_EVENT, 'storage'];
    events.forEach((name) => window.addEventListener(name, refresh));
    return () => events.forEach((name) => window.removeEventListener(name, refresh));
  }, []);
}

export interface CertificateRouteKind<T extends Doc> {
  /** The kind's label on the skeleton, the load error and the not-available page ("Minor Works"). */
  label: string;
  rowQuery(id: string): unknown;
  fromRow?: (row: T) => T;
  /** The not-available page's words, where the kind has its own. */
  notAvailable?: {title: string; description: string};
  Provider: ComponentType<{children?: ReactNode; reportId: string | null; initialReport?: T | null}>;
  Page: ComponentType;
}

/** "/<kind>/new" and "/<kind>/:id": finds the record and mounts a fresh provider for each certificate. */
export function CertificateKindRoute<T extends Doc>({kind}: {kind: CertificateRouteKind<T>}) {
  const {id} = useParams();
  const reportId = id && id !== 'new' ? id : null;
  const offline = useSyncHealth().status === 'offline';
  useLocalCopyRefresh();

  const [row, rowStatus] = useSyncQuery(kind.rowQuery(reportId ?? '') as Query, {...DETAIL_QUERY_OPTIONS, enabled: !!reportId});
  const handedOver = reportId ? (handedOverState(window.history.state) as T | null) : null;
  const local = reportId ? (readPendingLocalReport(reportId) as T | null) : null;
  const rowState = reportId ? routeQueryState(rowStatus, offline) : 'complete';

  const view = useMemo(
    () => chooseKindRouteView<T>({reportId, row: row as T | undefined, rowStatus: rowState, handedOver, pendingLocal: local, fromRow: kind.fromRow}),
    // The handed-over and local copies are read afresh each render; their identity is what counts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [reportId, row, rowState, handedOver?.id, local ? String(local.updatedAt ?? 'local') : null, kind],
  );

  switch (view.kind) {
    case 'error':
      return <CertificateLoadError reportType={kind.label} onRetry={() => (rowStatus as {retry?: () => void}).retry?.()} />;
    case 'loading':
      return <CertificateLoadingSkeleton reportType={kind.label} />;
    case 'not-found':
      return (
        <NotFoundPage
          badge="Report not found"
          title={kind.notAvailable?.title ?? reportNotAvailableTitle(kind.label)}
          description={kind.notAvailable?.description ?? REPORT_NOT_AVAILABLE_DESCRIPTION}
          minHeightClassName="min-h-[60vh]"
          actions={NOT_AVAILABLE_ACTIONS}
        />
      );
    case 'form':
      return (
        <div className="h-full">
          <kind.Provider key={reportId ?? 'new'} reportId={reportId} initialReport={view.initialReport}>
            <kind.Page />
          </kind.Provider>
        </div>
      );
  }
}
