import {useEffect, useRef} from 'react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {useAuthenticatedFetch} from '../../auth/useAuthenticatedFetch.ts';
import {API_BASE_URL} from '../../platform/config.ts';
import {useNavigate} from '../../platform/router.tsx';

/**
 * Sends a member with an active onboarding session to "/onboarding", asking
 * the server once per member while the layout is mounted. The member's
 * synchronised record says whether onboarding is done; until it is known
 * (undefined) the server is asked, which answers for itself.
 */
export function useOnboardingRedirect(hasCompletedOnboarding?: boolean): void {
  const {user} = useAuth();
  const authFetch = useAuthenticatedFetch();
  const navigate = useNavigate();
  const asked = useRef<string | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const userId = user?.id ?? null;
  useEffect(() => {
    if (!userId || hasCompletedOnboarding === true || asked.current === userId) return;
    asked.current = userId;
    authFetch(`${API_BASE_URL}/api/onboarding/session`)
      .then(async (response) => {
        if (!response.ok) throw new Error(`onboarding session: ${response.status}`);
        const body = (await response.json()) as {eligible?: boolean; session?: {status?: string} | null};
        if (mounted.current && body.eligible === true && body.session?.status === 'active') navigate('/onboarding', {replace: true});
      })
      .catch(() => {
        // Ask again on a later render.
        if (asked.current === userId) asked.current = null;
      });
  }, [userId, hasCompletedOnboarding, authFetch, navigate]);
}
