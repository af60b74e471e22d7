import {StrictMode} from 'react';
import {createRoot} from 'react-dom/client';
import {Toaster} from '../ui/toaster.tsx';
import {AuthProvider} from '../auth/AuthProvider.tsx';
import {LoginPage} from '../auth/LoginPage.tsx';
import {SessionSummary} from '../auth/SessionSummary.tsx';
import {usePathname} from '../auth/usePathname.ts';
import {StatusPage} from './StatusPage.tsx';
import {SyncProviders} from './sync/SyncProviders.tsx';
import './styles.css';

function Screens() {
  const path = usePathname();
  if (path === '/login') return <LoginPage />;
  return (
    <>
      <StatusPage />
      <SessionSummary />
    </>
  );
}

const root = document.getElementById('root');
if (!root) throw new Error('Missing #root element');
createRoot(root).render(
  <StrictMode>
    <AuthProvider>
      <SyncProviders>
        <Screens />
      </SyncProviders>
      <Toaster />
    </AuthProvider>
  </StrictMode>,
);
