import {useCallback, useEffect, useRef, useState, useSyncExternalStore} from 'react';
import {API_BASE_URL} from '../../platform/config.ts';
import {toast} from '../../ui/toast.tsx';
import {COMPLETION_TOAST_MS, IntakeJobClient, type IntakeFetch, type IntakeJobsSnapshot} from './jobClient.ts';
import type {IntakeCertificateType, IntakeJob} from './schemas.ts';

export const DEFAULT_INTAKE_ENDPOINT = `${API_BASE_URL.replace(/\/$/, '')}/api/eicr-intake/jobs`;

export interface IntakeJobs extends IntakeJobsSnapshot {
  start(form: FormData): Promise<IntakeJob | undefined>;
  waitForCompletion(job: IntakeJob, signal: AbortSignal): Promise<IntakeJob>;
  cancel(): void;
}

const IDLE: IntakeJobsSnapshot = {job: null, submitting: false, stopping: false, error: '', progressEvents: []};
const NO_CLIENT = {getSnapshot: () => IDLE, subscribe: () => () => undefined};

function sessionStore(): Storage | null {
  return typeof window === 'undefined' ? null : window.sessionStorage;
}

/** The job client of one report, alive while the component is mounted and the report id stays the same. */
export function useIntakeJobs(reportId: string, fetch: IntakeFetch, endpoint = DEFAULT_INTAKE_ENDPOINT, certificateType?: IntakeCertificateType): IntakeJobs {
  const fetchRef = useRef(fetch);
  fetchRef.current = fetch;
  const [client, setClient] = useState<IntakeJobClient | null>(null);
  const held = useRef<{key: string; client: IntakeJobClient} | null>(null);
  useEffect(() => {
    // A report that is only unavailable for a moment (saving, offline) keeps its client, paused:
    // a batch that waits for its job goes on, and the held job is not lost and fetched again.
    const current = held.current;
    if (!reportId && current?.client.reportId) {
      current.client.stopPolling();
      return;
    }
    const key = `${reportId}|${endpoint}|${certificateType ?? ''}`;
    let entry = current;
    if (!entry || entry.key !== key) {
      entry?.client.dispose();
      entry = {
        key,
        client: new IntakeJobClient({
          reportId,
          // The token changes under a long job; every request takes the current fetch.
          fetch: (url, init) => fetchRef.current(url, init),
          endpoint,
          ...(certificateType ? {certificateType} : {}),
          storage: sessionStore,
          notify: (shown) => toast.success(shown.title, {id: shown.id, description: shown.description, duration: COMPLETION_TOAST_MS}),
        }),
      };
      held.current = entry;
      setClient(entry.client);
    }
    const running = entry.client;
    running.startPolling();
    return () => running.stopPolling();
  }, [reportId, endpoint, certificateType]);
  useEffect(
    () => () => {
      held.current?.client.dispose();
      held.current = null;
    },
    [],
  );
  const source = client ?? NO_CLIENT;
  const snapshot = useSyncExternalStore(source.subscribe, source.getSnapshot);
  const start = useCallback((form: FormData) => client?.start(form) ?? Promise.resolve(undefined), [client]);
  const waitForCompletion = useCallback(
    (job: IntakeJob, signal: AbortSignal) => client?.waitForCompletion(job, signal) ?? Promise.reject(new Error('Pilotra is not ready.')),
    [client],
  );
  const cancel = useCallback(() => client?.cancel(), [client]);
  return {...snapshot, start, waitForCompletion, cancel};
}
