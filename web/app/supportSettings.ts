/**
 * Addresses of the hosted support services, fixed at build time. Each service
 * is off (its entries hidden, nothing fetched or framed) unless its address is
 * set. No vendor script ever runs in our origin: the access token lives in
 * localStorage, so chat is the vendor's page in a sandboxed frame, the status
 * is a JSON read, and the rest are links that open outside the app.
 */
export interface BookingLinks {
  discovery: string | null;
  onboarding: string | null;
}

export interface FeatureRequestSettings {
  /** The board users land on after signing on. */
  boardUrl: string;
  /** The board's company identifier at the feature-request service. */
  companyId: string;
  /** The service's single sign-on redirect endpoint. */
  ssoRedirectUrl: string;
}

export interface SupportSettings {
  liveChatUrl: string | null;
  reviewUrl: string | null;
  booking: BookingLinks;
  statusPageUrl: string | null;
  featureRequests: FeatureRequestSettings | null;
  partnerProgrammeUrl: string | null;
  /** The hosted web app that the iOS shortcut opens in Bluefy. */
  hostedAppUrl: string | null;
}

type Env = Partial<Record<string, string | undefined>>;

const DEFAULT_SSO_REDIRECT = 'https://canny.io/api/redirects/sso';

/** An https address as text (trailing slashes dropped), or null when unset or not https. */
export function httpsAddress(raw: string | undefined): string | null {
  const text = raw?.trim();
  if (!text) return null;
  try {
    const url = new URL(text);
    return url.protocol === 'https:' && !url.username && !url.password ? url.toString().replace(/\/+$/, '') : null;
  } catch {
    return null;
  }
}

export function readSupportSettings(env: Env): SupportSettings {
  const boardUrl = httpsAddress(env.VITE_FEATURE_REQUEST_BOARD_URL);
  const companyId = env.VITE_FEATURE_REQUEST_COMPANY_ID?.trim();
  return {
    liveChatUrl: httpsAddress(env.VITE_LIVE_CHAT_URL),
    reviewUrl: httpsAddress(env.VITE_REVIEW_URL),
    booking: {discovery: httpsAddress(env.VITE_BOOK_DISCOVERY_URL), onboarding: httpsAddress(env.VITE_BOOK_ONBOARDING_URL)},
    statusPageUrl: httpsAddress(env.VITE_STATUS_PAGE_URL),
    featureRequests:
      boardUrl && companyId ? {boardUrl, companyId, ssoRedirectUrl: httpsAddress(env.VITE_FEATURE_REQUEST_SSO_URL) ?? DEFAULT_SSO_REDIRECT} : null,
    partnerProgrammeUrl: httpsAddress(env.VITE_PARTNER_PROGRAMME_URL),
    hostedAppUrl: httpsAddress(env.VITE_HOSTED_APP_URL),
  };
}

/**
 * What the build refuses: a chat address that is set but is not https, or is
 * served from one of our own origins, where the frame's sandbox (scripts plus
 * same origin) would give the vendor's page our storage.
 */
export function supportSettingProblems(env: Env, ownOrigins: readonly string[]): string[] {
  const raw = env.VITE_LIVE_CHAT_URL?.trim();
  if (!raw) return [];
  const chat = httpsAddress(raw);
  if (!chat) return [`VITE_LIVE_CHAT_URL must be an https address, not "${raw}".`];
  const own = new Set(ownOrigins.map((o) => originOf(o)).filter(Boolean));
  return own.has(originOf(chat)) ? [`VITE_LIVE_CHAT_URL must be on another origin than the app (${originOf(chat)}).`] : [];
}

function originOf(address: string): string {
  try {
    return new URL(address).origin;
  } catch {
    return '';
  }
}

/** Origins the page may frame: the chat only. */
export function supportFrameOrigins(settings: SupportSettings): string[] {
  return settings.liveChatUrl ? [originOf(settings.liveChatUrl)] : [];
}

/** Origins the page may fetch from: the status page's JSON only. */
export function supportConnectOrigins(settings: SupportSettings): string[] {
  return settings.statusPageUrl ? [originOf(settings.statusPageUrl)] : [];
}

// The build replaces `import.meta.env` with its settings; the build's own
// configuration reads this module in Node, where there is none.
export const supportSettings: SupportSettings = readSupportSettings(import.meta.env ?? {});
