import {useCallback, useMemo} from 'react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {roleHasPermission, type Permission} from '../../data/roles.ts';

/** The signed-in role and what it may do; the row rules on the server decide independently. */
export function usePermissions(): {role: string | null; can: (permission: Permission) => boolean} {
  const role = useAuth().user?.role ?? null;
  const can = useCallback((permission: Permission) => roleHasPermission(role, permission), [role]);
  return useMemo(() => ({role, can}), [role, can]);
}
