import {useState, type ReactNode} from 'react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {LoadingScreen} from '../../ui/LoadingScreen.tsx';
import {AppFooter} from './AppFooter.tsx';
import {AppHeader} from './AppHeader.tsx';
import {MobileDock} from './MobileDock.tsx';
import {SavedChangesReviewDialog} from '../../sync/recovery/SavedChangesReviewDialog.tsx';
import {OfflineToast} from './OfflineToast.tsx';
import {PullToRefresh} from './PullToRefresh.tsx';
import {usePath} from '../../platform/router.tsx';
import {useOnboardingRedirect} from './useOnboardingRedirect.ts';
import {useCertificateDownload} from './CertificateDownload.tsx';
import {PhotoSyncProvider} from '../../photos/PhotoSyncProvider.tsx';
import {namedQueries} from '../../data/queries.ts';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../../sync/useSyncQuery.ts';
import {PartnerApplicationPrompt} from '../../onboarding/PartnerApplicationPrompt.tsx';
import {supportSettings} from '../supportSettings.ts';
import {RageClickHelp} from '../../onboarding/RageClickHelp.tsx';
import {openLiveChat, useLiveChat} from '../../platform/liveChat.ts';

/**
 * The frame around every signed-in page: header and user menu from 768 px,
 * dock and drawer below, the footer and the offline notice.
 */
export function AuthenticatedLayout({children}: {children?: ReactNode}) {
  const {isLoading, user} = useAuth();
  const companyId = user?.companyId ?? null;
  // The download dialog tells how many certificates it will prepare.
  const [summaries] = useSyncQuery(companyId ? namedQueries.report_summaries_8e1e66b3({p0: companyId}) : null, LIST_QUERY_OPTIONS);
  const download = useCertificateDownload(companyId, summaries?.length ?? 0);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const path = usePath();
  // The member's own row says whether onboarding is done; the server is asked only while it is not.
  const [userRow] = useSyncQuery(user?.id ? namedQueries.user_38364eb2({p0: user.id}) : null, LIST_QUERY_OPTIONS);
  useOnboardingRedirect((userRow as {hasCompletedOnboarding?: boolean | null} | undefined)?.hasCompletedOnboarding ?? undefined);
  const chatConfigured = useLiveChat().url !== null;
  if (isLoading) return <LoadingScreen variant="fullscreen" message="Loading Kelvanor..." />;
  return (
    <PhotoSyncProvider>
      <OfflineToast />
      <RageClickHelp onSupportClick={chatConfigured ? openLiveChat : null} />
      <div className="flex min-h-screen flex-col bg-gradient-to-b from-background via-background to-muted/60">
        <PartnerApplicationPrompt programmeUrl={supportSettings.partnerProgrammeUrl} />
        <AppHeader mobileMenuOpen={drawerOpen} onMobileMenuOpenChange={setDrawerOpen} downloadEntry={download.entry} />
        {download.dialog}
        {/* A new gesture handler per address, so a pull never carries over a navigation. */}
        <PullToRefresh key={path} />
        <main data-app-refresh-surface className="page-content flex-1">
          <div className="container mx-auto px-4 py-8 max-md:pb-24">
            {/* The sync layer runs the preload and the sync manager; the review dialog follows the page. */}
            {children}
            <SavedChangesReviewDialog />
          </div>
        </main>
        <AppFooter />
        <MobileDock isSidebarOpen={drawerOpen} onMenuClick={() => setDrawerOpen(true)} />
      </div>
    </PhotoSyncProvider>
  );
}
