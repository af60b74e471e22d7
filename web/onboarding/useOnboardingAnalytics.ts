import {useEffect, useMemo, useRef} from 'react';
import {readKnownUsers} from '../auth/knownUsers.ts';
import {useAnalytics} from '../platform/analytics.tsx';
import {isDesktopShell, isNativeMobileApp} from '../platform/host.ts';
import {createOnboardingTracker, onboardingCommonProperties, type OnboardingTracker} from './onboardingAnalytics.ts';

/** The released web app's host name; runs elsewhere count as staging. */
const PRODUCTION_WEB_HOST = (import.meta.env.VITE_PRODUCTION_WEB_HOST ?? '').trim();
/** The staff's e-mail domain, whose runs are kept out of the figures. */
const STAFF_EMAIL_DOMAIN = (import.meta.env.VITE_STAFF_EMAIL_DOMAIN ?? '').trim();
/** Test accounts whose runs are kept out of the figures; none in this build. */
const TEST_EMAILS: readonly string[] = [];

export const HEARTBEAT_MS = 15_000;
const ACTIVITY_EVENTS = ['pointerdown', 'keydown', 'scroll', 'touchstart'] as const;

function knownEmail(userId: string): string | null {
  try {
    return readKnownUsers().find((known) => known.id === userId)?.email ?? null;
  } catch {
    return null;
  }
}

/**
 * The onboarding tracker of the signed-in user. Its events go to the product-analytics
 * client, and only once that client has loaded: with analytics off nothing is sent.
 */
export function useOnboardingAnalytics(user: {id: string} | null | undefined): OnboardingTracker {
  const client = useAnalytics();
  const clientRef = useRef(client);
  clientRef.current = client;
  const userId = user?.id ?? null;

  const tracker = useMemo(() => {
    const email = userId ? knownEmail(userId) : null;
    return createOnboardingTracker({
      capture: (event, properties) => {
        try {
          clientRef.current?.capture(event, properties);
        } catch {
          // Analytics never stops the guided report.
        }
      },
      now: () => performance.now(),
      uuid: () => crypto.randomUUID(),
      storage: {
        getItem: (key) => localStorage.getItem(key),
        setItem: (key, value) => localStorage.setItem(key, value),
      },
      common: () =>
        onboardingCommonProperties({
          email,
          nativeShell: isDesktopShell() || isNativeMobileApp(),
          hostname: location.hostname,
          productionWebHost: PRODUCTION_WEB_HOST,
          staffEmailDomain: STAFF_EMAIL_DOMAIN,
          testEmails: TEST_EMAILS,
          windowWidth: window.innerWidth,
        }),
    });
  }, [userId]);

  useEffect(() => {
    const onActivity = () => tracker.activity();
    const onVisibility = () => tracker.visibility(document.visibilityState === 'visible');
    const onPageHide = () => tracker.checkpoint('pagehide');
    for (const name of ACTIVITY_EVENTS) window.addEventListener(name, onActivity, {passive: true, capture: true});
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener('pagehide', onPageHide);
    const heartbeat = window.setInterval(() => tracker.checkpoint('heartbeat'), HEARTBEAT_MS);
    return () => {
      for (const name of ACTIVITY_EVENTS) window.removeEventListener(name, onActivity, {capture: true});
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener('pagehide', onPageHide);
      window.clearInterval(heartbeat);
      tracker.checkpoint('route_change');
    };
  }, [tracker]);

  return tracker;
}
