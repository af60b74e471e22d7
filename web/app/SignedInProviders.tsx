import type {ReactNode} from 'react';
import {PlacesProvider} from '../certificates/sections/placesService.tsx';
import {SyncProviders} from '../sync/SyncProviders.tsx';
import {bindSessionRecovery} from './sessionRecoveryBinding.ts';
import {sessionRecovery} from './sessionRecovery.ts';

// The draft store loads with this layer: from now on sign-out asks it.
bindSessionRecovery(sessionRecovery);

/** The providers a session runs under: the sync client with its workers, then the address lookup of the editors. */
export function SignedInProviders({children}: {children?: ReactNode}) {
  return (
    <SyncProviders>
      <PlacesProvider>{children}</PlacesProvider>
    </SyncProviders>
  );
}
