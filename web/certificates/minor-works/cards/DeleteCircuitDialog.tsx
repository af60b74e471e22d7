import {AlertTriangleIcon} from 'lucide-react';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../../ui/alert-dialog.tsx';
import {buttonVariants} from '../../../ui/button.tsx';

export interface DeleteCircuitDialogProps {
  /** The index of the circuit awaiting confirmation, or null when none. */
  circuitIndex: number | null;
  onConfirm: () => void;
  onCancel: () => void;
}

/** Asks before a circuit and its test results are removed. */
export function DeleteCircuitDialog({circuitIndex, onConfirm, onCancel}: DeleteCircuitDialogProps) {
  const number = circuitIndex === null ? 0 : circuitIndex + 1;
  return (
    <AlertDialog
      open={circuitIndex !== null}
      onOpenChange={(open) => {
        if (!open) onCancel();
      }}
    >
      <AlertDialogContent>
        <AlertDialogHeader>
          <AlertDialogTitle className="flex items-center gap-2">
            <AlertTriangleIcon className="size-5 text-destructive" aria-hidden />
            Delete Circuit {number}
          </AlertDialogTitle>
          <AlertDialogDescription>
            Are you sure you want to delete Circuit {number}? This will remove its circuit details and test results. This action cannot be undone.
          </AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <AlertDialogCancel>Cancel</AlertDialogCancel>
          <AlertDialogAction haptic className={buttonVariants({variant: 'destructive'})} onClick={onConfirm}>
            Delete Circuit
          </AlertDialogAction>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
