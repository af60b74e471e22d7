import {StrictMode} from 'react';
import {createRoot} from 'react-dom/client';
import {AuthProvider} from '../auth/AuthProvider.tsx';
import {AnalyticsProvider} from '../platform/analytics.tsx';
import {IdentifyAnalyticsUser} from './IdentifyAnalyticsUser.tsx';
import {App} from './App.tsx';
import {AppToaster} from './AppToaster.tsx';
import {BootHandoff} from './BootHandoff.tsx';
import {sessionRecovery} from './sessionRecovery.ts';
import {startApp} from './start.ts';
import {SyncProviders} from '../sync/SyncProviders.tsx';
import {PlacesProvider} from '../certificates/sections/placesService.tsx';
import {ThemeProvider} from '../platform/theme.tsx';
import {markBackdropBlur} from '../ui/floating.ts';
import './styles.css';

markBackdropBlur();
startApp((root) =>
  createRoot(root).render(
    <StrictMode>
      <ThemeProvider defaultTheme="system" storageKey="shadcn-ui-theme">
        <BootHandoff />
        <AuthProvider {...sessionRecovery}>
          <SyncProviders>
            <AnalyticsProvider>
              <PlacesProvider>
                <App />
              </PlacesProvider>
              <IdentifyAnalyticsUser />
              <AppToaster />
            </AnalyticsProvider>
          </SyncProviders>
        </AuthProvider>
      </ThemeProvider>
    </StrictMode>,
  ),
);
