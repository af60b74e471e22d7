import {afterEach, describe, expect, it, vi} from 'vitest';
import {buildAnalyticsSettings, redactOutgoingEvent, redactSecrets, startAnalyticsClient} from './analytics.tsx';
import {analyticsConnectOrigins} from './analyticsHosts.ts';
import {contentSecurityPolicy} from '../app/boot/indexPage.ts';

const g = globalThis as Record<string, unknown>;
afterEach(() => {
  delete g.__KELVANOR_SHELL__;
  delete g.__KELVANOR_MOBILE__;
});

describe('analytics settings per host', () => {
  it.each([
    ['browser', {}, 'Mozilla/5.0 (X11; Linux x86_64)', '/app-data', 'web', 'web', 'cookie'],
    ['desktop on Windows', {__KELVANOR_SHELL__: true}, 'Mozilla/5.0 (Windows NT 10.0)', 'https://eu.i.posthog.com', 'desktop', 'windows', 'localStorage'],
    [
      'desktop on a Mac',
      {__KELVANOR_SHELL__: true},
      'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)',
      'https://eu.i.posthog.com',
      'desktop',
      'macos',
      'localStorage',
    ],
    ['desktop on Linux', {__KELVANOR_SHELL__: true}, 'Mozilla/5.0 (X11; Linux x86_64)', 'https://eu.i.posthog.com', 'desktop', 'desktop', 'localStorage'],
    [
      'mobile shell',
      {__KELVANOR_MOBILE__: {isNativePlatform: () => true}},
      'Mozilla/5.0 (Linux; Android 14)',
      'https://eu.i.posthog.com',
      'mobile',
      'mobile',
      'localStorage',
    ],
  ])('%s', (_name, globals, userAgent, apiHost, runtime, platform, persistence) => {
    Object.assign(g, globals);
    const settings = buildAnalyticsSettings(userAgent);
    expect(settings).toMatchObject({apiHost, persistence, superProperties: {app_runtime: runtime, app_platform: platform}});
  });
});

describe('secrets in outgoing analytics', () => {
  const jwt = 'eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1LTEifQ.c2lnbmF0dXJlLXRleHQ';
  it.each([
    ['a signed token in a line', `session refreshed ${jwt} ok`, 'session refreshed [redacted] ok'],
    ['a bearer header', 'Authorization: Bearer abc.def-123', 'Authorization: "[redacted]" [redacted]'],
    ['a bearer value alone', 'sent Bearer abc.def-123 to the server', 'sent Bearer [redacted] to the server'],
    ['a password in JSON', '{"email":"a@b.c","password":"hunter2 2"}', '{"email":"a@b.c","password":"[redacted]"}'],
    ['recovery codes', 'recoveryCodes: ABCD-EFGH', 'recoveryCodes: "[redacted]"'],
    ['an MFA key', "mfa_secret='JBSWY3DPEHPK3PXP'", 'mfa_secret="[redacted]"'],
    ['an authenticator address', 'scan otpauth://totp/Kelvanor:a@b.c?secret=JBSWY3DP&issuer=K now', 'scan [redacted] now'],
    ['a token in a query string', '/reset?token=abc123&step=2', '/reset?token="[redacted]"&step=2'],
    ['an ordinary line', 'Saved 3 circuits on DB-1', 'Saved 3 circuits on DB-1'],
  ])('%s', (_name, text, expected) => {
    expect(redactSecrets(text)).toBe(expected);
  });

  it('cleans console lines inside a session recording and keeps the project key that ingestion needs', () => {
    const event = {
      event: '$snapshot',
      properties: {
        token: 'phc_project_key',
        distinct_id: 'u-1',
        $snapshot_data: [
          {type: 6, data: {plugin: 'rrweb/console@1', payload: {level: 'log', payload: [`"token ${jwt}"`, '{"password":"pw1"}']}}},
          {type: 3, data: {source: 5, text: 'Circuit 4'}},
        ],
      },
    };
    const sent = redactOutgoingEvent(event)!;
    expect(sent.properties!.token).toBe('phc_project_key');
    const [consoleLine, input] = sent.properties!.$snapshot_data as {data: {payload?: {payload: string[]}; text?: string}}[];
    expect(consoleLine!.data.payload!.payload).toEqual(['"token [redacted]"', '{"password":"[redacted]"}']);
    expect(input!.data.text).toBe('Circuit 4');
    expect(JSON.stringify(sent)).not.toContain('pw1');
    expect(event.properties.$snapshot_data[0]!.data.payload!.payload[1]).toBe('{"password":"pw1"}');
    expect(redactOutgoingEvent({event: 'x', properties: {refresh_token: 'r-1', nested: {password: 'p'}}})!.properties).toEqual({
      refresh_token: '[redacted]',
      nested: {password: '[redacted]'},
    });
  });
});

