import {renderHook, waitFor} from '@testing-library/react';
import {beforeEach, describe, expect, it, vi} from 'vitest';

const fetchWithAuth = vi.fn(async (_url: string, _init?: RequestInit) => new Response(new Blob(['jpeg-bytes'], {type: 'image/jpeg'})));
vi.mock('./useAuthenticatedFetch.ts', () => ({useAuthenticatedFetch: () => fetchWithAuth}));
const {useAuthorizedImage, clearAuthorizedImageCache, loadAuthorizedImage} = await import('./useAuthorizedImage.ts');

let made = 0;
const revoked: string[] = [];
beforeEach(() => {
  fetchWithAuth.mockClear();
  clearAuthorizedImageCache();
  made = 0;
  revoked.length = 0;
  URL.createObjectURL = () => `blob:image-${++made}`;
  URL.revokeObjectURL = (url: string) => void revoked.push(url);
});

describe('useAuthorizedImage', () => {
  it('loads a stored image once, gives each screen its own blob address and frees it on unmount', async () => {
    const first = renderHook(() => useAuthorizedImage('/api/assets/observation/k1.jpg'));
    await waitFor(() => expect(first.result.current.src).toBe('blob:image-1'));
    const second = renderHook(() => useAuthorizedImage('/api/assets/observation/k1.jpg'));
    await waitFor(() => expect(second.result.current.src).toBe('blob:image-2'));
    expect(fetchWithAuth).toHaveBeenCalledTimes(1);
    first.unmount();
    expect(revoked).toEqual(['blob:image-1']);
    expect(second.result.current.src).toBe('blob:image-2');
    second.unmount();
    expect(revoked).toEqual(['blob:image-1', 'blob:image-2']);
  });

  it('loads nothing for an address outside the API, and fetches again after the account changes', async () => {
    const outside = renderHook(() => useAuthorizedImage('https://elsewhere.example/x.jpg'));
    await waitFor(() => expect(outside.result.current.failed).toBe(true));
    expect(fetchWithAuth).not.toHaveBeenCalled();
    renderHook(() => useAuthorizedImage('/api/assets/observation/k2.jpg')).unmount();
    await waitFor(() => expect(fetchWithAuth).toHaveBeenCalledTimes(1));
    window.dispatchEvent(new Event('offline-owner-changed'));
    const again = renderHook(() => useAuthorizedImage('/api/assets/observation/k2.jpg'));
    await waitFor(() => expect(again.result.current.src).not.toBeNull());
    expect(fetchWithAuth).toHaveBeenCalledTimes(2);
  });

  it('keeps no refusal: an image answered as absent fails each time it is asked for, and one that loads is kept', async () => {
    const answers = [new Response('Not Found', {status: 404}), new Response('Not Found', {status: 404}), new Response(new Blob(['png']))];
    const fetch = vi.fn(async () => answers.shift()!);
    const address = 'http://api.test/api/assets/observation/k3.png';
    await expect(loadAuthorizedImage(address, fetch)).rejects.toThrow('HTTP 404');
    await expect(loadAuthorizedImage(address, fetch)).rejects.toThrow('HTTP 404');
    const blob = await loadAuthorizedImage(address, fetch);
    expect(await loadAuthorizedImage(address, fetch)).toBe(blob);
    expect(fetch).toHaveBeenCalledTimes(3);
  });
});
