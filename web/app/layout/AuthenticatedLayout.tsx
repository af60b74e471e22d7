import {useState, type ReactNode} from 'react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {LoadingScreen} from '../LoadingScreen.tsx';
import {AppFooter} from './AppFooter.tsx';
import {AppHeader} from './AppHeader.tsx';
import {MobileDock} from './MobileDock.tsx';
import {OfflineToast} from './OfflineToast.tsx';
import {PullToRefresh} from './PullToRefresh.tsx';
import {usePath} from '../router.tsx';
import {useOnboardingRedirect} from './useOnboardingRedirect.ts';
import {useCertificateDownload} from './CertificateDownload.tsx';

/**
 * The frame around every signed-in page: header and user menu from 768 px,
 * dock and drawer below, the footer and the offline notice.
 */
export function AuthenticatedLayout({children}: {children?: ReactNode}) {
  const {isLoading, user} = useAuth();
  const download = useCertificateDownload(user?.companyId ?? null);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const path = usePath();
  useOnboardingRedirect();
  if (isLoading) return <LoadingScreen variant="fullscreen" message="Loading Kelvanor..." />;
  // The photo sync provider wraps this frame once photo sync lands.
  return (
    <>
      <OfflineToast />
      <div className="flex min-h-screen flex-col bg-gradient-to-b from-background via-background to-muted/60">
        <AppHeader mobileMenuOpen={drawerOpen} onMobileMenuOpenChange={setDrawerOpen} downloadEntry={download.entry} />
        {download.dialog}
        {/* A new gesture handler per address, so a pull never carries over a navigation. */}
        <PullToRefresh key={path} />
        <main data-app-refresh-surface className="page-content flex-1">
          <div className="container mx-auto px-4 py-8 max-md:pb-24">
            {/* The saved-changes review dialog goes after the page (the sync layer runs the preload and the sync manager). */}
            {children}
          </div>
        </main>
        <AppFooter />
        <MobileDock isSidebarOpen={drawerOpen} onMenuClick={() => setDrawerOpen(true)} />
      </div>
    </>
  );
}
