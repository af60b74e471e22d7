import {lazy, useEffect, type ComponentType} from 'react';
import {useAuth} from '../auth/AuthProvider.tsx';
import {lazyOnce} from '../certificates/steps/stepLoaders.ts';

// Every page but the sign-in form and the frame of the layout is a chunk of its
// own group, fetched when a route first shows it: the first load stays small
// enough to paint the sign-in form at once, and the heavy pages (the editors,
// the label scanner with its QR decoder) cost nothing until they are opened.

const loadSignupPages = lazyOnce(() => import('../auth/SignupPage.tsx'));
const loadDashboardPages = lazyOnce(() => import('./pages/DashboardPage.tsx'));
const loadCertificateListPages = lazyOnce(() => import('./pages/certificateListPages.ts'));
const loadEicrEditor = lazyOnce(() => import('../certificates/eicr/editor/EicrReportLoader.tsx'));
const loadEicEditors = lazyOnce(() => import('../certificates/eic/EICCertificateRoute.tsx'));
const loadMinorWorksEditor = lazyOnce(() => import('../certificates/minor-works/MinorWorksCertificateRoute.tsx'));
const loadFireAlarmEditor = lazyOnce(() => import('../certificates/fire-alarm/FireAlarmCertificateRoute.tsx'));
const loadDangerNoticeEditor = lazyOnce(() => import('../certificates/danger-notice/DangerNoticeCertificateRoute.tsx'));
const loadSolarArrayTestEditor = lazyOnce(() => import('../certificates/solar-array/SolarArrayTestCertificateRoute.tsx'));
const loadElTestEditor = lazyOnce(() => import('../certificates/el-test/ELTestCertificateRoute.tsx'));
const loadElInstallEditor = lazyOnce(() => import('../certificates/el-install/ELInstallCertificateRoute.tsx'));
const loadVentilationEditor = lazyOnce(() => import('../certificates/ventilation/VentilationTestCertificateRoute.tsx'));
const loadEvChargerEditor = lazyOnce(() => import('../certificates/ev-charger/EVChargerCertificateRoute.tsx'));
const loadPatTestingEditor = lazyOnce(() => import('../certificates/pat/PATTestingCertificateRoute.tsx'));
const loadSettingsPages = lazyOnce(() => import('./pages/settingsPages.ts'));
const loadLabelPages = lazyOnce(() => import('./pages/labelPages.ts'));
const loadPlannerPage = lazyOnce(() => import('../planner/PlannerPage.tsx'));
const loadLogbookPages = lazyOnce(() => import('../certificates/el-logbook/ELLogbookScreen.tsx'));
const loadAdminDashboard = lazyOnce(() => import('../planner/admin/AdminDashboardPage.tsx'));
const loadFeedbackPage = lazyOnce(() => import('../onboarding/FeedbackPage.tsx'));
const loadOnboardingPage = lazyOnce(() => import('./pages/OnboardingRoute.tsx'));

/** A page component out of a lazily loaded group module. */
export function lazyPage<M, K extends keyof M>(load: () => Promise<M>, name: K): M[K] {
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- a page component of any props
  return lazy(() => load().then((module) => ({default: module[name] as ComponentType<any>}))) as M[K];
}

