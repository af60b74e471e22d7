import {describe, expect, it} from 'vitest';
import {contentSecurityPolicy} from './boot/indexPage.ts';
import {readSupportSettings, supportConnectOrigins, supportFrameOrigins, supportSettingProblems} from './supportSettings.ts';

const ALL = {
  VITE_LIVE_CHAT_URL: 'https://chat.vendor.example/widget/abc',
  VITE_REVIEW_URL: 'https://reviews.example/evaluate/kelvanor',
  VITE_BOOK_DISCOVERY_URL: 'https://book.example/discovery',
  VITE_BOOK_ONBOARDING_URL: 'https://book.example/onboarding',
  VITE_STATUS_PAGE_URL: 'https://status.example/',
  VITE_FEATURE_REQUEST_BOARD_URL: 'https://ideas.example',
  VITE_FEATURE_REQUEST_COMPANY_ID: 'co-1',
  VITE_PARTNER_PROGRAMME_URL: 'https://kelvanor.example/partners',
};

const directives = (policy: string) => Object.fromEntries(policy.split('; ').map((d) => [d.split(' ')[0], d.slice(d.indexOf(' ') + 1)]));

describe('support settings', () => {
  it('leaves every service off when unset, or set to something other than https', () => {
    const plain = readSupportSettings({
      VITE_LIVE_CHAT_URL: 'http://chat.example',
      VITE_STATUS_PAGE_URL: 'javascript:alert(1)',
      VITE_FEATURE_REQUEST_BOARD_URL: 'https://ideas.example',
    });
    expect(plain).toEqual(readSupportSettings({}));
    expect(plain).toMatchObject({liveChatUrl: null, statusPageUrl: null, featureRequests: null, reviewUrl: null, booking: {discovery: null, onboarding: null}});
  });

  it.each([
    [{}, []],
    [{VITE_LIVE_CHAT_URL: 'https://chat.vendor.example/x'}, []],
    [{VITE_LIVE_CHAT_URL: 'http://chat.vendor.example/x'}, ['VITE_LIVE_CHAT_URL must be an https address, not "http://chat.vendor.example/x".']],
    [{VITE_LIVE_CHAT_URL: 'https://app.kelvanor.example/chat'}, ['VITE_LIVE_CHAT_URL must be on another origin than the app (https://app.kelvanor.example).']],
  ])('the build checks the chat address %j', (env, problems) => {
    expect(supportSettingProblems(env, ['https://app.kelvanor.example', 'http://127.0.0.1:8765'])).toEqual(problems);
  });

  it('puts only the configured origins in the page policy and never a third-party script', () => {
    const settings = readSupportSettings(ALL);
    const page = (frames: string[], connect: string[]) =>
      directives(
        contentSecurityPolicy(
          {version: '1', apiOrigin: 'http://127.0.0.1:8000', syncOrigin: 'http://127.0.0.1:8765', serviceOrigins: connect, frameOrigins: frames},
          ["'sha256-abc='"],
        ),
      );
    const configured = page(supportFrameOrigins(settings), supportConnectOrigins(settings));
    expect(configured['frame-src']).toBe('https://chat.vendor.example');
    expect(configured['connect-src']).toContain('https://status.example');
    for (const key of ['script-src', 'script-src-elem']) expect(configured[key]).toBe("'self' 'sha256-abc='");
    expect(Object.values(configured).join(' ')).not.toMatch(/ideas\.example|book\.example|reviews\.example|kelvanor\.example/);

    const unset = page(supportFrameOrigins(readSupportSettings({})), supportConnectOrigins(readSupportSettings({})));
    expect(unset['frame-src']).toBe("'none'");
    expect(unset['connect-src']).not.toContain('https:');
  });
});
