import {useCallback, useEffect, useRef, useState} from 'react';
import {createImportSession, type ImportSession, type ImportSessionOptions} from './importSession.ts';

/** The current import of a screen; a replaced or finished screen revokes the old preview. */
export function useImportSession() {
  const [session, setSession] = useState<ImportSession | null>(null);
  const current = useRef<ImportSession | null>(null);
  const replace = useCallback((next: ImportSession | null) => {
    const previous = current.current;
    if (previous?.previewUrl) URL.revokeObjectURL(previous.previewUrl);
    current.current = next;
    setSession(next);
  }, []);
  useEffect(() => () => replace(null), [replace]);
  const start = useCallback(
    (options: ImportSessionOptions, preview?: Blob) => {
      const next = createImportSession(options, preview ? URL.createObjectURL(preview) : '');
      replace(next);
      return next;
    },
    [replace],
  );
  return {
    session,
    start,
    addRows: useCallback((n: number) => current.current?.addRows(n), []),
    complete: useCallback((count: number, message?: string) => current.current?.complete(count, message), []),
    fail: useCallback((message: string, retryable: boolean) => current.current?.fail(message, retryable), []),
    dismiss: useCallback(() => replace(null), [replace]),
  };
}
