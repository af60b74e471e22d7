import {StrictMode} from 'react';
import {createRoot} from 'react-dom/client';
import {AuthProvider, useAuth} from '../../../web/auth/AuthProvider.tsx';
import {SyncProviders} from '../../../web/sync/SyncProviders.tsx';
import {EicrReportLoader} from '../../../web/certificates/eicr/editor/EicrReportLoader.tsx';
import {hasUnsavedRecovery, subscribeRecovery} from '../../../web/offline/drafts.ts';
import {Toaster} from '../../../web/ui/toaster.tsx';
import '../../../web/app/styles.css';

// The report named in the address, opened as the EICR route opens it once the
// member is signed in.
function Screen() {
  const {user, isLoading} = useAuth();
  const reportId = new URLSearchParams(location.search).get('report');
  if (isLoading || !user || !reportId) return <p data-testid="signed-out">{isLoading ? 'loading' : 'signed out'}</p>;
  return <EicrReportLoader reportId={reportId} initialStep={1} onFinish={() => undefined} />;
}

const root = document.getElementById('root');
if (!root) throw new Error('Missing #root element');
createRoot(root).render(
  <StrictMode>
    <AuthProvider recovery={{hasUnsavedRecovery, subscribeRecovery}}>
      <SyncProviders>
        <Screen />
      </SyncProviders>
      <Toaster />
    </AuthProvider>
  </StrictMode>,
);