describe('the analytics client', () => {
  const fakeModule = () => {
    const calls: {init?: [string, Record<string, unknown>]; registered?: unknown; recording?: unknown} = {};
    const posthog = {
      init: vi.fn((key: string, options: Record<string, unknown>) => {
        calls.init = [key, options];
        (options.loaded as (instance: unknown) => void)(posthog);
      }),
      register: vi.fn((properties: unknown) => void (calls.registered = properties)),
      startSessionRecording: vi.fn((override: unknown) => void (calls.recording = override)),
      identify: vi.fn(),
      capture: vi.fn(),
    };
    return {calls, posthog, load: vi.fn(async () => ({default: posthog}))};
  };

  it('loads nothing without a project key', async () => {
    const {load} = fakeModule();
    expect(await startAnalyticsClient('', buildAnalyticsSettings(), load)).toBeNull();
    expect(load).not.toHaveBeenCalled();
  });

  it.each([
    ['browser', {}, '/app-data', 'cookie', true, undefined],
    ['desktop shell', {__KELVANOR_SHELL__: true}, 'https://eu.i.posthog.com', 'localStorage', false, {sampling: true}],
  ])('starts in the %s with the host settings, masked inputs and no remote script', async (_name, globals, apiHost, persistence, cookie, recording) => {
    Object.assign(g, globals);
    const {calls, posthog, load} = fakeModule();
    const client = await startAnalyticsClient('phc_key', buildAnalyticsSettings('Mozilla/5.0 (X11; Linux x86_64)'), load);
    expect(calls.init![0]).toBe('phc_key');
    expect(calls.init![1]).toMatchObject({
      api_host: apiHost,
      ui_host: 'https://eu.posthog.com',
      persistence,
      secure_cookie: cookie,
      cross_subdomain_cookie: cookie,
      autocapture: true,
      capture_pageview: 'history_change',
      capture_pageleave: true,
      respect_dnt: true,
      enable_recording_console_log: true,
      disable_external_dependency_loading: true,
      session_recording: {recordCrossOriginIframes: false, recordBody: false, recordHeaders: false, collectFonts: false, maskAllInputs: true},
      rageclick: {css_selector_ignorelist: expect.arrayContaining(['.ph-no-rageclick', '.ph-no-capture', 'input', '[type="number"]'])},
    });
    expect(calls.init![1].before_send).toBe(redactOutgoingEvent);
    expect(calls.registered).toMatchObject({app_runtime: recording ? 'desktop' : 'web', app_version: expect.any(String)});
    expect(calls.recording).toEqual(recording);
    client!.identify('u-1', {role: 'admin'});
    expect(posthog.identify).toHaveBeenCalledWith('u-1', {role: 'admin'});
  });

  it('stays off, with a warning and no error, when the client cannot load', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(await startAnalyticsClient('phc_key', buildAnalyticsSettings(), async () => Promise.reject(new Error('blocked')))).toBeNull();
    expect(warn).toHaveBeenCalledWith('[Analytics] the analytics client did not start', 'blocked');
    warn.mockRestore();
  });

  it('names the ingestion in the page policy only when a key is set', () => {
    const policy = (key: string) =>
      contentSecurityPolicy(
        {version: '1', apiOrigin: 'http://127.0.0.1:8000', syncOrigin: 'http://127.0.0.1:8765', serviceOrigins: analyticsConnectOrigins(key)},
        [],
      );
    const connect = (text: string) => text.split('; ').find((d) => d.startsWith('connect-src '))!;
    expect(connect(policy('phc_key'))).toContain('https://eu.i.posthog.com');
    expect(
      policy('phc_key')
        .split('; ')
        .find((d) => d.startsWith('script-src ')),
    ).toBe("script-src 'self'");
    expect(policy('  ')).not.toContain('posthog');
  });
});
