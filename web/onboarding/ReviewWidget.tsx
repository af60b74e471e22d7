import {useCallback} from 'react';
import {useAuth} from '../auth/AuthProvider.tsx';
import {mutators} from '../data/mutators.ts';
import {namedQueries} from '../data/queries.ts';
import {runJournaledMutation, type JournalSyncClient} from '../offline/journal.ts';
import {useOptionalSyncClient} from '../sync/SyncProvider.tsx';
import {DETAIL_QUERY_OPTIONS, useSyncQuery} from '../sync/useSyncQuery.ts';

/**
 * The footer's review link. The review site's widget script is never loaded
 * (no third-party script runs in our origin), so its fallback link is the widget.
 */
export function ReviewWidget({reviewPlatformUrl, onClick}: {reviewPlatformUrl: string; onClick: () => void}) {
  return (
    <div className="w-[220px]">
      <a href={reviewPlatformUrl} target="_blank" rel="noopener noreferrer" onClick={onClick} className="text-xs font-medium text-primary hover:underline">
        Leave a review on Trustpilot
      </a>
    </div>
  );
}

/** The widget for a signed-in member who has not reviewed yet; a click records the review. */
export function FooterReview({reviewUrl}: {reviewUrl: string}) {
  const {user} = useAuth();
  const userId = user?.id ?? null;
  const [row] = useSyncQuery(namedQueries.user_38364eb2({p0: userId ?? 'no-user'}), {...DETAIL_QUERY_OPTIONS, enabled: !!userId});
  const syncClient = useOptionalSyncClient();
  const role = user?.role || 'employee';
  const markReviewed = useCallback(() => {
    if (!userId || !syncClient) return;
    runJournaledMutation(syncClient as unknown as JournalSyncClient, mutators.user.update({id: userId, hasCompletedReview: true, role} as never)).catch(
      (error: unknown) => console.warn('[Review] Could not record the review click', error),
    );
  }, [role, syncClient, userId]);
  if (!userId || (row as {hasCompletedReview?: boolean} | undefined)?.hasCompletedReview === true) return null;
  return <ReviewWidget reviewPlatformUrl={reviewUrl} onClick={markReviewed} />;
}
