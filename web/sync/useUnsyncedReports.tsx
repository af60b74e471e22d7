import {useEffect, useState} from 'react';
import {OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, getOwnedOfflineQueue} from '../offline/journal.ts';
import {
  OFFLINE_QUEUE_UPDATED_EVENT,
  OFFLINE_REPORT_INDEX_UPDATED_EVENT,
  getLegacyOfflineQueue,
  getPendingReportIds,
  readLocalReport,
} from '../offline/localReports.ts';
import {OFFLINE_OWNER_CHANGED_EVENT} from '../offline/rules/offlineOwner.ts';
import {mergeUnsyncedReports, type LocalReportSummary} from './unsyncedReports.ts';

const EVENTS = [OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, OFFLINE_REPORT_INDEX_UPDATED_EVENT, OFFLINE_QUEUE_UPDATED_EVENT, OFFLINE_OWNER_CHANGED_EVENT, 'storage'];

async function readUnsyncedReports(): Promise<LocalReportSummary[]> {
  const legacy = getLegacyOfflineQueue().map((item) => ({report: item.payload?.report, timestamp: item.timestamp}));
  const local = getPendingReportIds().map(readLocalReport);
  const journal = await getOwnedOfflineQueue();
  return mergeUnsyncedReports({legacy, local, journal, readLocal: readLocalReport, now: Date.now()});
}

/**
 * The reports with local work the server has not confirmed yet, refreshed whenever the
 * journal, the local copies, the older queue or another tab's storage changes. A store
 * that cannot be read leaves the last answer in place.
 */
export function useUnsyncedReports(): LocalReportSummary[] {
  const [reports, setReports] = useState<LocalReportSummary[]>([]);
  useEffect(() => {
    let generation = 0;
    let alive = true;
    const refresh = () => {
      const mine = ++generation;
      readUnsyncedReports().then(
        (next) => {
          if (alive && mine === generation) setReports(next);
        },
        () => undefined,
      );
    };
    refresh();
    for (const name of EVENTS) window.addEventListener(name, refresh);
    return () => {
      alive = false;
      for (const name of EVENTS) window.removeEventListener(name, refresh);
    };
  }, []);
  return reports;
}
