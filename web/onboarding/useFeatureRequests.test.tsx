import '../ui/test-setup.ts';
import {act, renderHook} from '@testing-library/react';
import {beforeEach, describe, expect, it, vi} from 'vitest';

const h = vi.hoisted(() => ({fetch: vi.fn(), error: vi.fn()}));
vi.mock('sonner', () => ({toast: {error: h.error}}));
vi.mock('../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1'}})}));
vi.mock('../auth/useAuthenticatedFetch.ts', () => ({useAuthenticatedFetch: () => h.fetch}));

const {featureRequestSsoUrl, useFeatureRequests} = await import('./useFeatureRequests.ts');
const TARGET = {boardUrl: 'https://ideas.example/board', companyId: 'co 1', ssoRedirectUrl: 'https://canny.io/api/redirects/sso'};

function fakeWindow() {
  return {opener: {} as unknown, closed: false, close: vi.fn(), location: {href: ''}};
}

beforeEach(() => {
  h.fetch.mockReset();
  h.error.mockReset();
});

describe('useFeatureRequests', () => {
  it('sends the window opened at the click to the sign-on address', async () => {
    const win = fakeWindow();
    vi.spyOn(window, 'open').mockReturnValue(win as unknown as Window);
    h.fetch.mockResolvedValue(new Response(JSON.stringify({token: 'jwt.token.here'}), {status: 200}));
    const {result} = renderHook(() => useFeatureRequests(TARGET));
    await act(() => result.current.openFeatureRequests());
    expect(win.opener).toBeNull();
    expect(win.location.href).toBe(featureRequestSsoUrl(TARGET, 'jwt.token.here'));
    expect(new URL(win.location.href).searchParams.get('companyID')).toBe('co 1');
    expect(h.error).not.toHaveBeenCalled();
  });

  it.each([
    ['offline', () => Promise.reject(new TypeError('Failed to fetch'))],
    ['a 503', async () => new Response('{"detail":"Feature requests are not configured on this server."}', {status: 503})],
    ['a blank token', async () => new Response('{"token":"  "}', {status: 200})],
  ])('closes the blank window and says so when %s', async (_name, answer) => {
    const win = fakeWindow();
    vi.spyOn(window, 'open').mockReturnValue(win as unknown as Window);
    h.fetch.mockImplementation(answer);
    const {result} = renderHook(() => useFeatureRequests(TARGET));
    await act(() => result.current.openFeatureRequests());
    expect(win.close).toHaveBeenCalled();
    expect(h.error).toHaveBeenCalledWith('Could not open feature requests', {description: 'Check your connection and try again.'});
    expect(result.current.isOpening).toBe(false);
  });
});
