import {useEffect, useState} from 'react';
import {
  INITIAL_STATUS,
  readStatusDocument,
  STATUS_CACHE_KEY,
  STATUS_CHECK_EVERY_MS,
  STATUS_TIMEOUT_MS,
  UNAVAILABLE_STATUS,
  type ServiceStatus,
} from './serviceStatus.ts';

function cachedStatus(): ServiceStatus | null {
  try {
    const raw = localStorage.getItem(STATUS_CACHE_KEY);
    if (!raw) return null;
    const parsed = JSON.parse(raw) as ServiceStatus;
    return typeof parsed?.label === 'string' && typeof parsed.level === 'string'
      ? {...parsed, resources: Array.isArray(parsed.resources) ? parsed.resources : [], source: 'cache', isLoading: false}
      : null;
  } catch {
    return null;
  }
}

/**
 * The service status from the hosted status page, checked now and a minute
 * after each check; the last live answer stands in while offline or failing.
 * Without a status page (null) it stays at the initial value and fetches nothing.
 */
export function useServiceStatus(statusPageUrl: string | null): ServiceStatus {
  const [status, setStatus] = useState<ServiceStatus>(() => cachedStatus() ?? INITIAL_STATUS);
  useEffect(() => {
    if (!statusPageUrl) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let controller: AbortController | null = null;
    const fallback = () => cachedStatus() ?? UNAVAILABLE_STATUS;
    const check = async () => {
      if (!navigator.onLine) {
        setStatus(fallback());
      } else {
        controller = new AbortController();
        const timeout = setTimeout(() => controller?.abort(), STATUS_TIMEOUT_MS);
        try {
          const response = await fetch(`${statusPageUrl}/index.json?t=${Date.now()}`, {
            cache: 'no-store',
            headers: {Accept: 'application/json'},
            signal: controller.signal,
            credentials: 'omit',
          });
          if (!response.ok) throw new Error(`HTTP ${response.status}`);
          const live = readStatusDocument(await response.json());
          if (stopped) return;
          try {
            localStorage.setItem(STATUS_CACHE_KEY, JSON.stringify({...live, source: 'cache'}));
          } catch {
            // The cache only helps the next offline start.
          }
          setStatus(live);
        } catch {
          if (!stopped) setStatus(fallback());
        } finally {
          clearTimeout(timeout);
        }
      }
      if (!stopped) timer = setTimeout(() => void check(), STATUS_CHECK_EVERY_MS);
    };
    void check();
    return () => {
      stopped = true;
      clearTimeout(timer);
      controller?.abort();
    };
  }, [statusPageUrl]);
  return status;
}
