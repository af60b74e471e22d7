import {useMemo} from 'react';
import {API_BASE_URL} from '../platform/config.ts';
import {createAuthenticatedFetch} from '../data/authFetch.ts';
import {useAuth} from './AuthProvider.tsx';

/** The fetch for signed-in REST calls; a new function whenever the token or the session state changes. */
export function useAuthenticatedFetch() {
  const {apiToken, refreshToken, sessionEnding} = useAuth();
  return useMemo(() => createAuthenticatedFetch({apiBaseUrl: API_BASE_URL, apiToken, refreshToken, sessionEnding}), [apiToken, refreshToken, sessionEnding]);
}
