import {Suspense, useEffect, type ReactNode} from 'react';
import {useAuth} from '../auth/AuthProvider.tsx';
import {LoginPage} from '../auth/LoginPage.tsx';
import {CheckEmailPage, ConfirmEmailChangePage, ResetPasswordPage, VerifyEmailPage, type CheckEmailState} from '../auth/AccountLinkPages.tsx';
import {PLATFORM_CAPABILITIES} from '../auth/platformCapabilities.ts';
import type {Role} from '../data/roles.ts';
import {AuthenticatedLayout} from './layout/AuthenticatedLayout.tsx';
import {IosInstallPrompt} from './IosInstallPrompt.tsx';
import {navigateWithTransition} from './navigation.ts';
import {preloadStepsFor} from '../certificates/steps/stepLoaders.ts';
import {CertificateLoadingSkeleton} from '../certificates/frame/CertificateLoadingSkeleton.tsx';
import {NotFoundPage} from '../platform/NotFoundPage.tsx';
import {LoadingScreen} from '../ui/LoadingScreen.tsx';
import {
  AccountSettingsPage,
  AdminDashboardPage,
  CertificatesPage,
  ClientManagementPage,
  COCCertificateRoute,
  CompanyProfilePage,
  DashboardPage,
  EICCertificateRoute,
  EicrRoute,
  MinorWorksCertificateRoute,
  FireAlarmCertificateRoute,
  DangerNoticeCertificateRoute,
  SolarArrayTestCertificateRoute,
  ELTestCertificateRoute,
  ELInstallCertificateRoute,
  VentilationTestCertificateRoute,
  EVChargerCertificateRoute,
  FeedbackPage,
  PATTestingCertificateRoute,
  PlannerPage,
  ELLogbookRoute,
  PresettaLibraryPage,
  SignupPage,
  SmartLabelsPage,
  TemplatesPage,
  TestingEquipmentPage,
  UserDetailPage,
  UserManagementPage,
  usePreloadSignedInPages,
  VerifyLabelPage,
  OnboardingRoute,
} from './lazyPages.tsx';
import {CertificateEditorGuard, ProtectedRoute} from './ProtectedRoute.tsx';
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

const OFFICE: readonly Role[] = ['admin', 'qs', 'office_staff'];
const STAFF: readonly Role[] = ['admin', 'qs', 'employee', 'office_staff'];

/** A certificate editor's chunk while it loads: the loading page of that certificate. */
function EditorChunk({reportType, children}: {reportType: string; children?: ReactNode}) {
  const step = Number(/\/step\/(\d+)/.exec(usePath())?.[1] ?? 1);
  return <Suspense fallback={<CertificateLoadingSkeleton reportType={reportType} step={step} />}>{children}</Suspense>;
}

