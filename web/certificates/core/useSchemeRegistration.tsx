import {useQuery} from '@rocicorp/zero/react';
import {useMemo} from 'react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {namedQueries} from '../../data/queries.ts';
import {isSchemeRegistrationComplete} from '../../domain/lockReport.ts';

/** Matches no company row, so that no one signed in reads no profile. */
const NO_COMPANY = 'no-company';

/**
 * The signed-in company's profile and whether its scheme registration is
 * complete; pages check it before locking, printing or e-mailing. The server
 * refuses a lock without it regardless.
 */
export function useSchemeRegistration() {
  const companyId = useAuth().user?.companyId ?? NO_COMPANY;
  const [profile] = useQuery(namedQueries.company_profile_0998c54a({p0: companyId}));
  return useMemo(() => ({isRegistrationComplete: isSchemeRegistrationComplete(profile), companyProfile: profile ?? null}), [profile]);
}
