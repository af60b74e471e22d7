import {useEffect, useState, type ReactNode} from 'react';
import {useAuth} from '../auth/AuthProvider.tsx';
import {setOfflineOwner} from '../offline/rules/offlineOwner.ts';
import {LoadingScreen} from '../ui/LoadingScreen.tsx';
import {readStoredToken} from '../auth/tokenStore.ts';
import {preloadPageFor, whenIdle} from './lazyPages.tsx';
import {preloadSignedInApp, SignedInProviders} from './signedInApp.tsx';

// A device with a session fetches the sync layer (and the page it opens at) from the start, alongside
// the first render, instead of once the session has been read. Offline, the
// fetch is answered from the cache or fails and is tried again on render.
if (typeof window !== 'undefined' && readStoredToken()) {
  preloadSignedInApp();
  preloadPageFor(window.location.pathname);
}

/**
 * The sync layer under the app, a chunk of its own: a session waits for it
 * behind the loading screen, the sign-in form does not. Signed out, the layer
 * still runs beside the public pages (the storage watch and the replica of no
 * member), mounted once the page is idle, which also fetches it for the
 * sign-in to come.
 */
export function SessionProviders({children}: {children: ReactNode}) {
  const {user, isLoading} = useAuth();
  const signedOut = !user && !isLoading;
  const idle = useIdleOnce(signedOut);
  // Signed out, no member's local work is read or written, from the moment
  // the session ends and not only once the layer is back.
  useEffect(() => {
    if (signedOut) setOfflineOwner(null);
  }, [signedOut]);
  if (isLoading) return null;
  if (user) {
    return <SignedInProviders fallback={<LoadingScreen variant="fullscreen" message="Loading Kelvanor..." />}>{children}</SignedInProviders>;
  }
  return (
    <>
      {idle ? <SignedInProviders /> : null}
      {children}
    </>
  );
}

/**
 * Whether the page has been idle since `when` first held, and it is online:
 * a chunk asked for offline fails, and that would count as a broken update.
 */
function useIdleOnce(when: boolean): boolean {
  const [idle, setIdle] = useState(false);
  useEffect(() => {
    if (!when || idle) return;
    return whenIdle(() => {
      if (navigator.onLine) setIdle(true);
    });
  }, [when, idle]);
  return idle;
}
