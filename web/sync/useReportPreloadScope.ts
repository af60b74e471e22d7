import {useEffect, useMemo} from 'react';
import {getReportPreloader} from './preloading.ts';
import type {ReportPreloadRequest} from './reportPreloadScheduler.ts';
import {useOptionalSyncClient} from './SyncProvider.tsx';

/** Registers the reports a list shows as one preload scope, for as long as the list is mounted. */
export function useReportPreloadScope(requests: readonly ReportPreloadRequest[]): void {
  const client = useOptionalSyncClient();
  const key = requests.map((r) => `${r.reportType}:${r.reportId}`).join('|');
  // The list's identity changes on every render; its content decides.
  const stable = useMemo(() => requests.map((r) => ({reportType: r.reportType, reportId: r.reportId})), [key]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (!client || client.closed) return;
    const scheduler = getReportPreloader(client);
    const scope = Symbol('report-list');
    scheduler.update(scope, stable);
    return () => scheduler.release(scope);
  }, [client, stable]);
}
