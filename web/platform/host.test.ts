import {describe, expect, it} from 'vitest';
import {detectHost, mobilePlatform} from './host.ts';

describe('detectHost', () => {
  const mobile = (native: boolean) => ({isNativePlatform: () => native, getPlatform: () => 'android'});
  it.each([
    [{__KELVANOR_SHELL__: true}, 'desktop-shell'],
    [{__KELVANOR_SHELL__: 'true'}, 'browser'],
    [{__KELVANOR_MOBILE__: mobile(true)}, 'mobile-shell'],
    [{__KELVANOR_MOBILE__: mobile(false)}, 'browser'],
    [
      {
        __KELVANOR_MOBILE__: {
          isNativePlatform: () => {
            throw new Error('x');
          },
        },
      },
      'browser',
    ],
    [{}, 'browser'],
  ])('%o is %s', (win, expected) => {
    expect(detectHost(win as never)).toBe(expected);
  });

  it('names the mobile platform only inside the mobile shell', () => {
    expect(mobilePlatform({__KELVANOR_MOBILE__: mobile(true)})).toBe('android');
    expect(mobilePlatform({__KELVANOR_MOBILE__: mobile(false)})).toBe('');
  });
});
