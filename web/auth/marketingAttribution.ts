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

function cookie(name: string): string | undefined {
  if (typeof document === 'undefined') return undefined;
  const entry = document.cookie.split('; ').find((part) => part.startsWith(`${name}=`));
  return entry ? decodeURIComponent(entry.slice(name.length + 1)) : undefined;
}

const utmValue = (value: string | null) =>
  (value ?? '')
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9_.:-]/g, '')
    .slice(0, 100);

function storedCampaign(): CampaignAttribution | undefined {
  try {
    const raw = cookie(CAMPAIGN_COOKIE);
    if (!raw) return undefined;
    const value = JSON.parse(raw) as CampaignAttribution;
    return value && typeof value.campaign_source === 'string' && Date.parse(value.expires_at) > Date.now() ? value : undefined;
  } catch {
    return undefined;
  }
}

export function captureCampaignAttribution(): CampaignAttribution | undefined {
  if (typeof location === 'undefined') return undefined;
  const params = new URLSearchParams(location.search);
  const source = utmValue(params.get('utm_source'));
  if (!source) return storedCampaign();
  const now = Date.now();
  const attribution: CampaignAttribution = {
    campaign_source: source,
    campaign_medium: utmValue(params.get('utm_medium')) || 'referral',
    campaign_name: utmValue(params.get('utm_campaign')) || source,
    campaign_content: utmValue(params.get('utm_content')) || 'unspecified',
    campaign_landing_path: location.pathname.replace(/[^A-Za-z0-9/_-]/g, '').slice(0, 200) || '/',
    campaign_captured_at: new Date(now).toISOString(),
    expires_at: new Date(now + CAMPAIGN_LIFETIME_MS).toISOString(),
  };
  document.cookie = `${CAMPAIGN_COOKIE}=${encodeURIComponent(JSON.stringify(attribution))}; Max-Age=${CAMPAIGN_LIFETIME_MS / 1000}; Path=/; SameSite=Lax`;
  return attribution;
}

export function campaignEventProperties(attribution: CampaignAttribution | undefined): Record<string, string> {
  if (!attribution) return {};
  const {expires_at: _expires, ...properties} = attribution;
  return properties;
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
