import type {AuthProviderProps} from '../auth/AuthProvider.tsx';
import {guardRecoveryNavigation, hasUnsavedRecovery, subscribeRecovery} from '../offline/drafts.ts';

/**
 * What the session needs of the draft store: sign-out (from any of its entries)
 * is refused while input is not yet saved, and a sign-out in another tab gives
 * this tab the grace to recover it.
 */
export const sessionRecovery = {
  guardSignOut: guardRecoveryNavigation,
  recovery: {hasUnsavedRecovery, subscribeRecovery},
} satisfies Pick<AuthProviderProps, 'guardSignOut' | 'recovery'>;
