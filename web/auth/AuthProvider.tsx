import {createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode} from 'react';
import {toast} from 'sonner';
import {API_BASE_URL} from '../platform/config.ts';
import {getNetworkState, useNetworkState} from '../platform/networkState.ts';
import {authFetch, type TokenRefreshResult} from '../data/authFetch.ts';
import {readApiErrorMessage, readAuthError} from '../data/apiErrors.ts';
import {decodeAccessToken, sessionUserFromClaims, type SessionUser} from './accessToken.ts';
import {onAppResume} from './appResume.ts';
import {normaliseEmail, upsertKnownUser, type KnownUser} from './knownUsers.ts';
import {SessionEndedDialog, type RecoveryStatus} from './SessionEndedDialog.tsx';
import {refreshWithRetries, sendRefreshRequest, withSessionRefreshLock, type RefreshAttemptResult} from './sessionRefresh.ts';
import {readDurableToken, readStoredToken, removeStoredTokenIf, storeToken, subscribeStoredToken} from './tokenStore.ts';

export {AUTH_TOKEN_KEY} from './tokenStore.ts';

const EXPIRY_CHECK_MS = 30_000;
const REFRESH_MARGIN_MS = 600_000;
const FAILED_REFRESH_BACKOFF_MS = 30_000;
const ADOPT_MIN_WAIT_MS = 30_000;
const ADOPT_MAX_WAIT_MS = 300_000;
/** Grace between a session that could not be renewed and the sign-out. */
export const SESSION_END_GRACE_MS = 20_000;

export type LoginResponse =
  | {access_token: string; requiresMfa?: undefined; requiresMfaSetup?: undefined; challengeToken?: undefined}
  | {requiresMfa: true; challengeToken: string; access_token?: undefined; requiresMfaSetup?: undefined}
  | {requiresMfaSetup: true; challengeToken: string; access_token?: undefined; requiresMfa?: undefined};

/** Where a member returns to when they sign in again after a session end. */
export interface SessionReturnTarget {
  path: string;
  subject: string;
  companyId: string | null;
}

/** A session end under way: when the grace runs out, and whether the sync server refused the token. */
export interface SessionEndState {
  deadline: number;
  syncRejected: boolean;
}

/** The page to come back to: path, query and hash, or the dashboard from the sign-in page. */
export function sessionReturnPath(location: Pick<Location, 'pathname' | 'search' | 'hash'>): string {
  if (location.pathname === '/login' || location.pathname.startsWith('//')) return '/dashboard';
  return `${location.pathname}${location.search}${location.hash}`;
}

export interface AuthContextValue {
  apiToken: string | null;
  user: SessionUser | null;
  isLoading: boolean;
  sessionEnding: boolean;
  login(email: string, password: string): Promise<LoginResponse>;
  verifyMfaLogin(challengeToken: string, code: string, email: string, useRecoveryCode?: boolean): Promise<void>;
  confirmRequiredMfaSetup(challengeToken: string, code: string): Promise<{recoveryCodes: string[]; accessToken: string}>;
  completeAuthWithToken(token: string, email: string): Promise<void>;
  logout(): Promise<void>;
  requireSignIn(): void;
  offlineLogin(knownUser: KnownUser): void;
  refreshToken(options?: {force?: boolean}): Promise<TokenRefreshResult>;
}

const AuthContext = createContext<AuthContextValue | null>(null);

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error('useAuth must be used within an AuthProvider');
  return value;
}

/** The session where one is provided, else null: for parts that also render outside the signed-in app. */
export function useOptionalAuth(): AuthContextValue | null {
  return useContext(AuthContext);
}

export type Navigate = (path: string, options?: {replace?: boolean}) => void;

function historyNavigate(path: string, options?: {replace?: boolean}): void {
  if (options?.replace) window.history.replaceState(null, '', path);
  else window.history.pushState(null, '', path);
  window.dispatchEvent(new PopStateEvent('popstate'));
}

