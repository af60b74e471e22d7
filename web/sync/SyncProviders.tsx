import type {ReactNode} from 'react';
import {useAuth} from '../auth/AuthProvider.tsx';
import {InitialDataPreload} from './InitialDataPreload.tsx';
import {SyncManager} from './SyncManager.tsx';
import {SyncProvider} from './SyncProvider.tsx';

/**
 * The sync layer as one piece of the provider tree, inside the session
 * provider: the sync client and its workers, then the application. The
 * signed-in background workers run while a member is signed in.
 */
export function SyncProviders({children}: {children: ReactNode}) {
  return (
    <SyncProvider>
      <SignedInWorkers />
      {children}
    </SyncProvider>
  );
}

function SignedInWorkers() {
  const {user} = useAuth();
  if (!user) return null;
  return (
    <>
      <InitialDataPreload />
      <SyncManager />
    </>
  );
}
