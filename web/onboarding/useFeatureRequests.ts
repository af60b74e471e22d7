import {useCallback, useRef, useState} from 'react';
import {toast as quietToast} from 'sonner';
import {useAuth} from '../auth/AuthProvider.tsx';
import {useAuthenticatedFetch} from '../auth/useAuthenticatedFetch.ts';
import {API_BASE_URL} from '../platform/config.ts';
import {isDesktopShell, isNativeMobileApp, mobileBridge} from '../platform/host.ts';
import {openExternalUrl} from '../platform/openExternalUrl.ts';

export interface FeatureRequestTarget {
  boardUrl: string;
  companyId: string;
  ssoRedirectUrl: string;
}

/** The sign-on address that lands the member, signed in, on the board. */
export function featureRequestSsoUrl(target: FeatureRequestTarget, token: string): string {
  const url = new URL(target.ssoRedirectUrl);
  url.searchParams.set('companyID', target.companyId);
  url.searchParams.set('ssoToken', token);
  url.searchParams.set('redirect', target.boardUrl);
  return url.toString();
}

type BrowserPlugin = {open(options: {url: string}): Promise<void>};

/**
 * Opens the feature-request board signed on as the member. In a plain
 * browser the window is opened at the click, before the token is fetched,
 * so that the pop-up blocker still counts it as the user's action.
 */
export function useFeatureRequests(target: FeatureRequestTarget | null) {
  const {user} = useAuth();
  const authFetch = useAuthenticatedFetch();
  const [isOpening, setIsOpening] = useState(false);
  const opening = useRef(false);

  const openFeatureRequests = useCallback(async () => {
    if (opening.current || !target) return;
    if (!user) {
      quietToast.error('Sign in to request a feature');
      return;
    }
    opening.current = true;
    setIsOpening(true);
    const plainBrowser = !isDesktopShell() && !isNativeMobileApp();
    const preOpened = plainBrowser ? window.open('', '_blank') : null;
    if (preOpened) preOpened.opener = null;
    try {
      const response = await authFetch(`${API_BASE_URL}/api/sso/canny-token`, {cache: 'no-store'});
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      const body = (await response.json()) as unknown;
      const token = body && typeof body === 'object' ? (body as {token?: unknown}).token : undefined;
      if (typeof token !== 'string' || !token.trim()) throw new Error('No sign-on token');
      const address = featureRequestSsoUrl(target, token);
      if (isNativeMobileApp()) {
        const browser = mobileBridge()?.plugins?.Browser as BrowserPlugin | undefined;
        if (!browser) throw new Error('No in-app browser');
        await browser.open({url: address});
      } else if (isDesktopShell()) {
        await openExternalUrl(address);
      } else if (preOpened && !preOpened.closed) {
        preOpened.location.href = address;
      } else {
        window.location.assign(address);
      }
    } catch {
      preOpened?.close();
      quietToast.error('Could not open feature requests', {description: 'Check your connection and try again.'});
    } finally {
      opening.current = false;
      setIsOpening(false);
    }
  }, [authFetch, target, user]);

  return {isOpening, openFeatureRequests};
}
