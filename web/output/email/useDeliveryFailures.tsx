import {useCallback, useEffect, useRef, useState} from 'react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {useAuthenticatedFetch} from '../../auth/useAuthenticatedFetch.ts';
import {API_BASE_URL} from '../../platform/config.ts';
import {toast} from '../../ui/toast.tsx';
import {CERTIFICATE_DELIVERY_FAILURES_EVENT, CERTIFICATE_EMAIL_UPDATED_EVENT, deliveryFailureKey, type DeliveryFailure} from './emailClient.ts';

const FEED_MS = 15_000;

/** The failures that are new since the previous answer; none for the first one after mounting. */
export function newFailures(previous: readonly DeliveryFailure[] | null, next: readonly DeliveryFailure[]): DeliveryFailure[] {
  if (previous === null) return [];
  const known = new Set(previous.map(deliveryFailureKey));
  return next.filter((failure) => !known.has(deliveryFailureKey(failure)));
}

export function useOwnerKey(): string | null {
  const {user} = useAuth();
  return user ? JSON.stringify([user.companyId ?? null, user.id]) : null;
}

/**
 * The signed-in member's undelivered certificate e-mails, polled in the background;
 * a failure that appears later raises a toast.
 */
export function useDeliveryFailures(ownerKey: string | null) {
  const authFetch = useAuthenticatedFetch();
  const [state, setState] = useState<{owner: string | null; rows: DeliveryFailure[]}>({owner: null, rows: []});
  const previous = useRef<DeliveryFailure[] | null>(null);
  const running = useRef<AbortController | null>(null);

  const fetchNow = useCallback(async () => {
    if (!ownerKey || document.visibilityState === 'hidden') return;
    running.current?.abort();
    const controller = new AbortController();
    running.current = controller;
    try {
      const response = await authFetch(`${API_BASE_URL}/api/certificates/email/delivery-failures`, {signal: controller.signal, cache: 'no-store'});
      if (!response.ok || controller.signal.aborted) return;
      const {items} = (await response.json()) as {items: DeliveryFailure[]};
      const fresh = newFailures(previous.current, items);
      previous.current = items;
      setState({owner: ownerKey, rows: items});
      if (items.length) window.dispatchEvent(new CustomEvent(CERTIFICATE_DELIVERY_FAILURES_EVENT, {detail: items}));
      if (fresh.length) toast.error('Email delivery failed', {description: fresh.length === 1 ? fresh[0]!.email : `${fresh.length} recipients affected`});
    } catch {
      // Offline or aborted: the rows stay as they were.
    } finally {
      if (running.current === controller) running.current = null;
    }
  }, [authFetch, ownerKey]);

  useEffect(() => {
    previous.current = null;
    if (!ownerKey) return;
    void fetchNow();
    const timer = setInterval(() => {
      if (!running.current) void fetchNow();
    }, FEED_MS);
    const wake = () => void fetchNow();
    document.addEventListener('visibilitychange', wake);
    window.addEventListener('online', wake);
    window.addEventListener(CERTIFICATE_EMAIL_UPDATED_EVENT, wake);
    return () => {
      clearInterval(timer);
      running.current?.abort();
      document.removeEventListener('visibilitychange', wake);
      window.removeEventListener('online', wake);
      window.removeEventListener(CERTIFICATE_EMAIL_UPDATED_EVENT, wake);
    };
    // The owner alone restarts the cycle; a refreshed token keeps it running.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ownerKey]);

  const acknowledge = useCallback(
    async (failure: DeliveryFailure) => {
      try {
        const response = await authFetch(`${API_BASE_URL}/api/certificates/email/${encodeURIComponent(failure.attemptId)}/acknowledge-failure`, {
          method: 'POST',
          headers: {'Content-Type': 'application/json'},
          body: JSON.stringify({email: failure.email}),
        });
        if (!response.ok) throw new Error(String(response.status));
        const key = deliveryFailureKey(failure);
        setState((current) => ({...current, rows: current.rows.filter((row) => deliveryFailureKey(row) !== key)}));
        void fetchNow();
      } catch {
        toast.error('Couldn’t dismiss notification. Try again.');
      }
    },
    [authFetch, fetchNow],
  );

  return {rows: state.owner === ownerKey ? state.rows : [], acknowledge};
}
