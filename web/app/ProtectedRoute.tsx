import {useEffect, type ReactNode} from 'react';
import {toast as sonnerToast} from 'sonner';
import {useAuth} from '../auth/AuthProvider.tsx';
import type {Role} from '../data/roles.ts';
import {LoadingScreen} from './LoadingScreen.tsx';
import {useNavigate} from './router.tsx';

export const PERMISSION_DENIED = "You don't have permission to access that page.";

/**
 * Shows its children to a signed-in member whose role is allowed. Signed out
 * leads to "/login"; a known role outside the list to "/dashboard" with a
 * toast. A member without a role on a restricted route sees nothing.
 */
export function ProtectedRoute({children, roles}: {children?: ReactNode; roles?: readonly Role[]}) {
  const {user, isLoading} = useAuth();
  const navigate = useNavigate();
  const role = user?.role ?? null;
  const refused = Boolean(user && roles && role && !(roles as readonly string[]).includes(role));
  useEffect(() => {
    if (isLoading) return;
    if (!user) {
      navigate('/login', {replace: true});
    } else if (refused) {
      sonnerToast.error(PERMISSION_DENIED);
      navigate('/dashboard', {replace: true});
    }
  }, [isLoading, user, refused, navigate]);
  if (isLoading) return <LoadingScreen variant="fullscreen" message="Authenticating..." />;
  if (!user) return null;
  if (roles && !(role && (roles as readonly string[]).includes(role))) return null;
  return <>{children}</>;
}
