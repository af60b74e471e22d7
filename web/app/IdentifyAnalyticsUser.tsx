import {useEffect} from 'react';
import {useAuth} from '../auth/AuthProvider.tsx';
import {useAnalytics} from '../platform/analytics.tsx';

/** Tells the analytics client who is signed in, whenever that changes. */
export function IdentifyAnalyticsUser() {
  const client = useAnalytics();
  const {user, isLoading} = useAuth();
  useEffect(() => {
    if (!client || isLoading || !user) return;
    const properties: Record<string, unknown> = {mfa_enabled: Boolean(user.mfaEnabled)};
    if (user.name) properties.name = user.name;
    if (user.role) properties.role = user.role;
    if (user.companyId) properties.company_id = user.companyId;
    if (user.position) properties.position = user.position;
    client.identify(user.id, properties);
  }, [client, isLoading, user]);
  return null;
}