export interface AuthProviderProps {
  children: ReactNode;
  /** The router's navigate; plain history navigation when there is none. */
  navigate?: Navigate;
  apiBaseUrl?: string;
  /**
   * Asked before sign-out; answers false while unsaved recovery work exists
   * (and opens the recovery panel itself).
   */
  guardSignOut?: () => boolean;
  /**
   * The draft store's view of unsaved recovery work: a sign-out in another
   * tab then gives this tab the grace, and the session-end dialog says so.
   */
  recovery?: RecoveryStatus;
}

/**
 * The sign-in page opened with no token in localStorage: the form is painted
 * at once instead of after the durable copy has been looked for (IndexedDB's
 * first open on a new profile takes tens of milliseconds). The look still
 * runs, and a copy it finds signs the member in, which on the sign-in page
 * moves on to the dashboard as a session found at once would. Elsewhere the
 * page waits for the look, so that a restored session opens where it was.
 */
function paintsSignInAtOnce(): boolean {
  return typeof window !== 'undefined' && window.location.pathname === '/login' && readStoredToken() === null;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function AuthProvider({children, navigate = historyNavigate, apiBaseUrl = API_BASE_URL, guardSignOut, recovery}: AuthProviderProps) {
  const [apiToken, setApiToken] = useState<string | null>(null);
  const [user, setUser] = useState<SessionUser | null>(null);
  const [isLoading, setIsLoading] = useState(() => !paintsSignInAtOnce());
  const [sessionEnd, setSessionEnd] = useState<SessionEndState | null>(null);
  const sessionEnding = sessionEnd !== null;

  // Refs run ahead of rendered state: async work reads the newest values.
  const currentToken = useRef<string | null>(null);
  const generation = useRef(0);
  const inflight = useRef<Promise<TokenRefreshResult> | null>(null);
  const retryNotBefore = useRef(0);
  const nextCheckNotBefore = useRef(0);
  const endingToken = useRef<string | null>(null);
  const returnTarget = useRef<SessionReturnTarget | null>(null);
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  const guardRef = useRef(guardSignOut);
  guardRef.current = guardSignOut;
  const recoveryRef = useRef(recovery);
  recoveryRef.current = recovery;

  /** Stops a session end without signing out; the return target stays for the next sign-in. */
  const clearSessionEnd = useCallback(() => {
    endingToken.current = null;
    setSessionEnd(null);
  }, []);

  useEffect(() => {
    const stored = readStoredToken();
    const claims = decodeAccessToken(stored);
    if (stored && claims) {
      currentToken.current = stored;
      setApiToken(stored);
      setUser(sessionUserFromClaims(claims));
      setIsLoading(false);
      return;
    }
    if (stored) {
      storeToken(null);
      setIsLoading(false);
      return;
    }
    // No token in localStorage may mean a browser killed before it wrote the
    // token to disk: the durable copy keeps the member signed in, which
    // offline is the only way back to their unsaved work.
    let cancelled = false;
    const startGeneration = generation.current;
    void readDurableToken().then((durable) => {
      if (cancelled) return;
      const durableClaims = decodeAccessToken(durable);
      // A sign-in, sign-out or token from another tab meanwhile is newer than the copy.
      if (durable && durableClaims && generation.current === startGeneration && currentToken.current === null && readStoredToken() === null) {
        storeToken(durable);
        currentToken.current = durable;
        setApiToken(durable);
        setUser(sessionUserFromClaims(durableClaims));
      }
      setIsLoading(false);
    });
    return () => {
      cancelled = true;
    };
  }, []);

  /** Signs out at once and opens the sign-in page; the return target is kept. */
  const endSessionNow = useCallback(() => {
    const token = currentToken.current;
    generation.current++;
    currentToken.current = null;
    endingToken.current = null;
    retryNotBefore.current = 0;
    inflight.current = null;
    setSessionEnd(null);
    setApiToken(null);
    setUser(null);
    removeStoredTokenIf(token);
    navigateRef.current('/login', {replace: true});
  }, []);

  /**
   * The token can no longer be used: the screen stays as it is, under the
   * dialog, for the grace period, and the member's identity is kept so that
   * a sign-in of the same member here or in another tab carries on.
   */
  const beginSessionEnd = useCallback((token: string | null, syncRejected = false) => {
    if (endingToken.current !== null || token === null || token !== currentToken.current) return;
    const claims = decodeAccessToken(token);
    returnTarget.current = claims ? {path: sessionReturnPath(window.location), subject: claims.sub, companyId: claims.companyId} : null;
    endingToken.current = token;
    generation.current++;
    setApiToken(null);
    setSessionEnd({deadline: Date.now() + SESSION_END_GRACE_MS, syncRejected});
    removeStoredTokenIf(token);
  }, []);

  // The deadline: a timer, and again on focus, visibility and resume, because
  // timers stall in a hidden tab or a suspended app.
  useEffect(() => {
    if (!sessionEnd) return;
    const check = () => {
      if (endingToken.current !== null && Date.now() >= sessionEnd.deadline) endSessionNow();
    };
    const timer = setTimeout(check, Math.max(0, sessionEnd.deadline - Date.now()));
    const onVisibility = () => check();
    window.addEventListener('focus', check);
    document.addEventListener('visibilitychange', onVisibility);
    const stopResume = onAppResume(check);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('focus', check);
      document.removeEventListener('visibilitychange', onVisibility);
      stopResume();
    };
  }, [sessionEnd, endSessionNow]);

  const adoptToken = useCallback(
    (token: string, expectedSubject: string): boolean => {
      const claims = decodeAccessToken(token);
      if (!expectedSubject || !claims || claims.sub !== expectedSubject) return false;
      if (!Number.isFinite(claims.exp) || claims.exp * 1000 <= Date.now()) return false;
      if (endingToken.current !== null) {
        const ending = decodeAccessToken(endingToken.current);
        if (token === endingToken.current || claims.companyId !== (ending?.companyId ?? null)) return false;
        clearSessionEnd();
        returnTarget.current = null;
      }
      storeToken(token);
      currentToken.current = token;
      retryNotBefore.current = 0;
      const remaining = claims.exp * 1000 - Date.now();
      nextCheckNotBefore.current = Date.now() + Math.max(ADOPT_MIN_WAIT_MS, Math.min(ADOPT_MAX_WAIT_MS, remaining / 2));
      setApiToken(token);
      setUser(sessionUserFromClaims(claims));
      return true;
    },
    [clearSessionEnd],
  );

  const completeSignIn = useCallback(
    (token: string, email: string) => {
      const claims = decodeAccessToken(token);
      if (!claims) throw new Error('Login failed');
      const target = returnTarget.current;
      returnTarget.current = null;
      clearSessionEnd();
      generation.current++;
      currentToken.current = token;
      retryNotBefore.current = 0;
      nextCheckNotBefore.current = 0;
      storeToken(token);
      const sessionUser = sessionUserFromClaims(claims);
      setApiToken(token);
      setUser(sessionUser);
      upsertKnownUser({...sessionUser, email: normaliseEmail(email)});
      if (target && target.subject === claims.sub && target.companyId === claims.companyId) {
        navigateRef.current(target.path, {replace: true});
      } else {
        navigateRef.current('/dashboard');
      }
    },
    [clearSessionEnd],
  );

  const refreshToken = useCallback(
    ({force = false}: {force?: boolean} = {}): Promise<TokenRefreshResult> => {
      const token = currentToken.current;
      if (!token || endingToken.current !== null) return Promise.resolve({status: 'ended'});
      if (inflight.current) return inflight.current;
      if (!force && Date.now() < retryNotBefore.current) return Promise.resolve({status: 'retryable'});
      const startGeneration = generation.current;
      const subject = decodeAccessToken(token)?.sub ?? '';
      const takeStored = () => {
        const stored = readStoredToken();
        return stored && stored !== token && adoptToken(stored, subject) ? stored : null;
      };
      const run = (async (): Promise<TokenRefreshResult> => {
        let result: RefreshAttemptResult;
        try {
          result = await withSessionRefreshLock(apiBaseUrl, async (): Promise<RefreshAttemptResult> => {
            if (generation.current !== startGeneration) return {status: 'retryable'};
            const before = takeStored();
            if (before) return {status: 'success', token: before};
            const own = await refreshWithRetries(() => sendRefreshRequest(apiBaseUrl, authFetch), sleep);
            if (generation.current !== startGeneration) return own;
            if (own.status !== 'success') {
              // Another tab may have won the rotation while this one raced.
              const after = takeStored();
              return after ? {status: 'success', token: after} : own;
            }
            return adoptToken(own.token, subject) ? own : {status: 'retryable'};
          });
        } catch {
          retryNotBefore.current = Date.now() + FAILED_REFRESH_BACKOFF_MS;
          return {status: 'retryable'};
        }
        if (generation.current !== startGeneration) return {status: 'retryable'};
        if (result.status === 'ended') {
          beginSessionEnd(token);
          return {status: 'ended'};
        }
        if (result.status === 'retryable') {
          retryNotBefore.current = Date.now() + (result.retryAfterMs ?? FAILED_REFRESH_BACKOFF_MS);
          return result;
        }
        return {status: 'refreshed', token: result.token};
      })();
      inflight.current = run;
      void run.finally(() => {
        if (inflight.current === run) inflight.current = null;
      });
      return run;
    },
    [adoptToken, apiBaseUrl, beginSessionEnd],
  );

  // Expiry check: refresh a token that expires within ten minutes, while online.
  const networkStatus = useNetworkState().status;
  useEffect(() => {
    if (!apiToken) return;
    const check = () => {
      if (apiToken !== currentToken.current || Date.now() < nextCheckNotBefore.current) return;
      const claims = decodeAccessToken(apiToken);
      if (!claims) return;
      const expiresIn = Number.isFinite(claims.exp) ? claims.exp * 1000 - Date.now() : 0;
      if (expiresIn <= REFRESH_MARGIN_MS && getNetworkState().status === 'online') {
        refreshToken().catch(() => undefined);
      }
    };
    check();
    const interval = setInterval(check, EXPIRY_CHECK_MS);
    const onVisible = () => {
      if (document.visibilityState === 'visible') check();
    };
    window.addEventListener('focus', check);
    window.addEventListener('online', check);
    document.addEventListener('visibilitychange', onVisible);
    const stopResume = onAppResume(check);
    return () => {
      stopResume();
      clearInterval(interval);
      window.removeEventListener('focus', check);
      window.removeEventListener('online', check);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [apiToken, networkStatus, refreshToken]);

  const login = useCallback(
    async (email: string, password: string): Promise<LoginResponse> => {
      const normalised = normaliseEmail(email);
      const response = await authFetch(`${apiBaseUrl}/api/login`, {
        method: 'POST',
        headers: {'Content-Type': 'application/x-www-form-urlencoded'},
        body: new URLSearchParams({username: normalised, password}).toString(),
        credentials: 'include',
      });
      if (!response.ok) throw new Error(await readApiErrorMessage(response, 'Login failed'));
      const answer = (await response.json()) as LoginResponse;
      if (typeof answer.access_token === 'string' && answer.access_token) completeSignIn(answer.access_token, normalised);
      return answer;
    },
    [apiBaseUrl, completeSignIn],
  );

  const postJson = useCallback(
    (path: string, body: unknown) =>
      authFetch(`${apiBaseUrl}${path}`, {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        body: JSON.stringify(body),
        credentials: 'include',
      }),
    [apiBaseUrl],
  );

  const verifyMfaLogin = useCallback(
    async (challengeToken: string, code: string, email: string, useRecoveryCode = false): Promise<void> => {
      const response = await postJson('/api/mfa/login/verify', useRecoveryCode ? {challengeToken, recoveryCode: code} : {challengeToken, code});
      if (!response.ok) throw await readAuthError(response, 'MFA verification failed');
      const answer = (await response.json()) as {access_token?: unknown};
      if (typeof answer.access_token !== 'string' || !answer.access_token) throw new Error('MFA verification failed');
      completeSignIn(answer.access_token, normaliseEmail(email));
    },
    [completeSignIn, postJson],
  );

  const confirmRequiredMfaSetup = useCallback(
    async (challengeToken: string, code: string) => {
      const response = await postJson('/api/mfa/setup/confirm', {challengeToken, code});
      if (!response.ok) throw await readAuthError(response, 'MFA setup failed');
      const answer = (await response.json()) as {recoveryCodes?: unknown; access_token?: unknown};
      const recoveryCodes = Array.isArray(answer.recoveryCodes) ? answer.recoveryCodes.filter((c): c is string => typeof c === 'string') : [];
      return {recoveryCodes, accessToken: typeof answer.access_token === 'string' ? answer.access_token : ''};
    },
    [postJson],
  );

  const completeAuthWithToken = useCallback(async (token: string, email: string) => completeSignIn(token, normaliseEmail(email)), [completeSignIn]);

  const logout = useCallback(async () => {
    if (guardRef.current && !guardRef.current()) {
      toast.error('Your latest changes have not been saved. Recover them before signing out.');
      return;
    }
    clearSessionEnd();
    returnTarget.current = null;
    const token = currentToken.current;
    const hadSession = token !== null || user !== null;
    generation.current++;
    currentToken.current = null;
    setApiToken(null);
    setUser(null);
    storeToken(null);
    navigateRef.current('/login');
    if (!hadSession) return;
    toast.info('You have been logged out.');
    // Best effort: the device is signed out whatever the server says.
    await withSessionRefreshLock(apiBaseUrl, () =>
      authFetch(`${apiBaseUrl}/api/logout`, {
        method: 'POST',
        credentials: 'include',
        headers: token ? {Authorization: `Bearer ${token}`} : {},
      }),
    ).catch(() => undefined);
  }, [apiBaseUrl, clearSessionEnd, user]);

  const requireSignIn = useCallback(() => {
    if (currentToken.current !== null) beginSessionEnd(currentToken.current, true);
    else endSessionNow();
  }, [beginSessionEnd, endSessionNow]);

  // Other tabs: a removed token signs this tab out (after the grace when work
  // is unsaved), a new token of the same member is taken over.
  useEffect(
    () =>
      subscribeStoredToken((change) => {
        const held = currentToken.current;
        if (held === null) return;
        if (change.kind === 'removed') {
          generation.current++;
          if (recoveryRef.current?.hasUnsavedRecovery()) beginSessionEnd(held);
          else endSessionNow();
          return;
        }
        try {
          adoptToken(change.token, decodeAccessToken(held)?.sub ?? '');
        } catch {
          // An unreadable token from elsewhere changes nothing here.
        }
      }),
    [adoptToken, beginSessionEnd, endSessionNow],
  );

  const offlineLogin = useCallback(
    (knownUser: KnownUser) => {
      clearSessionEnd();
      returnTarget.current = null;
      generation.current++;
      currentToken.current = null;
      setApiToken(null);
      const {email: _email, ...sessionUser} = knownUser;
      setUser(sessionUser);
      toast.info(`Offline mode activated for ${knownUser.name}.`);
      navigateRef.current('/dashboard');
    },
    [clearSessionEnd],
  );

  const value = useMemo<AuthContextValue>(
    () => ({
      apiToken,
      user,
      isLoading,
      sessionEnding,
      login,
      verifyMfaLogin,
      confirmRequiredMfaSetup,
      completeAuthWithToken,
      logout,
      requireSignIn,
      offlineLogin,
      refreshToken,
    }),
    [
      apiToken,
      user,
      isLoading,
      sessionEnding,
      login,
      verifyMfaLogin,
      confirmRequiredMfaSetup,
      completeAuthWithToken,
      logout,
      requireSignIn,
      offlineLogin,
      refreshToken,
    ],
  );
  return (
    <AuthContext.Provider value={value}>
      {children}
      {sessionEnd && (
        <SessionEndedDialog
          syncRejected={sessionEnd.syncRejected}
          recovery={recovery}
          onSignIn={() => {
            if (endingToken.current !== null) endSessionNow();
          }}
        />
      )}
    </AuthContext.Provider>
  );
}
