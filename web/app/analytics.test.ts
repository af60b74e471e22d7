import {afterEach, describe, expect, it} from 'vitest';
import {buildAnalyticsSettings} from './analytics.tsx';

const g = globalThis as Record<string, unknown>;
afterEach(() => {
  delete g.__KELVANOR_SHELL__;
  delete g.__KELVANOR_MOBILE__;
});

describe('analytics settings per host', () => {
  it.each([
    ['browser', {}, 'Mozilla/5.0 (X11; Linux x86_64)', '/app-data', 'web', 'web', 'cookie'],
    ['desktop on Windows', {__KELVANOR_SHELL__: true}, 'Mozilla/5.0 (Windows NT 10.0)', 'https://eu.i.posthog.com', 'desktop', 'windows', 'localStorage'],
    ['desktop on a Mac', {__KELVANOR_SHELL__: true}, 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'https://eu.i.posthog.com', 'desktop', 'macos', 'localStorage'],
    ['desktop on Linux', {__KELVANOR_SHELL__: true}, 'Mozilla/5.0 (X11; Linux x86_64)', 'https://eu.i.posthog.com', 'desktop', 'desktop', 'localStorage'],
    ['mobile shell', {__KELVANOR_MOBILE__: {isNativePlatform: () => true}}, 'Mozilla/5.0 (Linux; Android 14)', 'https://eu.i.posthog.com', 'mobile', 'mobile', 'localStorage'],
  ])('%s', (_name, globals, userAgent, apiHost, runtime, platform, persistence) => {
    Object.assign(g, globals);
    const settings = buildAnalyticsSettings(userAgent);
    expect(settings).toMatchObject({apiHost, persistence, superProperties: {app_runtime: runtime, app_platform: platform}});
  });
});
