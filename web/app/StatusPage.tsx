import {useEffect, useState} from 'react';
import {API_BASE_URL, RUNNING_APP_VERSION} from './config.ts';
import {detectHost} from './host.ts';

type Health = {state: 'checking'} | {state: 'ok'; version: string} | {state: 'failed'; reason: string};

/** A plain start page: which host we run in and whether the API answers. */
export function StatusPage() {
  const [health, setHealth] = useState<Health>({state: 'checking'});
  useEffect(() => {
    const controller = new AbortController();
    fetch(`${API_BASE_URL}/health?t=${Date.now()}`, {cache: 'no-store', signal: controller.signal})
      .then(async (res) => {
        if (!res.ok) throw new Error(`HTTP ${res.status}`);
        const body = (await res.json()) as {version?: string};
        setHealth({state: 'ok', version: body.version ?? ''});
      })
      .catch((error: unknown) => {
        if (!controller.signal.aborted) setHealth({state: 'failed', reason: String(error)});
      });
    return () => controller.abort();
  }, []);
  return (
    <main className="mx-auto max-w-xl p-8 font-sans" data-testid="status-page">
      <h1 className="text-2xl font-semibold">Kelvanor</h1>
      <p>
        Version <span data-testid="app-version">{RUNNING_APP_VERSION}</span>, running in the{' '}
        <span data-testid="host-kind">{detectHost()}</span>.
      </p>
      <p data-testid="api-health" data-state={health.state}>
        {health.state === 'checking' && 'Checking the API…'}
        {health.state === 'ok' && `The API at ${API_BASE_URL} is reachable.`}
        {health.state === 'failed' && `The API at ${API_BASE_URL} did not answer (${health.reason}).`}
      </p>
    </main>
  );
}
