import {Suspense, useEffect, type ReactNode} from 'react';
import {useAuth} from '../auth/AuthProvider.tsx';
import {LoginPage} from '../auth/LoginPage.tsx';
import {CheckEmailPage, ConfirmEmailChangePage, ResetPasswordPage, VerifyEmailPage, type CheckEmailState} from '../auth/AccountLinkPages.tsx';
import {PLATFORM_CAPABILITIES} from '../auth/platformCapabilities.ts';
import {IosInstallPrompt} from './IosInstallPrompt.tsx';
import {navigateWithTransition} from './navigation.ts';
import {preloadStepsFor} from '../certificates/steps/stepLoaders.ts';
import {LoadingScreen} from '../ui/LoadingScreen.tsx';
import {FeedbackPage, OnboardingRoute, SignupPage, usePreloadSignedInPages, VerifyLabelPage} from './lazyPages.tsx';
import {SignedInArea} from './signedInApp.tsx';
import {ProtectedRoute} from './ProtectedRoute.tsx';
import {NavigationProvider, Redirect, Route, Switch, useNavigate, usePath} from '../platform/router.tsx';
import {usePrecacheRefresh, useVersionCheck} from './versionCheck.ts';
import {configureLiveChat} from '../platform/liveChat.ts';
import {LiveChatSheet} from './layout/LiveChatSheet.tsx';
import {supportSettings} from './supportSettings.ts';

configureLiveChat(supportSettings.liveChatUrl);

export function PublicPage({children}: {children?: ReactNode}) {
  return <main className="page-content">{children}</main>;
}

/** The sign-in form is for signed-out visitors; a signed-in member goes on to the dashboard. */
function SignedOutOnly({children}: {children?: ReactNode}) {
  const {user, isLoading} = useAuth();
  const navigate = useNavigate();
  useEffect(() => {
    if (!isLoading && user) navigate('/dashboard', {replace: true});
  }, [isLoading, user, navigate]);
  return user && !isLoading ? null : <>{children}</>;
}

function Routes() {
  return (
    <Suspense fallback={<LoadingScreen variant="fullscreen" />}>
      <PublicRoutes />
    </Suspense>
  );
}

function PublicRoutes() {
  return (
    <Switch>
      <Route path="/login">
        <PublicPage>
          <SignedOutOnly>
            <LoginPage />
          </SignedOutOnly>
        </PublicPage>
      </Route>
      <Route path="/signup">
        {PLATFORM_CAPABILITIES.canRegisterOrganization ? (
          <PublicPage>
            <SignupPage />
          </PublicPage>
        ) : (
          <Redirect to="/login" />
        )}
      </Route>
      <Route path="/check-email">
        <PublicPage>
          <CheckEmailPage navigationState={window.history.state as CheckEmailState | null} />
        </PublicPage>
      </Route>
      <Route path="/verify-email">
        <PublicPage>
          <VerifyEmailPage />
        </PublicPage>
      </Route>
      <Route path="/confirm-email-change">
        <PublicPage>
          <ConfirmEmailChangePage />
        </PublicPage>
      </Route>
      <Route path="/reset-password">
        <PublicPage>
          <ResetPasswordPage />
        </PublicPage>
      </Route>
      <Route path="/feedback">
        <PublicPage>
          <FeedbackPage />
        </PublicPage>
      </Route>
      <Route path="/verify/:labelId">
        <PublicPage>
          <VerifyLabelPage />
        </PublicPage>
      </Route>
      <Route path="/onboarding">
        <ProtectedRoute>
          <Suspense fallback={<LoadingScreen />}>
            <OnboardingRoute />
          </Suspense>
        </ProtectedRoute>
      </Route>
      <Route>
        <ProtectedRoute>
          <SignedInArea />
        </ProtectedRoute>
      </Route>
    </Switch>
  );
}

/** The router and the whole route table. */
export function App() {
  const path = usePath();
  useEffect(() => preloadStepsFor(path), [path]);
  usePreloadSignedInPages();
  usePrecacheRefresh();
  useVersionCheck();
  return (
    <NavigationProvider navigate={navigateWithTransition}>
      <Routes />
      <IosInstallPrompt />
      <LiveChatSheet />
    </NavigationProvider>
  );
}
