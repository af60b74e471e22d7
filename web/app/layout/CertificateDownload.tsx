import {useEffect, useRef, useState} from 'react';
import {toast} from '../../ui/toast.tsx';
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
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {cn} from '../../ui/cn.ts';
import {useIsSyncSafe} from '../../platform/networkState.ts';
import {getFullCertificateDownload, startFullCertificateDownload, type DownloadProgress, type FullDownloadError} from '../../sync/preloading.ts';
import {useOptionalSyncClient} from '../../sync/SyncProvider.tsx';

const STATE_WORD: Record<DownloadProgress['status'], string> = {
  complete: 'Done',
  running: 'Downloading',
  failed: 'Issue',
  pending: 'Waiting',
};
const DOT: Record<DownloadProgress['status'], string> = {
  complete: 'bg-emerald-500',
  running: 'bg-primary animate-pulse',
  failed: 'bg-destructive',
  pending: 'bg-muted-foreground/40',
};

/**
 * "Download certificates" of the user menu and drawer: loads the company's
 * full certificate data into the local replica, with a dialog that shows the
 * progress of each data set. The download goes on while the dialog is hidden.
 */
export function useCertificateDownload(companyId: string | null, certificateCount = 0) {
  const client = useOptionalSyncClient();
  const syncSafe = useIsSyncSafe();
  const [running, setRunning] = useState(false);
  const [complete, setComplete] = useState(false);
  const [open, setOpen] = useState(false);
  const [confirmHide, setConfirmHide] = useState(false);
  const [progress, setProgress] = useState<Map<number, DownloadProgress>>(new Map());
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    const existing = client && companyId ? getFullCertificateDownload(client, companyId) : null;
    setRunning(existing?.status === 'running');
    setComplete(existing?.status === 'complete');
  }, [client, companyId]);

  const select = () => {
    if (!client || !companyId) {
      toast.error('Company data is not ready yet.');
    } else if (running) {
      setOpen(true);
      toast.info('Certificate download is already running.');
    } else if (complete || getFullCertificateDownload(client, companyId)?.status === 'complete') {
      setComplete(true);
      toast.success('Certificates are already downloaded for offline use.');
    } else if (!syncSafe) {
      toast.error('Go online to download certificates.', {
        description: 'Already cached certificates remain available while you are offline.',
      });
    } else {
      setOpen(true);
    }
  };

  const start = () => {
    if (!client || !companyId) {
      toast.error('Company data is not ready yet.');
      return;
    }
    setOpen(true);
    setProgress(new Map());
    const handle = startFullCertificateDownload(client, companyId, {
      onProgress: (entry) => {
        if (mounted.current) setProgress((current) => new Map(current).set(entry.index, entry));
      },
    });
    setRunning(true);
    setComplete(false);
    const toastId = toast.loading('Downloading certificates...', {
      description: 'Keeping full certificate data available on this device.',
    });
    handle.complete.then(
      (result) => {
        const count = result.certificateCount ?? certificateCount;
        if (mounted.current) {
          setRunning(false);
          setComplete(true);
        }
        toast.success('Certificates downloaded for offline use.', {
          id: toastId,
          description: count > 0 ? `${count} certificates are now available offline.` : 'Certificate data is now available offline.',
        });
      },
      (error: FullDownloadError) => {
        if (mounted.current) {
          setRunning(false);
          setComplete(false);
        }
        const labels = error?.result?.failedLabels ?? [];
        toast.error('Some certificate data could not be downloaded.', {
          id: toastId,
          description: labels.length > 0 ? labels.join(', ') : 'Please check your connection and try again.',
        });
      },
    );
  };

  const label = running ? 'Downloading certificates...' : complete ? 'Certificates downloaded' : 'Download certificates';
  const entries = [...progress.values()].sort((a, b) => a.index - b.index);
  const done = entries.filter((entry) => entry.status === 'complete').length;
  const total = entries[0]?.total ?? entries.length;
  const current = entries.find((entry) => entry.status === 'running');
  const failed = entries.some((entry) => entry.status === 'failed');

  const onOpenChange = (next: boolean) => {
    if (!next && running) setConfirmHide(true);
    else setOpen(next);
  };

  let title = 'Download certificates for offline use?';
  let text = `This will download full certificate data to this device. ${certificateCount > 0 ? `${certificateCount} certificates will be prepared. ` : ''}Depending on the number of reports and your network speed, it may take a while. Keep the app open and avoid interrupting the download until it finishes.`;
  if (running) {
    title = 'Downloading certificates...';
    text = `${entries.length > 0 ? `${done} of ${total} data sets prepared. ` : 'Preparing certificate data. '}${current?.description ?? 'Large certificate tables can take a while.'}`;
  } else if (complete) {
    title = 'Certificates downloaded';
    text = 'Certificate data is available offline on this device. You can close this window.';
  }

  const dialog = (
    <>
      <Dialog open={open} onOpenChange={onOpenChange}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{title}</DialogTitle>
            <DialogDescription>{text}</DialogDescription>
          </DialogHeader>
          {entries.length > 0 ? (
            <ul className="max-h-72 space-y-2 overflow-y-auto rounded-lg border p-3" aria-label="Download progress">
              {entries.map((entry) => (
                <li key={entry.index} className="flex items-start gap-3 text-sm">
                  <span aria-hidden className={cn('mt-1.5 size-2 shrink-0 rounded-full', DOT[entry.status])} />
                  <span className="min-w-0 flex-1">
                    <span className="flex justify-between gap-2">
                      <span className="font-medium">{entry.label}</span>
                      <span className="text-muted-foreground">{STATE_WORD[entry.status]}</span>
                    </span>
                    <span className="block text-xs text-muted-foreground">{entry.description}</span>
                  </span>
                </li>
              ))}
            </ul>
          ) : null}
          {running && !failed ? (
            <p className="text-xs text-muted-foreground">You can hide this window. The download will continue while the app stays open.</p>
          ) : null}
          <DialogFooter>
            {running ? (
              <Button variant="outline" onClick={() => setConfirmHide(true)}>
                Hide
              </Button>
            ) : complete ? (
              <Button onClick={() => setOpen(false)}>Done</Button>
            ) : (
              <>
                <Button variant="outline" onClick={() => setOpen(false)}>
                  Cancel
                </Button>
                <Button onClick={start}>Continue</Button>
              </>
            )}
          </DialogFooter>
        </DialogContent>
      </Dialog>
      <AlertDialog open={confirmHide} onOpenChange={setConfirmHide}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Hide download progress?</AlertDialogTitle>
            <AlertDialogDescription>
              The certificate download will keep running while the app stays open. You can reopen this window from Settings if you want to check progress.
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Keep visible</AlertDialogCancel>
            <Button
              onClick={() => {
                setConfirmHide(false);
                setOpen(false);
              }}
            >
              Hide window
            </Button>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </>
  );
  return {entry: {label, busy: running, onSelect: select}, dialog};
}
