import {Suspense, type ReactNode} from 'react';
import type {Role} from '../data/roles.ts';
import {CertificateLoadingSkeleton} from '../certificates/frame/CertificateLoadingSkeleton.tsx';
import {NotFoundPage} from '../platform/NotFoundPage.tsx';
import {Route, Switch, usePath} from '../platform/router.tsx';
import {LoadingScreen} from '../ui/LoadingScreen.tsx';
import {AuthenticatedLayout} from './layout/AuthenticatedLayout.tsx';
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
  PATTestingCertificateRoute,
  PlannerPage,
  ELLogbookRoute,
  PresettaLibraryPage,
  SmartLabelsPage,
  TemplatesPage,
  TestingEquipmentPage,
  UserDetailPage,
  UserManagementPage,
} from './lazyPages.tsx';
import {CertificateEditorGuard, ProtectedRoute} from './ProtectedRoute.tsx';

// The signed-in area: the layout around the page and the route table behind
// sign-in. It is a chunk of its own, with the sync client it reads through, so
// that the sign-in form never waits for either.

const OFFICE: readonly Role[] = ['admin', 'qs', 'office_staff'];
const STAFF: readonly Role[] = ['admin', 'qs', 'employee', 'office_staff'];

/** A certificate editor's chunk while it loads: the loading page of that certificate. */
function EditorChunk({reportType, children}: {reportType: string; children?: ReactNode}) {
  const step = Number(/\/step\/(\d+)/.exec(usePath())?.[1] ?? 1);
  return <Suspense fallback={<CertificateLoadingSkeleton reportType={reportType} step={step} />}>{children}</Suspense>;
}

function SignedInRouteTable() {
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

/** The layout of the signed-in area with the page of the address in it. */
export function SignedInArea() {
  return (
    <AuthenticatedLayout>
      <Suspense fallback={<LoadingScreen />}>
        <SignedInRouteTable />
      </Suspense>
    </AuthenticatedLayout>
  );
}
