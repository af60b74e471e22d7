import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../ui/alert-dialog.tsx';
import {buttonVariants} from '../../ui/button.tsx';

export interface ConfirmStatusChangeDialogProps {
  open: boolean;
  observationCount?: number;
  description?: string;
  onOpenChange(open: boolean): void;
  onConfirm(): void;
}

export function statusChangeDescription(observationCount: number): string {
  return observationCount === 1
    ? 'Changing this status will delete this observation. This action cannot be undone.'
    : `Changing this status will delete ${observationCount} observations. This action cannot be undone.`;
}

/** Asks before a status change deletes the observations that explain the old status. */
export function ConfirmStatusChangeDialog({open, observationCount = 1, description, onOpenChange, onConfirm}: ConfirmStatusChangeDialogProps) {
  return (
    <AlertDialog open={open} onOpenChange={onOpenChange}>
      <AlertDialogContent>
        <AlertDialogHeader>
          <AlertDialogTitle>Are you sure?</AlertDialogTitle>
          <AlertDialogDescription>{description ?? statusChangeDescription(observationCount)}</AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <AlertDialogCancel>Cancel</AlertDialogCancel>
          <AlertDialogAction haptic className={buttonVariants({variant: 'destructive'})} onClick={onConfirm}>
            Confirm Change
          </AlertDialogAction>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
