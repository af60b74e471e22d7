import {StrictMode} from 'react';
import {createRoot} from 'react-dom/client';
import {AuthProvider} from '../auth/AuthProvider.tsx';
import {hasUnsavedRecovery, subscribeRecovery} from '../offline/drafts.ts';
import {AnalyticsProvider} from '../platform/analytics.tsx';
import {IdentifyAnalyticsUser} from './IdentifyAnalyticsUser.tsx';
import {App} from './App.tsx';
import {AppToaster} from './AppToaster.tsx';
import {BootHandoff} from './BootHandoff.tsx';
import {startApp} from './start.ts';
import {SyncProviders} from '../sync/SyncProviders.tsx';
import {ThemeProvider} from '../platform/theme.tsx';
import {markBackdropBlur} from '../ui/floating.ts';
import './styles.css';

markBackdropBlur();
startApp((root) =>
  createRoot(root).render(
    <StrictMode>
      <ThemeProvider defaultTheme="system" storageKey="shadcn-ui-theme">
        <BootHandoff />
        <AuthProvider recovery={{hasUnsavedRecovery, subscribeRecovery}}>
          <SyncProviders>
            <AnalyticsProvider>
              <App />
              <IdentifyAnalyticsUser />
              <AppToaster />
            </AnalyticsProvider>
          </SyncProviders>
        </AuthProvider>
      </ThemeProvider>
    </StrictMode>,
  ),
);
