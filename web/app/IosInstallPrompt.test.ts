import {afterEach, describe, expect, it, vi} from 'vitest';
import {IOS_PROMPT_DISMISSED_KEY, shouldOfferIosInstall} from './IosInstallPrompt.tsx';

const SAFARI_IOS = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1';
const CHROME_IOS = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) CriOS/120.0 Mobile/15E148 Safari/604.1';
const SAFARI_MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15';

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  delete (navigator as unknown as Record<string, unknown>).maxTouchPoints;
  localStorage.clear();
  delete (globalThis as Record<string, unknown>).__KELVANOR_SHELL__;
});

function as(userAgent: string, {touchPoints = 5, standalone = false} = {}) {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(userAgent);
  vi.spyOn(navigator, 'platform', 'get').mockReturnValue(userAgent.includes('Macintosh') ? 'MacIntel' : 'iPhone');
  Object.defineProperty(navigator, 'maxTouchPoints', {configurable: true, get: () => touchPoints});
  vi.stubGlobal('matchMedia', (query: string) => ({matches: standalone && query.includes('standalone')}));
}

describe('iOS install prompt', () => {
  it.each([
    ['Safari on an iPhone', () => as(SAFARI_IOS), true],
    ['Safari on an iPad that reports a Mac', () => as(SAFARI_MAC, {touchPoints: 5}), true],
    ['Safari on a Mac', () => as(SAFARI_MAC, {touchPoints: 0}), false],
    ['Chrome on an iPhone', () => as(CHROME_IOS), false],
    ['started from the home screen', () => as(SAFARI_IOS, {standalone: true}), false],
    ['dismissed once', () => (as(SAFARI_IOS), localStorage.setItem(IOS_PROMPT_DISMISSED_KEY, '1')), false],
    ['in the desktop shell', () => (as(SAFARI_IOS), ((globalThis as Record<string, unknown>).__KELVANOR_SHELL__ = true)), false],
  ])('%s: %s', (_name, arrange, expected) => {
    arrange();
    expect(shouldOfferIosInstall()).toBe(expected);
  });
});
