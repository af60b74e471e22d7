import {useEffect, type ReactNode} from 'react';
import {toast as sonnerToast} from 'sonner';
import {useAuth} from '../auth/AuthProvider.tsx';
import {ROLE_PERMISSIONS, type Role} from '../data/roles.ts';
import {LoadingScreen} from '../ui/LoadingScreen.tsx';
import {useNavigate, usePath} from '../platform/router.tsx';

export const PERMISSION_DENIED = "You don't have permission to access that page.";

/**
 * Shows its children to a signed-in member whose role is allowed. Signed out
 * leads to "/login"; a known role outside the list to "/dashboard" with a
 * toast. A member without a role on a restricted route sees nothing.
 */
export function ProtectedRoute({children, roles}: {children?: ReactNode; roles?: readonly Role[]}) {
  const {user, isLoading} = useAuth();
  const navigate = useNavigate();
  const path = usePath();
  const role = user?.role ?? null;
  const refused = Boolean(user && roles && role && !(roles as readonly string[]).includes(role));
  useEffect(() => {
    if (isLoading) return;
    if (!user) {
      navigate('/login', {replace: true});
    } else if (refused) {
      // One toast per refused address: the effect can run again, or the page
      // mount again, before the redirect commits (a view transition defers it,
      // and sync going live re-renders the tree); the repeat then updates the
      // toast of the same address instead of adding a second one.
      sonnerToast.error(PERMISSION_DENIED, {id: `permission-denied:${path}`});
      navigate('/dashboard', {replace: true});
    }
  }, [isLoading, user, refused, navigate, path]);
  if (isLoading) return <LoadingScreen variant="fullscreen" message="Authenticating..." />;
  if (!user) return null;
  if (roles && !(role && (roles as readonly string[]).includes(role))) return null;
  return <>{children}</>;
}

/**
 * The EICR, EIC and COC editors: "new" in place of an id starts a report, which
 * only a role that may create certificates can do (the server refuses anyone
 * else's new report, which would otherwise stay on the device unsynced). An
 * existing report opens for any member. One guard element serves both, so the
 * editor is not remounted when the first save moves it from "new" to its id.
 */
export function CertificateEditorGuard({children}: {children?: ReactNode}) {
  const starting = usePath().split('/')[2] === 'new';
  return <ProtectedRoute roles={starting ? ROLE_PERMISSIONS.create_certificate : undefined}>{children}</ProtectedRoute>;
}
