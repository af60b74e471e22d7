import {StrictMode, useState} from 'react';
import {createRoot} from 'react-dom/client';
import {AuthProvider} from '../../../web/auth/AuthProvider.tsx';
import {hasUnsavedRecovery, subscribeRecovery} from '../../../web/offline/drafts.ts';
import {SyncProviders} from '../../../web/sync/SyncProviders.tsx';
import {AssociatedCertificatePicker} from '../../../web/certificates/associated/AssociatedCertificatePicker.tsx';
import '../../../web/app/styles.css';

// The picker as a certificate form opens it, inside the app's own session and sync
// providers, with the serial it hands back shown for the browser test to read.
function Harness() {
  const [open, setOpen] = useState(false);
  const [chosen, setChosen] = useState('');
  return (
    <main className="p-4 font-sans">
      <button type="button" onClick={() => setOpen(true)}>
        Choose associated certificate
      </button>
      <output data-testid="chosen">{chosen}</output>
      <AssociatedCertificatePicker isOpen={open} onOpenChange={setOpen} onSelect={setChosen} />
    </main>
  );
}

const root = document.getElementById('root');
if (!root) throw new Error('Missing #root element');
createRoot(root).render(
  <StrictMode>
    <AuthProvider recovery={{hasUnsavedRecovery, subscribeRecovery}}>
      <SyncProviders>
        <Harness />
      </SyncProviders>
    </AuthProvider>
  </StrictMode>,
);
