import {useEffect, useState} from 'react';
import {API_BASE_URL} from '../platform/config.ts';
import {SESSION_EXPIRED_MESSAGE} from '../data/authFetch.ts';
import {ASSET_PATH_PREFIX} from '../data/assetPaths.ts';
import {useAuthenticatedFetch} from './useAuthenticatedFetch.ts';

export interface AuthorizedImage {
  /** A blob: address of the loaded image, or the reference itself when it needs no token. */
  src: string | null;
  loading: boolean;
  failed: boolean;
}

/** Images already loaded, by address: a photo shown in a list and again in its viewer is fetched once. */
const CACHE_LIMIT = 48;
const cache = new Map<string, Blob>();

function remember(address: string, blob: Blob): void {
  cache.delete(address);
  cache.set(address, blob);
  while (cache.size > CACHE_LIMIT) cache.delete(cache.keys().next().value!);
}

/** Forgets every loaded image (the signed-in account changed). */
export function clearAuthorizedImageCache(): void {
  cache.clear();
}

// Another account in this window must never be shown the previous one's images.
(globalThis as {addEventListener?: (type: string, listener: () => void) => void}).addEventListener?.('offline-owner-changed', clearAuthorizedImageCache);

/**
 * The bytes of a stored image at an address of the API, from the cache or through the member's
 * authenticated fetch (which renews the session once on a 401). Throws on any refusal: the server
 * answers an image the member may not read as absent.
 */
export async function loadAuthorizedImage(
  address: string,
  fetchWithAuth: (url: string, init?: RequestInit) => Promise<Response>,
  signal?: AbortSignal,
): Promise<Blob> {
  const cached = cache.get(address);
  if (cached) return cached;
  const response = await fetchWithAuth(address, signal ? {signal} : undefined);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const blob = await response.blob();
  remember(address, blob);
  return blob;
}

/** The server's own address of an asset path ("/api/assets/..."), without any cache-busting query. */
function assetAddress(reference: string): string | null {
  const path = reference.split('?')[0]!;
  if (!path.startsWith(ASSET_PATH_PREFIX)) return null;
  return `${API_BASE_URL}${path}`;
}

/**
 * Images the server keeps for a company (logo, signatures) are served only
 * with the member's token, so an <img> cannot load them by address. This
 * fetches them with the authenticated fetch and hands back a blob: URL, freed
 * when the reference changes or the screen goes. A data: or blob: reference
 * is used as it is.
 */
export function useAuthorizedImage(reference: string | null | undefined): AuthorizedImage {
  const fetchWithAuth = useAuthenticatedFetch();
  const [state, setState] = useState<AuthorizedImage>({src: null, loading: false, failed: false});

  useEffect(() => {
    if (!reference) {
      setState({src: null, loading: false, failed: false});
      return;
    }
    if (/^(data|blob):/.test(reference)) {
      setState({src: reference, loading: false, failed: false});
      return;
    }
    const address = assetAddress(reference);
    if (!address) {
      // Only the server's own asset paths are loaded; anything else stays unshown.
      setState({src: null, loading: false, failed: true});
      return;
    }
    const controller = new AbortController();
    let objectUrl: string | null = null;
    const cached = cache.get(address);
    if (cached) {
      // Each mount has its own blob: address, so one screen's revocation never blanks another's image.
      objectUrl = URL.createObjectURL(cached);
      setState({src: objectUrl, loading: false, failed: false});
      return () => URL.revokeObjectURL(objectUrl!);
    }
    setState({src: null, loading: true, failed: false});
    loadAuthorizedImage(address, fetchWithAuth, controller.signal)
      .then((blob) => {
        if (controller.signal.aborted) return;
        objectUrl = URL.createObjectURL(blob);
        setState({src: objectUrl, loading: false, failed: false});
      })
      .catch((error: unknown) => {
        if (controller.signal.aborted) return;
        if (!(error instanceof Error && error.message === SESSION_EXPIRED_MESSAGE)) {
          console.warn('[AuthorizedImage] image could not be loaded:', error instanceof Error ? error.message : error);
        }
        setState({src: null, loading: false, failed: true});
      });
    return () => {
      controller.abort();
      if (objectUrl) URL.revokeObjectURL(objectUrl);
    };
    // A new token (every refresh) must not reload the image.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [reference]);

  return state;
}
