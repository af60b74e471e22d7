import {StrictMode} from 'react';
import {createRoot} from 'react-dom/client';
import {AuthProvider} from '../auth/AuthProvider.tsx';
import {AnalyticsProvider} from '../platform/analytics.tsx';
import {IdentifyAnalyticsUser} from './IdentifyAnalyticsUser.tsx';
import {App} from './App.tsx';
import {AppToaster} from './AppToaster.tsx';
import {BootHandoff} from './BootHandoff.tsx';
import {SessionProviders} from './SessionProviders.tsx';
import {lateSessionRecovery} from './sessionRecoveryBinding.ts';
import {startApp} from './start.ts';
import {ThemeProvider} from '../platform/theme.tsx';
import {markBackdropBlur} from '../ui/floating.ts';
import './styles.css';

markBackdropBlur();
startApp((root) =>
  createRoot(root).render(
    <StrictMode>
      <ThemeProvider defaultTheme="system" storageKey="shadcn-ui-theme">
        <BootHandoff />
        <AuthProvider {...lateSessionRecovery}>
          <AnalyticsProvider>
            <SessionProviders>
              <App />
            </SessionProviders>
            <IdentifyAnalyticsUser />
            <AppToaster />
          </AnalyticsProvider>
        </AuthProvider>
      </ThemeProvider>
    </StrictMode>,
  ),
);
