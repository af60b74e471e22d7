import {useEffect, useRef} from 'react';
import {toast as quietToast} from 'sonner';
import {useAuth} from '../auth/AuthProvider.tsx';
import {mutators} from '../data/mutators.ts';
import {runJournaledMutation, type JournalSyncClient} from '../offline/journal.ts';
import {useOptionalSyncClient} from '../sync/SyncProvider.tsx';
import {createRageClickDetector, describeClickTarget, deviceTypeOf, newRageEventId, rageClickPageUrl, rageHelpSessionKey} from './rageClicks.ts';

export interface RageClickHelpOptions {
  /** Opens support; without one (no chat configured) the offer is recorded but not shown. */
  onSupportClick: (() => void) | null;
  minClickCount?: number;
  windowMs?: number;
  thresholdPx?: number;
}

/** Watches for clicks that change nothing while a member is signed in, and offers help once per tab; renders nothing. */
export function RageClickHelp({onSupportClick, minClickCount = 5, windowMs = 2000, thresholdPx = 30}: RageClickHelpOptions): null {
  const {user} = useAuth();
  const syncClient = useOptionalSyncClient();
  const latest = useRef({user, syncClient, onSupportClick});
  latest.current = {user, syncClient, onSupportClick};
  const userId = user?.id ?? null;

  useEffect(() => {
    if (!userId) return;
    return createRageClickDetector({
      sessionKey: rageHelpSessionKey(userId),
      minClickCount,
      windowMs,
      thresholdPx,
      onRageClick: (target, clickCount) => {
        const {user: member, syncClient: client, onSupportClick: support} = latest.current;
        if (support) {
          quietToast('Having trouble?', {
            description: 'If something isn’t responding, we can help.',
            duration: Number.POSITIVE_INFINITY,
            closeButton: false,
            position: 'bottom-right',
            className: 'rage-click-toast',
            action: {label: 'Get help', onClick: () => support()},
            cancel: {label: 'Not now', onClick: () => undefined},
          });
        }
        if (!member || !client) return;
        const record = {
          id: newRageEventId(),
          userId: member.id,
          ...(member.companyId ? {companyId: member.companyId} : {}),
          timestamp: Date.now(),
          pageUrl: rageClickPageUrl(window.location.href),
          elementSelector: describeClickTarget(target),
          clickCount,
          sessionId: '',
          deviceType: deviceTypeOf(navigator.userAgent),
          browserInfo: navigator.userAgent.slice(0, 200),
          resolved: false,
        };
        runJournaledMutation(client as unknown as JournalSyncClient, mutators.rage_events.insert(record as never)).catch((error: unknown) =>
          console.warn('Could not record support offer', error),
        );
      },
    });
  }, [userId, minClickCount, windowMs, thresholdPx]);
  return null;
}
