import {CopyIcon} from 'lucide-react';
import {useEffect, useId, useRef, useState} from 'react';
import {
  AlertDialog,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../ui/alert-dialog.tsx';
import {Button} from '../../ui/button.tsx';
import {Input} from '../../ui/input.tsx';
import {toast} from '../../ui/toast.tsx';
import {confirmationMatches, deleteConfirmationToken, type CertificateListRow} from './certificateList.ts';

export const CLEAR_AFTER_CLOSE_MS = 150;

export interface DeleteCertificateDialogProps {
  /** The row to delete; null closes the dialog. */
  row: CertificateListRow | null;
  onOpenChange: (open: boolean) => void;
  /** Starts the deletion; the dialog closes as soon as it is called. */
  onConfirm: (row: CertificateListRow) => void;
  deleting?: boolean;
}

/**
 * "Delete Certificate": a row with a site address is confirmed by typing the address's
 * first part, so that a slip of the menu cannot remove the wrong job.
 */
export function DeleteCertificateDialog({row, onOpenChange, onConfirm, deleting = false}: DeleteCertificateDialogProps) {
  // The last target stays on screen while the dialog animates out, then it and the typed
  // text are cleared; reopening within that time cancels the clearing.
  const [target, setTarget] = useState<CertificateListRow | null>(row);
  const [typed, setTyped] = useState('');
  const clearTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const inputId = useId();

  useEffect(() => {
    if (row) {
      if (clearTimer.current) clearTimeout(clearTimer.current);
      clearTimer.current = null;
      setTarget(row);
      return;
    }
    clearTimer.current = setTimeout(() => {
      setTarget(null);
      setTyped('');
      clearTimer.current = null;
    }, CLEAR_AFTER_CLOSE_MS);
    return () => {
      if (clearTimer.current) clearTimeout(clearTimer.current);
    };
  }, [row]);

  const token = deleteConfirmationToken(target?.siteAddress);
  const matches = confirmationMatches(typed, token);

  const confirm = () => {
    if (!target) {
      toast.error('Could not find the certificate to delete.');
      return;
    }
    if (!matches) {
      toast.error('The confirmation text does not match.');
      return;
    }
    onConfirm(target);
  };

  const copyToken = async () => {
    try {
      await navigator.clipboard.writeText(token ?? '');
      toast.success('Copied to clipboard');
    } catch {
      // Without clipboard access the token is still on screen to type.
    }
  };

  return (
    <AlertDialog open={row !== null} onOpenChange={onOpenChange}>
      <AlertDialogContent data-testid="delete-certificate-dialog">
        <AlertDialogHeader>
          <AlertDialogTitle>Delete Certificate</AlertDialogTitle>
          <AlertDialogDescription asChild>
            <div className="space-y-2">
              <p className="font-medium text-foreground">{target?.siteAddress || 'No address'}</p>
              <p>
                {target?.type} • {target?.serialNumber || 'No serial'}
              </p>
              <p>This will permanently delete the certificate and all its associated data.</p>
              <p className="font-medium text-destructive">This action cannot be undone.</p>
            </div>
          </AlertDialogDescription>
        </AlertDialogHeader>
        {token !== undefined ? (
          <div className="space-y-2">
            <label htmlFor={inputId} className="flex items-center gap-2 text-sm">
              <span>
                To confirm, type <strong className="font-mono">{token}</strong> below:
              </span>
              <Button type="button" variant="ghost" size="icon" className="size-7" aria-label="Copy confirmation text" onClick={copyToken}>
                <CopyIcon />
              </Button>
            </label>
            <Input
              id={inputId}
              value={typed}
              autoComplete="off"
              placeholder="Type to confirm..."
              onChange={(event) => setTyped(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === 'Enter' && matches && !deleting) confirm();
              }}
            />
            <p className="text-xs text-muted-foreground">Capitalisation and spacing do not need to match exactly.</p>
          </div>
        ) : null}
        <AlertDialogFooter>
          <AlertDialogCancel>Cancel</AlertDialogCancel>
          <Button variant="destructive" disabled={deleting || !matches} onClick={confirm}>
            Delete Certificate
          </Button>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
