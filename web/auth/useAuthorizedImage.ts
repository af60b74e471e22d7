import {useEffect, useState} from 'react';
import {API_BASE_URL} from '../app/config.ts';
import {SESSION_EXPIRED_MESSAGE} from '../data/authFetch.ts';
import {ASSET_PATH_PREFIX} from '../data/assetPaths.ts';
import {useAuthenticatedFetch} from './useAuthenticatedFetch.ts';

export interface AuthorizedImage {
  /** A blob: address of the loaded image, or the reference itself when it needs no token. */
  src: string | null;
  loading: boolean;
  failed: boolean;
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
    setState({src: null, loading: true, failed: false});
    fetchWithAuth(address, {signal: controller.signal})
      .then(async (response) => {
        if (!response.ok) throw new Error(`HTTP ${response.status}`);
        const blob = await response.blob();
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
