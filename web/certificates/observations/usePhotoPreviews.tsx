import {useEffect, useRef, useState} from 'react';
import {API_BASE_URL} from '../../platform/config.ts';
import {useAuthenticatedFetch} from '../../auth/useAuthenticatedFetch.ts';
import {loadAuthorizedImage} from '../../auth/useAuthorizedImage.ts';
import {resolvePhotoSource} from '../../offline/rules/photoReferences.ts';
import {getPhotoBlob} from '../../offline/photoStore.ts';

export type PhotoPreview = {status: 'loading'} | {status: 'ready'; url: string} | {status: 'unreadable'};

/**
 * Displayable addresses for photo references. Local photos come from this
 * device's store and server photos through the authorised image loader, both as
 * object URLs of our own origin, so a marked-up copy can be drawn on a canvas
 * without tainting it. References that point anywhere else are never loaded.
 */
export function usePhotoPreviews(refs: readonly string[]): Map<string, PhotoPreview> {
  const authFetch = useAuthenticatedFetch();
  const fetchRef = useRef(authFetch);
  fetchRef.current = authFetch;
  const [previews, setPreviews] = useState<Map<string, PhotoPreview>>(() => new Map());
  const owned = useRef(new Map<string, string>());
  const key = refs.join('\u0000');

  useEffect(() => {
    let cancelled = false;
    const wanted = new Set(refs);
    for (const [ref, url] of owned.current) {
      if (!wanted.has(ref)) {
        URL.revokeObjectURL(url);
        owned.current.delete(ref);
      }
    }
    const set = (ref: string, preview: PhotoPreview) => {
      if (cancelled) {
        if (preview.status === 'ready' && preview.url.startsWith('blob:')) URL.revokeObjectURL(preview.url);
        return;
      }
      if (preview.status === 'ready' && preview.url.startsWith('blob:')) owned.current.set(ref, preview.url);
      setPreviews((current) => new Map(current).set(ref, preview));
    };
    setPreviews((current) => new Map([...current].filter(([ref]) => wanted.has(ref))));
    for (const ref of refs) {
      if (owned.current.has(ref)) continue;
      const source = resolvePhotoSource(ref, API_BASE_URL);
      if (source.kind === 'unreadable') {
        set(ref, {status: 'unreadable'});
      } else if (source.kind === 'local') {
        set(ref, {status: 'loading'});
        getPhotoBlob(source.localId).then(
          (blob) => set(ref, blob ? {status: 'ready', url: URL.createObjectURL(blob)} : {status: 'unreadable'}),
          () => set(ref, {status: 'unreadable'}),
        );
      } else if (source.url.startsWith('data:')) {
        set(ref, {status: 'ready', url: source.url});
      } else {
        set(ref, {status: 'loading'});
        loadAuthorizedImage(source.url, fetchRef.current).then(
          (blob) => set(ref, {status: 'ready', url: URL.createObjectURL(blob)}),
          () => set(ref, {status: 'unreadable'}),
        );
      }
    }
    return () => {
      cancelled = true;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  useEffect(
    () => () => {
      for (const url of owned.current.values()) URL.revokeObjectURL(url);
      owned.current.clear();
    },
    [],
  );

  return previews;
}