export const SignupPage = lazyPage(loadSignupPages, 'SignupPage');
export const DashboardPage = lazyPage(loadDashboardPages, 'DashboardPage');
export const CertificatesPage = lazyPage(loadCertificateListPages, 'CertificatesPage');
export const TemplatesPage = lazyPage(loadCertificateListPages, 'TemplatesPage');
export const EicrRoute = lazyPage(loadEicrEditor, 'EicrRoute');
export const EICCertificateRoute = lazyPage(loadEicEditors, 'EICCertificateRoute');
export const COCCertificateRoute = lazyPage(loadEicEditors, 'COCCertificateRoute');
export const MinorWorksCertificateRoute = lazyPage(loadMinorWorksEditor, 'MinorWorksCertificateRoute');
export const FireAlarmCertificateRoute = lazyPage(loadFireAlarmEditor, 'FireAlarmCertificateRoute');
export const DangerNoticeCertificateRoute = lazyPage(loadDangerNoticeEditor, 'DangerNoticeCertificateRoute');
export const SolarArrayTestCertificateRoute = lazyPage(loadSolarArrayTestEditor, 'SolarArrayTestCertificateRoute');
export const ELTestCertificateRoute = lazyPage(loadElTestEditor, 'ELTestCertificateRoute');
export const ELInstallCertificateRoute = lazyPage(loadElInstallEditor, 'ELInstallCertificateRoute');
export const VentilationTestCertificateRoute = lazyPage(loadVentilationEditor, 'VentilationTestCertificateRoute');
export const EVChargerCertificateRoute = lazyPage(loadEvChargerEditor, 'EVChargerCertificateRoute');
export const PATTestingCertificateRoute = lazyPage(loadPatTestingEditor, 'PATTestingCertificateRoute');
export const AccountSettingsPage = lazyPage(loadSettingsPages, 'AccountSettingsPage');
export const CompanyProfilePage = lazyPage(loadSettingsPages, 'CompanyProfilePage');
export const UserDetailPage = lazyPage(loadSettingsPages, 'UserDetailPage');
export const UserManagementPage = lazyPage(loadSettingsPages, 'UserManagementPage');
export const ClientManagementPage = lazyPage(loadSettingsPages, 'ClientManagementPage');
export const TestingEquipmentPage = lazyPage(loadSettingsPages, 'TestingEquipmentPage');
export const PresettaLibraryPage = lazyPage(loadSettingsPages, 'PresettaLibraryPage');
export const SmartLabelsPage = lazyPage(loadLabelPages, 'SmartLabelsPage');
export const VerifyLabelPage = lazyPage(loadLabelPages, 'VerifyLabelPage');
export const PlannerPage = lazyPage(loadPlannerPage, 'PlannerPage');
export const ELLogbookRoute = lazyPage(loadLogbookPages, 'ELLogbookRoute');
export const AdminDashboardPage = lazyPage(loadAdminDashboard, 'AdminDashboardPage');
export const FeedbackPage = lazyPage(loadFeedbackPage, 'FeedbackPage');
export const OnboardingRoute = lazyPage(loadOnboardingPage, 'OnboardingRoute');

const LATER = [
  loadEicrEditor,
  loadEicEditors,
  loadMinorWorksEditor,
  loadFireAlarmEditor,
  loadSolarArrayTestEditor,
  loadVentilationEditor,
  loadSettingsPages,
  loadLabelPages,
  loadPlannerPage,
  loadLogbookPages,
  loadDangerNoticeEditor,
  loadElTestEditor,
  loadEvChargerEditor,
  loadElInstallEditor,
  loadPatTestingEditor,
];

/**
 * Starts fetching the page group of a signed-in address the app opens at (the
 * dashboard or the certificates list), so that it loads beside the sync layer
 * instead of after it. Other addresses load their page when it renders.
 */
export function preloadPageFor(pathname: string): void {
  const load = pathname === '/' || pathname === '/dashboard' ? loadDashboardPages : pathname === '/certificates' ? loadCertificateListPages : null;
  load?.().catch(() => undefined);
}

/** Runs the callback when the page is idle (soon after, where the browser has no idle callbacks); returns its cancel. */
export function whenIdle(callback: () => void): () => void {
  if (typeof window.requestIdleCallback === 'function') {
    const id = window.requestIdleCallback(callback, {timeout: 5_000});
    return () => window.cancelIdleCallback(id);
  }
  const id = window.setTimeout(callback, 500);
  return () => window.clearTimeout(id);
}

/**
 * Once a member is signed in, fetches the pages most likely to come next (the
 * dashboard and the certificates list) while the page is idle, so that the
 * first visit to either shows no loading state, then the other pages of the
 * signed-in area. A failed fetch is tried again
 * when the page is opened; nothing is fetched while the device is offline.
 */
export function usePreloadSignedInPages(): void {
  const {user} = useAuth();
  const signedIn = !!user;
  useEffect(() => {
    if (!signedIn) return;
    return whenIdle(() => {
      // A chunk that cannot be fetched counts as a broken update and repairs
      // the app, so nothing is asked for while the device is offline.
      if (!navigator.onLine) return;
      const next = Promise.allSettled([loadDashboardPages(), loadCertificateListPages()]);
      // Then every other page, so that a member who loses the connection can
      // still open any page, as when the whole app was one chunk.
      void next.then(() => {
        if (navigator.onLine) for (const load of LATER) load().catch(() => undefined);
      });
    });
  }, [signedIn]);
}
