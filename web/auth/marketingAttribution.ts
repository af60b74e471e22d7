/**
 * What the sign-up page sends about where a visitor came from: the campaign
 * of the landing address (kept 30 days in a cookie) and a referral partner's
 * link. Both stay in the browser until a sign-up sends them.
 */

export const TERMS_VERSION = '2.0';
export const TERMS_URL = import.meta.env.VITE_TERMS_URL || 'https://kelvanor.co.uk/terms';
export const PRIVACY_URL = import.meta.env.VITE_PRIVACY_URL || 'https://kelvanor.co.uk/privacy';

export interface CampaignAttribution {
  campaign_source: string;
  campaign_medium: string;
  campaign_name: string;
  campaign_content: string;
  campaign_landing_path: string;
  campaign_captured_at: string;
  expires_at: string;
}

export interface ReferralAttribution {
  referralToken?: string;
  trackingId?: string;
  crossDomainId?: string;
  landingUrl?: string;
}

const CAMPAIGN_COOKIE = 'kelvanor_campaign_v1';
const CAMPAIGN_LIFETIME_MS = 720 * 60 * 60 * 1000;
/** The maker's web domain: the cookie is shared with its subdomains when the page is served from one. */
export const MAKER_WEB_DOMAIN = 'kelvanor.co.uk';

/** A partner's own landing page, which counts as that partner's campaign without utm parameters; off unless both are set. */
export interface PartnerLanding {
  path: string;
  name: string;
}

const utmValue = (value: string | null | undefined) =>
  (value ?? '')
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9_.:-]/g, '')
    .slice(0, 100);

function partnerLandingSetting(): PartnerLanding | null {
  const path = import.meta.env.VITE_PARTNER_LANDING_PATH?.trim();
  const name = utmValue(import.meta.env.VITE_PARTNER_NAME);
  return path && name ? {path, name} : null;
}

function cookie(name: string): string | undefined {
  if (typeof document === 'undefined') return undefined;
  const entry = document.cookie
    .split(';')
    .map((part) => part.trim())
    .find((part) => part.startsWith(`${name}=`));
  return entry ? decodeURIComponent(entry.slice(name.length + 1)) : undefined;
}

const CAMPAIGN_VALUE = /^[a-z0-9_.:-]{0,100}$/;
const LANDING_PATH = /^\/[A-Za-z0-9/_-]{0,199}$/;

/** A stored campaign exactly as written, or undefined when any part of it is not what we write. */
export function validCampaign(value: unknown, now = Date.now()): CampaignAttribution | undefined {
  if (!value || typeof value !== 'object') return undefined;
  const v = value as Record<string, unknown>;
  const texts = ['campaign_source', 'campaign_medium', 'campaign_name', 'campaign_content'] as const;
  if (!texts.every((key) => typeof v[key] === 'string' && CAMPAIGN_VALUE.test(v[key] as string))) return undefined;
  if (!v.campaign_source || !v.campaign_name || !v.campaign_medium) return undefined;
  if (typeof v.campaign_captured_at !== 'string' || typeof v.expires_at !== 'string') return undefined;
  const captured = Date.parse(v.campaign_captured_at);
  const expires = Date.parse(v.expires_at);
  if (Number.isNaN(captured) || Number.isNaN(expires) || captured > now || expires <= now || expires - captured > CAMPAIGN_LIFETIME_MS) return undefined;
  if (typeof v.campaign_landing_path !== 'string' || !LANDING_PATH.test(v.campaign_landing_path)) return undefined;
  return value as CampaignAttribution;
}

function storedCampaign(): CampaignAttribution | undefined {
  try {
    const raw = cookie(CAMPAIGN_COOKIE);
    return raw ? validCampaign(JSON.parse(raw)) : undefined;
  } catch {
    return undefined;
  }
}

const withoutTrailingSlash = (path: string) => (path.length > 1 ? path.replace(/\/+$/, '') : path);

/**
 * The campaign that brought this visitor: a valid stored one wins (the first
 * campaign is the one that gets the credit for 30 days), else the landing
 * address's utm parameters or a partner's landing page, then stored.
 */
export function captureCampaignAttribution(partner: PartnerLanding | null = partnerLandingSetting()): CampaignAttribution | undefined {
  if (typeof location === 'undefined') return undefined;
  const stored = storedCampaign();
  if (stored) return stored;
  const params = new URLSearchParams(location.search);
  const onPartnerPage = !!partner && withoutTrailingSlash(location.pathname) === withoutTrailingSlash(partner.path);
  const source = utmValue(params.get('utm_source')) || (onPartnerPage ? partner.name : '');
  if (!source) return undefined;
  const now = Date.now();
  const attribution: CampaignAttribution = {
    campaign_source: source,
    campaign_medium: utmValue(params.get('utm_medium')) || 'referral',
    campaign_name: utmValue(params.get('utm_campaign')) || (partner && source === partner.name ? `${partner.name}_launch` : source),
    campaign_content: utmValue(params.get('utm_content')) || 'unspecified',
    campaign_landing_path: location.pathname.replace(/[^A-Za-z0-9/_-]/g, '').slice(0, 200) || '/',
    campaign_captured_at: new Date(now).toISOString(),
    expires_at: new Date(now + CAMPAIGN_LIFETIME_MS).toISOString(),
  };
  try {
    const host = location.hostname.toLowerCase();
    const domain = host === MAKER_WEB_DOMAIN || host.endsWith(`.${MAKER_WEB_DOMAIN}`) ? `; Domain=${MAKER_WEB_DOMAIN}` : '';
    const secure = location.protocol === 'https:' ? '; Secure' : '';
    document.cookie = `${CAMPAIGN_COOKIE}=${encodeURIComponent(JSON.stringify(attribution))}; Path=/; Max-Age=${CAMPAIGN_LIFETIME_MS / 1000}; SameSite=Lax${domain}${secure}`;
  } catch {
    // Without the cookie the campaign still goes with this sign-up.
  }
  return attribution;
}

export function campaignEventProperties(attribution: CampaignAttribution | undefined): Record<string, string | boolean> {
  if (!attribution) return {};
  const {expires_at: _expires, ...properties} = attribution;
  return {...properties, analytics_test: attribution.campaign_name.endsWith('_qa')};
}

export function readReferralAttribution(): ReferralAttribution | undefined {
  if (typeof location === 'undefined') return undefined;
  const params = new URLSearchParams(location.search);
  const pick = (value: string | null | undefined) => (value && value.trim() ? value.trim() : undefined);
  const referralToken = pick(params.get('fpr')) ?? pick(cookie('_fprom_ref'));
  const trackingId = pick(cookie('_fprom_tid'));
  const crossDomainId = pick(params.get('fpc'));
  if (!referralToken && !trackingId && !crossDomainId) return undefined;
  return {
    ...(referralToken ? {referralToken} : {}),
    ...(trackingId ? {trackingId} : {}),
    ...(crossDomainId ? {crossDomainId} : {}),
    landingUrl: location.href,
  };
}

/** Tells the referral tracker about a sign-up, when its script is on the page; never fails the sign-up. */
export function trackReferralSignup(email: string, uid?: string): void {
  const normalised = email.trim().toLowerCase();
  const fpr = (globalThis as {fpr?: (...args: unknown[]) => void}).fpr;
  if (!normalised || typeof fpr !== 'function') return;
  try {
    fpr('referral', {email: normalised, ...(uid ? {uid} : {})});
  } catch {
    // The tracker is a third party's script; its faults are not the member's.
  }
}

/** The ad pixel's registration event: no pixel is configured in this build, so nothing is sent. */
export function trackRegistrationConversion(): void {}
