import {createContext, useContext, useEffect, useState, type ReactNode} from 'react';
import {ANALYTICS_APP_ORIGIN, ANALYTICS_INGEST_ORIGIN} from './analyticsHosts.ts';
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

/** The service's project key, a build setting; empty means analytics is off. */
export const ANALYTICS_PROJECT_KEY: string = (import.meta.env.VITE_POSTHOG_KEY ?? '').trim();

const RAGE_CLICK_IGNORED = [
  '.ph-no-rageclick',
  '.ph-no-capture',
  'input',
  'select',
  'textarea',
  '[contenteditable="true"]',
  '[type="checkbox"]',
  '[type="radio"]',
  '[type="number"]',
];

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
    apiHost: native ? ANALYTICS_INGEST_ORIGIN : '/app-data',
    uiHost: ANALYTICS_APP_ORIGIN,
    superProperties: {
      app_runtime: host === 'desktop-shell' ? 'desktop' : host === 'mobile-shell' ? 'mobile' : 'web',
      app_platform: platform,
      app_version: RUNNING_APP_VERSION,
    },
    persistence: native ? 'localStorage' : 'cookie',
    recordSessionOnLoad: native,
  };
}

// --- secrets never leave the page -----------------------------------------------------------

const REDACTED = '[redacted]';
const SECRET_NAME = String.raw`(?:access_?token|refresh_?token|id_?token|token|password|passwd|secret|recovery_?codes?|backup_?codes?|mfa_?(?:key|secret|code)|otp(?:_?code)?|totp|authorization)`;
const SECRET_PATTERNS: readonly [RegExp, string][] = [
  // A signed token: three base64url parts, the first a JSON header.
  [/\beyJ[\w-]{6,}\.[\w-]{6,}\.[\w-]*/g, REDACTED],
  [/\b(Bearer|Basic)\s+[\w.~+/=-]+/gi, `$1 ${REDACTED}`],
  // An authenticator set-up address carries the MFA key itself.
  [/otpauth:\/\/[^\s"'<>]+/gi, REDACTED],
  // name: value, "name": "value", name=value (also in query strings).
  [new RegExp(String.raw`("?\b${SECRET_NAME}"?\s*[:=]\s*)("(?:[^"\\]|\\.)*"|'[^']*'|[^\s,;&}\]]+)`, 'gi'), `$1"${REDACTED}"`],
];

/** A text with every token, password, recovery code and MFA key in it replaced. */
export function redactSecrets(text: string): string {
  let out = text;
  for (const [pattern, replacement] of SECRET_PATTERNS) out = out.replace(pattern, replacement);
  return out;
}

const SECRET_KEY = new RegExp(String.raw`^${SECRET_NAME}$`, 'i');

/**
 * A copy of an outgoing analytics event with secrets redacted in every
 * string, and the value of every secret-named property dropped. Session
 * recordings carry the console lines they saw, so a line that named a token
 * is cleaned here, before anything is sent.
 */
export function redactAnalyticsEvent<T>(value: T): T {
  const walk = (item: unknown): unknown => {
    if (typeof item === 'string') return redactSecrets(item);
    if (Array.isArray(item)) return item.map(walk);
    if (item && typeof item === 'object') {
      const out: Record<string, unknown> = {};
      for (const [k, v] of Object.entries(item)) out[k] = SECRET_KEY.test(k) && v !== null && typeof v !== 'object' ? REDACTED : walk(v);
      return out;
    }
    return item;
  };
  return walk(value) as T;
}

type OutgoingEvent = {properties?: Record<string, unknown>} & Record<string, unknown>;

/**
 * The hook every event passes before it is sent. The project key travels in
 * each event's properties as "token": it is public by design (it ships in the
 * page) and ingestion needs it, so it alone is kept.
 */
export function redactOutgoingEvent(event: OutgoingEvent | null): OutgoingEvent | null {
  if (!event) return null;
  const clean = redactAnalyticsEvent(event);
  if (clean.properties && event.properties && 'token' in event.properties) clean.properties.token = event.properties.token;
  return clean;
}

// --- the client ------------------------------------------------------------------------------

/** The options given to the service's browser client, from the host's settings. */
export function analyticsClientOptions(settings: AnalyticsSettings, browser = !settings.recordSessionOnLoad) {
  return {
    api_host: settings.apiHost,
    ui_host: settings.uiHost,
    autocapture: true,
    rageclick: {css_selector_ignorelist: [...RAGE_CLICK_IGNORED]},
    capture_pageview: 'history_change' as const,
    capture_pageleave: true,
    respect_dnt: true,
    persistence: settings.persistence,
    secure_cookie: browser,
    cross_subdomain_cookie: browser,
    enable_recording_console_log: true,
    // Everything the client needs is in the app's own bundle: no script is fetched from the service.
    disable_external_dependency_loading: true,
    session_recording: {
      recordCrossOriginIframes: false,
      recordBody: false,
      recordHeaders: false,
      collectFonts: false,
      maskAllInputs: true,
    },
  };
}

interface PosthogLike {
  init(key: string, options: Record<string, unknown>): unknown;
  register(properties: Record<string, unknown>): void;
  startSessionRecording(override?: {sampling?: boolean}): void;
  identify(distinctId: string, properties?: Record<string, unknown>): void;
  capture(event: string, properties?: Record<string, unknown>): unknown;
}

type PosthogModule = {default: PosthogLike};

const loadPosthog = () => import('posthog-js/dist/module.full.no-external') as unknown as Promise<PosthogModule>;

/**
 * Starts the analytics client with the project key. Without a key nothing is
 * loaded. A client that fails to load leaves analytics off; it is logged, not
 * shown, since the app works the same without it.
 */
export async function startAnalyticsClient(
  projectKey: string,
  settings: AnalyticsSettings = buildAnalyticsSettings(),
  load: () => Promise<PosthogModule> = loadPosthog,
): Promise<AnalyticsClient | null> {
  if (!projectKey) return null;
  try {
    const posthog = (await load()).default;
    posthog.init(projectKey, {
      ...analyticsClientOptions(settings),
      before_send: redactOutgoingEvent,
      loaded: (instance: PosthogLike) => {
        instance.register(settings.superProperties);
        if (settings.recordSessionOnLoad) instance.startSessionRecording({sampling: true});
      },
    });
    return {
      identify: (distinctId, properties) => posthog.identify(distinctId, properties),
      capture: (event, properties) => void posthog.capture(event, properties),
    };
  } catch (error) {
    console.warn('[Analytics] the analytics client did not start', error instanceof Error ? error.message : error);
    return null;
  }
}

let started: Promise<AnalyticsClient | null> | null = null;

const AnalyticsContext = createContext<AnalyticsClient | null>(null);

/**
 * Offers the analytics client to the app. Without a configured project key
 * there is no client: no script, no request, and every caller gets null.
 */
export function AnalyticsProvider({
  client,
  projectKey = ANALYTICS_PROJECT_KEY,
  children,
}: {
  client?: AnalyticsClient | null;
  projectKey?: string;
  children?: ReactNode;
}) {
  const [loaded, setLoaded] = useState<AnalyticsClient | null>(null);
  useEffect(() => {
    if (client !== undefined || !projectKey) return;
    let live = true;
    // One client per page load, however often the provider mounts.
    started ??= startAnalyticsClient(projectKey);
    void started.then((value) => live && setLoaded(value));
    return () => {
      live = false;
    };
  }, [client, projectKey]);
  return <AnalyticsContext.Provider value={client !== undefined ? client : loaded}>{children}</AnalyticsContext.Provider>;
}

export function useAnalytics(): AnalyticsClient | null {
  return useContext(AnalyticsContext);
}
