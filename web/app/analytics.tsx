import {createContext, useContext, useEffect, type ReactNode} from 'react';
import {useAuth} from '../auth/AuthProvider.tsx';
import {RUNNING_APP_VERSION} from './config.ts';
import {detectHost} from './host.ts';

/** The product-analytics client as the app uses it. */
export interface AnalyticsClient {
  identify(distinctId: string, properties: Record<string, unknown>): void;
  capture(event: string, properties?: Record<string, unknown>): void;
}

export interface AnalyticsSettings {
  apiHost: string;
  uiHost: string;
  superProperties: {app_runtime: string; app_platform: string; app_version: string};
  persistence: 'localStorage' | 'cookie';
  recordSessionOnLoad: boolean;
}

const EU_INGEST = 'https://eu.i.posthog.com';
const EU_APP = 'https://eu.posthog.com';

/** The settings given to the analytics client: ingestion through "/app-data" only in the plain browser. */
export function buildAnalyticsSettings(userAgent = globalThis.navigator?.userAgent ?? ''): AnalyticsSettings {
  const host = detectHost();
  const native = host !== 'browser';
  let platform = 'web';
  if (host === 'desktop-shell') {
    platform = /Windows/.test(userAgent) ? 'windows' : /Macintosh|Mac OS X/.test(userAgent) ? 'macos' : 'desktop';
  } else if (host === 'mobile-shell') {
    platform = 'mobile';
  }
  return {
    apiHost: native ? EU_INGEST : '/app-data',
    uiHost: EU_APP,
    superProperties: {
      app_runtime: host === 'desktop-shell' ? 'desktop' : host === 'mobile-shell' ? 'mobile' : 'web',
      app_platform: platform,
      app_version: RUNNING_APP_VERSION,
    },
    persistence: native ? 'localStorage' : 'cookie',
    recordSessionOnLoad: native,
  };
}

const AnalyticsContext = createContext<AnalyticsClient | null>(null);

/**
 * Offers the analytics client to the app. Without a configured project key
 * there is no client: no script, no request, and every caller gets null.
 */
export function AnalyticsProvider({client = null, children}: {client?: AnalyticsClient | null; children?: ReactNode}) {
  return <AnalyticsContext.Provider value={client}>{children}</AnalyticsContext.Provider>;
}

export function useAnalytics(): AnalyticsClient | null {
  return useContext(AnalyticsContext);
}

/** Tells the analytics client who is signed in, whenever that changes. */
export function IdentifyAnalyticsUser() {
  const client = useAnalytics();
  const {user, isLoading} = useAuth();
  useEffect(() => {
    if (!client || isLoading || !user) return;
    const properties: Record<string, unknown> = {mfa_enabled: Boolean(user.mfaEnabled)};
    if (user.name) properties.name = user.name;
    if (user.role) properties.role = user.role;
    if (user.companyId) properties.company_id = user.companyId;
    if (user.position) properties.position = user.position;
    client.identify(user.id, properties);
  }, [client, isLoading, user]);
  return null;
}
