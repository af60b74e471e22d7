import {ExternalLinkIcon, StarIcon} from 'lucide-react';
import {useCallback, useEffect, useRef} from 'react';
import {useSyncQuery, DETAIL_QUERY_OPTIONS} from '../sync/useSyncQuery.ts';
import {useOptionalSyncClient} from '../sync/SyncProvider.tsx';
import {useAuth} from '../auth/AuthProvider.tsx';
import {mutators} from '../data/mutators.ts';
import {namedQueries} from '../data/queries.ts';
import {runJournaledMutation, type JournalSyncClient} from '../offline/journal.ts';
import {Button} from '../ui/button.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../ui/dialog.tsx';
import {toast} from '../ui/toast.tsx';
import {
  decideAfterLock,
  remainingPromptsLine,
  REVIEW_MODAL_LIMIT,
  REVIEW_SAVE_FAILED,
  REVIEW_TOAST_MS,
  reviewMessage,
  type ReviewCounters,
  type ReviewDecision,
} from './reviewPrompt.ts';

const NO_USER = 'no-user';
const NOTHING: ReviewDecision = {shouldShowModal: false, shouldShowToast: false, currentMessage: reviewMessage(0), promptCount: 0, lockedCount: 0};

const openInNewWindow = (url: string) => {
  window.open(url, '_blank', 'noopener,noreferrer');
};

/** The review counters of the signed-in user and what the certificate pages call after a lock. */
export function useReviewPrompt() {
  const {user} = useAuth();
  const userId = user?.id ?? null;
  const role = user?.role || 'employee';
  const [row] = useSyncQuery(namedQueries.user_38364eb2({p0: userId ?? NO_USER}), {...DETAIL_QUERY_OPTIONS, enabled: !!userId});
  const syncClient = useOptionalSyncClient();
  const latest = useRef({row: (row ?? null) as ReviewCounters | null, userId, role, syncClient});
  latest.current = {row: (row ?? null) as ReviewCounters | null, userId, role, syncClient};

  const writeUser = useCallback(async (patch: Record<string, unknown>) => {
    const {userId: id, role: userRole, syncClient: client} = latest.current;
    if (!id || !client) throw new Error('Sync is not ready.');
    await runJournaledMutation(client as unknown as JournalSyncClient, mutators.user.update({id, ...patch, role: userRole} as never));
  }, []);

  const handleCertificateLocked = useCallback(async (): Promise<ReviewDecision> => {
    const {row: counters, userId: id} = latest.current;
    if (!id || !counters) return NOTHING;
    const decision = decideAfterLock(counters);
    try {
      await writeUser({lockedCertCount: decision.lockedCount});
    } catch (error) {
      // The count is only a pacing hint; the lock itself has succeeded.
      console.warn('The locked-certificate count was not saved.', error);
    }
    return decision;
  }, [writeUser]);

  const answer = useCallback(
    async (reviewed: boolean) => {
      const promptCount = Number(latest.current.row?.reviewPromptCount) || 0;
      try {
        await writeUser({
          reviewPromptCount: promptCount + 1,
          lastReviewPromptAt: new Date().toISOString(),
          ...(reviewed ? {hasCompletedReview: true} : {}),
        });
      } catch {
        toast.error(REVIEW_SAVE_FAILED);
      }
    },
    [writeUser],
  );
  const handlePromptDismissed = useCallback(() => answer(false), [answer]);
  const handleReviewClicked = useCallback(() => answer(true), [answer]);

  const showReviewToast = useCallback(
    (message: string, url: string) => {
      toast.info(message, {
        icon: <StarIcon className="size-4 fill-current text-amber-500" aria-hidden />,
        duration: REVIEW_TOAST_MS,
        action: {
          label: 'Leave Review',
          onClick: () => {
            openInNewWindow(url);
            void handleReviewClicked();
          },
        },
      });
    },
    [handleReviewClicked],
  );

  const counters = (row ?? {}) as ReviewCounters;
  const reviewPromptCount = Number(counters.reviewPromptCount) || 0;
  return {
    lockedCertCount: Number(counters.lockedCertCount) || 0,
    reviewPromptCount,
    hasCompletedReview: counters.hasCompletedReview === true,
    currentMessage: reviewMessage(reviewPromptCount),
    isInModalPhase: reviewPromptCount < REVIEW_MODAL_LIMIT,
    handleCertificateLocked,
    handlePromptDismissed,
    handleReviewClicked,
    showReviewToast,
  };
}

export interface ReviewPromptDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onReviewClick: () => void;
  message: string;
  reviewUrl: string;
  promptNumber: number;
}

/** "Enjoying Kelvanor?": one answer per opening, whichever way the dialog is left. */
export function ReviewPromptDialog({isOpen, onClose, onReviewClick, message, reviewUrl, promptNumber}: ReviewPromptDialogProps) {
  const answered = useRef(false);
  useEffect(() => {
    if (isOpen) answered.current = false;
  }, [isOpen]);
  const once = (run: () => void) => {
    if (answered.current) return;
    answered.current = true;
    run();
  };
  const remaining = remainingPromptsLine(promptNumber);
  return (
    <Dialog
      open={isOpen}
      onOpenChange={(open) => {
        if (!open) once(onClose);
      }}
    >
      <DialogContent>
        <DialogHeader>
          <div className="flex justify-center gap-1 text-amber-500" aria-hidden>
            {[0, 1, 2, 3, 4].map((i) => (
              <StarIcon key={i} className="size-5 fill-current" />
            ))}
          </div>
          <DialogTitle className="text-center">Enjoying Kelvanor?</DialogTitle>
          <DialogDescription className="text-center">{message}</DialogDescription>
        </DialogHeader>
        <p className="text-center text-sm text-muted-foreground">
          Your review helps other electricians discover Kelvanor and helps us continue improving the app for you.
        </p>
        {remaining ? <p className="text-center text-xs text-muted-foreground">{remaining}</p> : null}
        <DialogFooter>
          <Button variant="outline" onClick={() => once(onClose)}>
            Not Now
          </Button>
          <Button
            onClick={() =>
              once(() => {
                openInNewWindow(reviewUrl);
                onReviewClick();
              })
            }
          >
            Leave a Review
            <ExternalLinkIcon aria-hidden />
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
