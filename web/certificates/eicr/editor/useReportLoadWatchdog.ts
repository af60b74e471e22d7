import {useCallback, useEffect, useRef, useState} from 'react';

export const REPORT_LOAD_DELAY_MS = 15_000;
const MAX_AUTOMATIC_RETRIES = 2;
const RESUME_AFTER_MS = 50;

export interface WatchedQuery {
  type: string;
  retry: () => void;
}

export interface ReportLoadWatchdogArgs {
  reportId: string;
  loading: boolean;
  canRecover: boolean;
  paused: boolean;
  setPaused: (paused: boolean) => void;
  shell: WatchedQuery;
  observations: WatchedQuery;
  boards: WatchedQuery;
}

/**
 * Notices a report that keeps loading: after 15 s it is marked delayed and
 * retried, at most twice on its own; the user's retry starts the count anew.
 */
export function useReportLoadWatchdog(args: ReportLoadWatchdogArgs): {delayed: boolean; retry: () => void} {
  const {reportId, loading, canRecover, paused, setPaused} = args;
  const [delayed, setDelayed] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const automatic = useRef(0);
  const latest = useRef(args);
  latest.current = args;

  const retryNow = useCallback(() => {
    const {shell, observations, boards} = latest.current;
    const failed = [shell, observations, boards].filter((query) => query.type === 'error');
    if (failed.length > 0) failed.forEach((query) => query.retry());
    else latest.current.setPaused(true);
    setAttempt((n) => n + 1);
  }, []);

  useEffect(() => {
    automatic.current = 0;
    setDelayed(false);
  }, [reportId]);

  useEffect(() => {
    if (!paused) return;
    const timer = setTimeout(() => setPaused(false), RESUME_AFTER_MS);
    return () => clearTimeout(timer);
  }, [paused, setPaused]);

  useEffect(() => {
    if (!loading) {
      automatic.current = 0;
      setDelayed(false);
      return;
    }
    if (!canRecover || paused) return;
    const timer = setTimeout(() => {
      setDelayed(true);
      if (automatic.current < MAX_AUTOMATIC_RETRIES) {
        automatic.current += 1;
        retryNow();
      }
    }, REPORT_LOAD_DELAY_MS);
    return () => clearTimeout(timer);
  }, [loading, canRecover, paused, attempt, reportId, retryNow]);

  const retry = useCallback(() => {
    automatic.current = 0;
    retryNow();
  }, [retryNow]);

  return {delayed, retry};
}
