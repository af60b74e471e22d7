import {AlertDialog, AlertDialogContent, AlertDialogDescription, AlertDialogFooter, AlertDialogHeader, AlertDialogTitle} from '../../ui/alert-dialog.tsx';
import {Button} from '../../ui/button.tsx';

export type LockConfirmAction = 'lock' | 'unlock' | null;

export interface LockConfirmDialogProps {
  open: boolean;
  action: LockConfirmAction;
  /** While a lock or unlock runs the dialog stays open and its buttons wait. */
  busy: boolean;
  title: string;
  lockDescription: string;
  unlockDescription: string;
  error?: string | null;
  /** Replaces "Lock Report" or "Unlock Report" while a step of the lock has its own name. */
  confirmLabel?: string;
  onCancel: () => void;
  onConfirm: () => void;
}

/** "Lock Report" and "Unlock Report" ask first; the certificate pages word the question themselves. */
export function LockConfirmDialog(props: LockConfirmDialogProps) {
  const {open, action, busy, title, lockDescription, unlockDescription, error, confirmLabel, onCancel, onConfirm} = props;
  return (
    <AlertDialog
      open={open}
      onOpenChange={(next) => {
        if (!next && !busy) onCancel();
      }}
    >
      <AlertDialogContent
        onEscapeKeyDown={(event) => {
          if (busy) event.preventDefault();
        }}
      >
        <AlertDialogHeader>
          <AlertDialogTitle>{title}</AlertDialogTitle>
          <AlertDialogDescription>{action === 'unlock' ? unlockDescription : lockDescription}</AlertDialogDescription>
        </AlertDialogHeader>
        {action === 'lock' && error ? (
          <p role="alert" className="text-sm text-destructive">
            {error}
          </p>
        ) : null}
        <AlertDialogFooter>
          <Button variant="outline" disabled={busy} onClick={onCancel}>
            Cancel
          </Button>
          <Button variant={action === 'unlock' ? 'destructive' : 'default'} disabled={busy} onClick={onConfirm}>
            {confirmLabel ?? (action === 'unlock' ? 'Unlock Report' : 'Lock Report')}
          </Button>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