function SignedInRoutes() {
  return (
    <Switch>
      <Route path="/admin/dashboard">
        <ProtectedRoute roles={OFFICE}>
          <AdminDashboardPage />
        </ProtectedRoute>
      </Route>
      <Route path="/dashboard">
        <DashboardPage />
      </Route>
      <Route path={['/eicr/new/step/:step?', '/eicr/:id/step/:step?', '/eicr/new', '/eicr/:id']}>
        <CertificateEditorGuard>
          <EditorChunk reportType="EICR">
            <EicrRoute />
          </EditorChunk>
        </CertificateEditorGuard>
      </Route>
      <Route path={['/eic/new', '/eic/:id']}>
        <CertificateEditorGuard>
          <EditorChunk reportType="EIC">
            <EICCertificateRoute />
          </EditorChunk>
        </CertificateEditorGuard>
      </Route>
      <Route path={['/coc/new', '/coc/:id']}>
        <CertificateEditorGuard>
          <EditorChunk reportType="COC">
            <COCCertificateRoute />
          </EditorChunk>
        </CertificateEditorGuard>
      </Route>
      <Route path={['/minor-works/new', '/minor-works/:id']}>
        <CertificateEditorGuard>
          <EditorChunk reportType="Minor Works">
            <MinorWorksCertificateRoute />
          </EditorChunk>
        </CertificateEditorGuard>
      </Route>
      <Route path={['/fire-alarm/new', '/fire-alarm/:id']}>
        <CertificateEditorGuard>
          <EditorChunk reportType="Fire Alarm">
            <FireAlarmCertificateRoute />
          </EditorChunk>
        </CertificateEditorGuard>
      </Route>
      <Route path={['/danger-notice/new', '/danger-notice/:id']}>
        <CertificateEditorGuard>
          <EditorChunk reportType="Danger Notice">
            <DangerNoticeCertificateRoute />
          </EditorChunk>
        </CertificateEditorGuard>
      </Route>
      <Route path={['/solar-array-test/new', '/solar-array-test/:id']}>
        <CertificateEditorGuard>
          <EditorChunk reportType="Solar Array Test">
            <SolarArrayTestCertificateRoute />
          </EditorChunk>
        </CertificateEditorGuard>
      </Route>
      <Route path={['/el-test/new', '/el-test/:id']}>
        <CertificateEditorGuard>
          <EditorChunk reportType="EL Test">
            <ELTestCertificateRoute />
          </EditorChunk>
        </CertificateEditorGuard>
      </Route>
      <Route path={['/el-install/new', '/el-install/:id']}>
        <CertificateEditorGuard>
          <EditorChunk reportType="EL Install">
            <ELInstallCertificateRoute />
          </EditorChunk>
        </CertificateEditorGuard>
      </Route>
      <Route path={['/ventilation-test/new', '/ventilation-test/:id']}>
        <CertificateEditorGuard>
          <EditorChunk reportType="Ventilation Test">
            <VentilationTestCertificateRoute />
          </EditorChunk>
        </CertificateEditorGuard>
      </Route>
      <Route path={['/ev-charger/new', '/ev-charger/:id']}>
        <CertificateEditorGuard>
          <EditorChunk reportType="EV Charger">
            <EVChargerCertificateRoute />
          </EditorChunk>
        </CertificateEditorGuard>
      </Route>
      <Route path={['/pat-testing/new', '/pat-testing/:id']}>
        <CertificateEditorGuard>
          <EditorChunk reportType="PAT Testing">
            <PATTestingCertificateRoute />
          </EditorChunk>
        </CertificateEditorGuard>
      </Route>
      <Route path="/planner">
        <ProtectedRoute roles={OFFICE}>
          <PlannerPage />
        </ProtectedRoute>
      </Route>
      <Route path="/certificates">
        <CertificatesPage />
      </Route>
      <Route path="/templates">
        <ProtectedRoute roles={OFFICE}>
          <TemplatesPage />
        </ProtectedRoute>
      </Route>
      <Route path={['/emergency-lighting/logbooks', '/emergency-lighting/logbooks/:id', '/el-logbook/:id']}>
        <EditorChunk reportType="Emergency Lighting Logbook">
          <ELLogbookRoute />
        </EditorChunk>
      </Route>
      <Route path="/settings/profile">
        <ProtectedRoute roles={['admin']}>
          <CompanyProfilePage />
        </ProtectedRoute>
      </Route>
      <Route path="/settings/clients">
        <ProtectedRoute roles={STAFF}>
          <ClientManagementPage />
        </ProtectedRoute>
      </Route>
      <Route path="/settings/equipment">
        <ProtectedRoute roles={STAFF}>
          <TestingEquipmentPage />
        </ProtectedRoute>
      </Route>
      <Route path="/settings/account">
        <AccountSettingsPage />
      </Route>
      <Route path="/settings/smart-labels">
        <ProtectedRoute roles={STAFF}>
          <SmartLabelsPage />
        </ProtectedRoute>
      </Route>
      <Route path="/settings/presetta">
        <ProtectedRoute roles={['admin', 'qs']}>
          <PresettaLibraryPage />
        </ProtectedRoute>
      </Route>
      <Route path="/users/:id">
        <ProtectedRoute roles={['admin']}>
          <UserDetailPage />
        </ProtectedRoute>
      </Route>
      <Route path="/users">
        <ProtectedRoute roles={['admin']}>
          <UserManagementPage />
        </ProtectedRoute>
      </Route>
      <Route path="/">
        <DashboardPage />
      </Route>
      <Route>
        <NotFoundPage />
      </Route>
    </Switch>
  );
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
          <AuthenticatedLayout>
            <Suspense fallback={<LoadingScreen />}>
              <SignedInRoutes />
            </Suspense>
          </AuthenticatedLayout>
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
