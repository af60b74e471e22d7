import {useSyncExternalStore} from 'react';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../ui/alert-dialog.tsx';

/** Whether unsaved recovery work exists, read live from the draft store. */
export interface RecoveryStatus {
  hasUnsavedRecovery(): boolean;
  subscribeRecovery(listener: () => void): () => void;
}

export const SESSION_ENDED_TITLE = 'Your session has ended';
export const SYNC_REJECTED_TITLE = 'Sign in again to sync';
export const SIGN_OUT_COUNTDOWN_TEXT = 'You’ll be signed out in 20 seconds.';
export const KEEP_TAB_OPEN_TEXT = 'Keep this tab open. Sign back in with the same account to recover your latest changes.';
export const DRAFTS_KEPT_TEXT = 'Your saved drafts will be here when you sign back in.';

const noRecovery: RecoveryStatus = {hasUnsavedRecovery: () => false, subscribeRecovery: () => () => {}};

/** Blocks the screen while a session ends; the content under it stays as it was. */
export function SessionEndedDialog({syncRejected, onSignIn, recovery = noRecovery}: {syncRejected: boolean; onSignIn: () => void; recovery?: RecoveryStatus}) {
  const unsaved = useSyncExternalStore(recovery.subscribeRecovery, recovery.hasUnsavedRecovery, recovery.hasUnsavedRecovery);
  return (
    <AlertDialog open>
      <AlertDialogContent
        data-testid="session-ended-dialog"
        className="motion-reduce:animate-none"
        overlayClassName="motion-reduce:animate-none"
        onEscapeKeyDown={(event) => event.preventDefault()}
      >
        <AlertDialogHeader>
          <AlertDialogTitle>{syncRejected ? SYNC_REJECTED_TITLE : SESSION_ENDED_TITLE}</AlertDialogTitle>
          <AlertDialogDescription>
            {SIGN_OUT_COUNTDOWN_TEXT} {unsaved ? KEEP_TAB_OPEN_TEXT : DRAFTS_KEPT_TEXT}
          </AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <AlertDialogAction autoFocus onClick={onSignIn}>
            Sign in now
          </AlertDialogAction>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
