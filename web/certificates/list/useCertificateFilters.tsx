import {useCallback, useEffect, useMemo, useRef, useState} from 'react';
import {
  CERTIFICATES_RETURN_PATH_KEY,
  certificateFiltersKey,
  certificatesReturnPath,
  effectiveFilterQuery,
  filtersFromQuery,
  filtersToQuery,
  type CertificateListFilters,
} from './certificateList.ts';

// The list's filter state lives in the address (so a link or the back button restores it)
// and in local storage per company and user (so coming back to a bare "/certificates"
// after opening a certificate restores it too). Storage that refuses a write costs only
// the restore, never the filter itself.

function read(storage: Storage | undefined, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(storage: Storage | undefined, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // Private mode or a full quota: the address still holds the filters.
  }
}

function currentSearch(): string {
  return window.location.search.replace(/^\?/, '');
}

function persist(key: string, query: string): void {
  const filterQuery = filtersToQuery(filtersFromQuery(query));
  write(globalThis.localStorage, key, filterQuery);
  write(globalThis.sessionStorage, CERTIFICATES_RETURN_PATH_KEY, certificatesReturnPath(filterQuery));
  if (currentSearch() !== query) {
    const {pathname, hash} = window.location;
    window.history.replaceState(window.history.state, '', `${pathname}${query ? `?${query}` : ''}${hash}`);
  }
}

export interface CertificateFilterScope {
  companyId: string | null | undefined;
  userId: string | null | undefined;
}

export function useCertificateFilters(scope: CertificateFilterScope) {
  const key = certificateFiltersKey(scope.companyId, scope.userId);
  const resolve = useCallback(() => effectiveFilterQuery(currentSearch(), read(globalThis.localStorage, key)), [key]);
  const [query, setQuery] = useState(resolve);

  // A new scope (another user signs in) or a history step reads the address again.
  useEffect(() => {
    setQuery(resolve());
    const onPop = () => setQuery(resolve());
    window.addEventListener('popstate', onPop);
    return () => window.removeEventListener('popstate', onPop);
  }, [resolve]);

  useEffect(() => persist(key, query), [key, query]);

  const filters = useMemo(() => filtersFromQuery(query), [query]);
  const latest = useRef(filters);
  latest.current = filters;

  const update = useCallback(
    (change: Partial<CertificateListFilters> | ((current: CertificateListFilters) => CertificateListFilters)) => {
      const next = typeof change === 'function' ? change(latest.current) : {...latest.current, ...change};
      latest.current = next;
      const nextQuery = filtersToQuery(next, currentSearch());
      persist(key, nextQuery);
      setQuery(nextQuery);
    },
    [key],
  );

  return {filters, query, setFilters: update};
}
