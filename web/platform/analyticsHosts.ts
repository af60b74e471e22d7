// The analytics service's EU addresses. Kept apart from the client so that the
// build can name them in the page's content-security policy.
export const ANALYTICS_INGEST_ORIGIN = 'https://eu.i.posthog.com';
export const ANALYTICS_APP_ORIGIN = 'https://eu.posthog.com';

/** The origins the page may reach for analytics: none unless a project key is set. */
export function analyticsConnectOrigins(projectKey: string | undefined): string[] {
  return projectKey?.trim() ? [ANALYTICS_INGEST_ORIGIN] : [];
}
