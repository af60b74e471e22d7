import {afterEach, describe, expect, it} from 'vitest';
import {campaignEventProperties, captureCampaignAttribution, validCampaign, type CampaignAttribution} from './marketingAttribution.ts';

const DAY = 24 * 60 * 60 * 1000;
const COOKIE = 'kelvanor_campaign_v1';
// One instant for every time of a fixture: two reads of the clock a
// millisecond apart made a 30-day campaign one millisecond too long.
const NOW = Date.now();
const iso = (offsetMs: number) => new Date(NOW + offsetMs).toISOString();
const stored = (patch: Partial<CampaignAttribution> = {}): CampaignAttribution => ({
  campaign_source: 'trade_show',
  campaign_medium: 'event',
  campaign_name: 'spring',
  campaign_content: 'unspecified',
  campaign_landing_path: '/',
  campaign_captured_at: iso(-DAY),
  expires_at: iso(29 * DAY),
  ...patch,
});
const setCookie = (value: unknown) => {
  document.cookie = `${COOKIE}=${encodeURIComponent(JSON.stringify(value))}; Path=/`;
};
const visit = (address: string) => window.history.replaceState(null, '', address);

afterEach(() => {
  document.cookie = `${COOKIE}=; Path=/; Max-Age=0`;
  visit('/');
});

describe('campaign attribution', () => {
  it('normalises the utm values of a landing and stores them for the next visit', () => {
    visit('/signup?utm_source=News%20Letter!');
    expect(captureCampaignAttribution(null)).toMatchObject({
      campaign_source: 'newsletter',
      campaign_medium: 'referral',
      campaign_name: 'newsletter',
      campaign_content: 'unspecified',
      campaign_landing_path: '/signup',
    });
    visit('/signup');
    expect(captureCampaignAttribution(null)).toMatchObject({campaign_source: 'newsletter'});
  });

  it('keeps a valid stored campaign over a newer utm', () => {
    const first = stored();
    setCookie(first);
    visit('/signup?utm_source=other');
    expect(captureCampaignAttribution(null)).toEqual(first);
  });

  it.each([
    ['an expiry more than 30 days after capture', stored({expires_at: iso(31 * DAY)})],
    ['a capture time in the future', stored({campaign_captured_at: iso(DAY)})],
    ['an expired campaign', stored({campaign_captured_at: iso(-31 * DAY), expires_at: iso(-DAY)})],
    ['a value outside the allowed form', stored({campaign_source: 'Trade Show'})],
    ['an empty medium', stored({campaign_medium: ''})],
    ['a landing path that is not a path', stored({campaign_landing_path: 'https://evil.example/'})],
    ['a time that is not text', {...stored(), expires_at: Date.now() + DAY}],
  ])('replaces a cookie with %s by the current address, if it has a campaign', (_name, cookie) => {
    expect(validCampaign(cookie)).toBeUndefined();
    setCookie(cookie);
    visit('/signup?utm_source=google&utm_medium=cpc');
    expect(captureCampaignAttribution(null)).toMatchObject({campaign_source: 'google', campaign_medium: 'cpc', campaign_name: 'google'});
    document.cookie = `${COOKIE}=; Path=/; Max-Age=0`;
    setCookie(cookie);
    visit('/signup');
    expect(captureCampaignAttribution(null)).toBeUndefined();
  });

  it("credits a partner's landing page without utm parameters, with or without a trailing slash", () => {
    visit('/partners/sparkyclub/');
    expect(captureCampaignAttribution({path: '/partners/sparkyclub', name: 'sparkyclub'})).toMatchObject({
      campaign_source: 'sparkyclub',
      campaign_medium: 'referral',
      campaign_name: 'sparkyclub_launch',
      campaign_landing_path: '/partners/sparkyclub/',
    });
  });

  it('marks test campaigns in the analytics properties and leaves out the expiry', () => {
    expect(campaignEventProperties(stored({campaign_name: 'spring_qa'}))).toEqual({
      campaign_source: 'trade_show',
      campaign_medium: 'event',
      campaign_name: 'spring_qa',
      campaign_content: 'unspecified',
      campaign_landing_path: '/',
      campaign_captured_at: expect.any(String),
      analytics_test: true,
    });
    expect(campaignEventProperties(stored())).toMatchObject({analytics_test: false});
    expect(campaignEventProperties(undefined)).toEqual({});
  });
});
