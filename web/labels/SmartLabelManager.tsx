import {useEffect, useRef, useState} from 'react';
import {useQuery} from '@rocicorp/zero/react';
import jsQR from 'jsqr';
import {Link2Icon, Loader2Icon, QrCodeIcon, UnlinkIcon} from 'lucide-react';
import {useAuthenticatedFetch} from '../auth/useAuthenticatedFetch.ts';
import {API_BASE_URL} from '../platform/config.ts';
import {releaseCameraStream} from '../platform/devices.ts';
import {Link} from '../platform/router.tsx';
import {namedQueries} from '../data/queries.ts';
import type {SmartLabelLink} from '../data/schema.ts';
import {useSyncClient} from '../sync/SyncProvider.tsx';
import {mutators} from '../data/mutators.ts';
import {runJournaledMutation, type JournalSyncClient} from '../offline/journal.ts';
import {Badge} from '../ui/badge.tsx';
import {Button} from '../ui/button.tsx';
import {Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle} from '../ui/dialog.tsx';
import {ReadOnlyProvider} from '../ui/read-only.tsx';
import {Switch} from '../ui/switch.tsx';
import {toast} from '../ui/toast.tsx';
import {isLabelId, labelIdFromScan, reportKindDisplay} from './labelKinds.ts';

export const NO_QR_IN_IMAGE = 'Could not find a QR code in this image.';
export const INVALID_CODE = 'Invalid QR Code. Please scan a valid Smart Label.';

/** The text of the first QR code in an image file, or null. */
export async function decodeQrImage(file: Blob): Promise<string | null> {
  const bitmap = await createImageBitmap(file);
  const canvas = document.createElement('canvas');
  canvas.id = 'qr-reader-file-temp';
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const context = canvas.getContext('2d', {willReadFrequently: true});
  if (!context) return null;
  context.drawImage(bitmap, 0, 0);
  const whole = context.getImageData(0, 0, canvas.width, canvas.height);
  const found = jsQR(whole.data, whole.width, whole.height);
  if (found) return found.data;
  // A sheet holds eight codes: try each label's area of a 2 × 4 grid.
  for (let row = 0; row < 4; row++) {
    for (let col = 0; col < 2; col++) {
      const w = Math.floor(canvas.width / 2);
      const h = Math.floor(canvas.height / 4);
      const part = context.getImageData(col * w, row * h, w, h);
      const code = jsQR(part.data, w, h);
      if (code) return code.data;
    }
  }
  return null;
}

/**
 * Reads a label's QR code from the rear camera or an uploaded picture; the first
 * code read is handed on once, later reads while open are ignored.
 */
export function SmartLabelScanner({isOpen, onOpenChange, onScan}: {isOpen: boolean; onOpenChange: (open: boolean) => void; onScan: (text: string) => void}) {
  const video = useRef<HTMLVideoElement>(null);
  const handed = useRef(false);
  const [state, setState] = useState<'starting' | 'scanning' | 'failed'>('starting');
  const [attempt, setAttempt] = useState(0);
  const fileInput = useRef<HTMLInputElement>(null);

  const hand = (text: string) => {
    if (handed.current) return;
    handed.current = true;
    onScan(text);
  };

  useEffect(() => {
    if (!isOpen) return;
    handed.current = false;
    let stream: MediaStream | null = null;
    let preview: HTMLVideoElement | null = null;
    let timer: ReturnType<typeof setInterval> | undefined;
    let stopped = false;
    setState('starting');
    (async () => {
      try {
        stream = await navigator.mediaDevices.getUserMedia({video: {facingMode: 'environment'}});
        // Closed while the camera was starting: the cleanup found no stream to stop.
        if (stopped) {
          releaseCameraStream(stream);
          return;
        }
        if (!video.current) return;
        preview = video.current;
        preview.srcObject = stream;
        await preview.play();
        setState('scanning');
        const canvas = document.createElement('canvas');
        timer = setInterval(() => {
          const el = video.current;
          if (!el || !el.videoWidth) return;
          const size = Math.min(el.videoWidth, el.videoHeight, 250);
          canvas.width = size;
          canvas.height = size;
          const context = canvas.getContext('2d', {willReadFrequently: true});
          context?.drawImage(el, (el.videoWidth - size) / 2, (el.videoHeight - size) / 2, size, size, 0, 0, size, size);
          const data = context?.getImageData(0, 0, size, size);
          const code = data ? jsQR(data.data, size, size) : null;
          if (code) hand(code.data);
        }, 100);
      } catch {
        if (!stopped) setState('failed');
      }
    })();
    return () => {
      stopped = true;
      clearInterval(timer);
      releaseCameraStream(stream, preview);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isOpen, attempt]);

  const upload = async (file: File | undefined) => {
    if (!file) return;
    try {
      const text = await decodeQrImage(file);
      if (text) hand(text);
      else toast.error(NO_QR_IN_IMAGE);
    } catch {
      toast.error(NO_QR_IN_IMAGE);
    } finally {
      if (fileInput.current) fileInput.current.value = '';
    }
  };

  return (
    <Dialog open={isOpen} onOpenChange={onOpenChange}>
      <DialogContent onInteractOutside={(e) => e.preventDefault()}>
        <DialogHeader>
          <DialogTitle>Scan Smart Label</DialogTitle>
          <DialogDescription>Point the camera at the label's QR code.</DialogDescription>
        </DialogHeader>
        <div id="qr-reader" className="relative mx-auto flex size-[250px] items-center justify-center overflow-hidden rounded-md bg-muted">
          <video ref={video} muted playsInline className="size-full object-cover" />
          {state === 'starting' ? <p className="absolute text-sm text-muted-foreground">Starting camera...</p> : null}
          {state === 'failed' ? (
            <div className="absolute space-y-2 text-center text-sm">
              <p className="font-medium">Camera unavailable</p>
              <p className="text-muted-foreground">The camera could not be started. Check the camera permission and try again.</p>
              <Button size="sm" variant="outline" onClick={() => setAttempt((n) => n + 1)}>
                Try Again
              </Button>
            </div>
          ) : null}
          {state === 'scanning' ? <span className="smart-label-scan-line absolute inset-x-0 top-0 h-0.5 bg-primary" /> : null}
        </div>
        <div className="flex items-center gap-2 text-xs text-muted-foreground">
          <span className="h-px flex-1 bg-border" />
          Or
          <span className="h-px flex-1 bg-border" />
        </div>
        <input ref={fileInput} type="file" accept="image/*" className="sr-only" aria-label="Upload Image" onChange={(e) => void upload(e.target.files?.[0])} />
        <Button variant="outline" onClick={() => fileInput.current?.click()}>
          Upload Image
        </Button>
      </DialogContent>
    </Dialog>
  );
}

/** The answer to a link request, in the words the user sees. */
export function linkOutcome(status: number, detail: unknown): {ok: boolean; message: string} {
  if (status >= 200 && status < 300) return {ok: true, message: 'Smart Label linked successfully!'};
  if (status === 404 && typeof detail === 'string' && /report/i.test(detail)) {
    return {ok: false, message: 'Save the report and let it sync, then scan the label again.'};
  }
  if (status === 404) return {ok: false, message: 'Smart Label not found. Check the label and scan it again.'};
  if (status === 409) return {ok: false, message: 'This Smart Label is already linked. Check the label and try again.'};
  return {ok: false, message: 'Could not link the Smart Label. Check your connection and try again.'};
}

const ROW_QUERIES = {
  MW: {query: namedQueries.minor_works_reports_ec684884, table: 'minor_works_reports', path: (id: string) => `/minor-works/${id}`},
  EIC: {query: namedQueries.eic_reports_3c9af218, table: 'eic_reports', path: (id: string) => `/eic/${id}`},
  FA: {query: namedQueries.fire_alarm_reports_40169128, table: 'fire_alarm_reports', path: (id: string) => `/fire-alarm/${id}`},
  EICR: {query: namedQueries.eicr_reports_87a172cb, table: 'eicr_reports', path: (id: string) => `/eicr/${id}/step/1`},
} as const;

/**
 * Releases a report to its client (or withdraws it) through the write journal, so the
 * switch works offline and the public download follows once the server has the change.
 */
export async function setClientAccess(syncClient: JournalSyncClient, reportType: string, reportId: string, released: boolean): Promise<void> {
  const source = ROW_QUERIES[reportType as keyof typeof ROW_QUERIES];
  if (!source) throw new Error('This kind of report cannot be released through a smart label.');
  await runJournaledMutation(syncClient, mutators[source.table].update({id: reportId, isClientAccessUnlocked: released}) as never);
}

// Dates read day first whatever the browser's locale: the users are UK contractors and a
// US-ordered 12/19/2026 reads as a different or impossible day.
const LINK_DATE = new Intl.DateTimeFormat('en-GB', {day: '2-digit', month: '2-digit', year: 'numeric'});

/** The day a label was linked, as dd/MM/yyyy; empty when the stored time cannot be read. */
export function linkDateText(linkedAt: string | number | null | undefined): string {
  if (linkedAt === null || linkedAt === undefined || linkedAt === '') return '';
  const date = new Date(linkedAt);
  return Number.isNaN(date.getTime()) ? '' : LINK_DATE.format(date);
}

export function SmartLabelLinkRow({link, isCurrentReport, onUnlink}: {link: SmartLabelLink; isCurrentReport: boolean; onUnlink?: () => void}) {
  const source = ROW_QUERIES[link.reportType as keyof typeof ROW_QUERIES];
  // The four kinds' queries differ only in their table: one loose signature covers them.
  const query = (source ?? ROW_QUERIES.EICR).query as unknown as typeof namedQueries.eicr_reports_87a172cb;
  const [rows] = useQuery(query({p0: source ? link.reportId : 'no-report'}));
  const syncClient = useSyncClient();
  const [releasing, setReleasing] = useState(false);
  const report = (rows as unknown as Record<string, unknown>[] | undefined)?.[0];
  if (!source || !report) return null;
  const kind = reportKindDisplay(link.reportType);
  const locked = Boolean(report.lockReferenceNumber);
  const released = Boolean(report.isClientAccessUnlocked);
  const toggleRelease = async (next: boolean) => {
    if (releasing) return;
    setReleasing(true);
    try {
      await setClientAccess(syncClient as unknown as JournalSyncClient, link.reportType, link.reportId, next);
      toast.success(next ? 'Client access unlocked' : 'Client access locked');
    } catch (failure) {
      toast.error('Could not change client access.', {description: failure instanceof Error && failure.message ? failure.message : 'Please try again.'});
    } finally {
      setReleasing(false);
    }
  };
  return (
    <div className="flex items-center justify-between gap-2 rounded-md border p-2 text-sm" data-testid="smart-label-link-row">
      <div className="min-w-0">
        <p className="font-medium">
          {kind.shortLabel} {isCurrentReport ? <span className="text-muted-foreground">(Current)</span> : null}{' '}
          <Badge variant={locked ? 'default' : 'secondary'}>{locked ? 'Locked' : 'Draft'}</Badge>
        </p>
        <p className="text-xs text-muted-foreground">
          {linkDateText(link.linkedAt)} · Ref: {(report.serial_number as string | undefined) || 'N/A'}
        </p>
        {/* Releasing is done on locked certificates, whose pages are read-only: the switch stays live there. */}
        <ReadOnlyProvider readOnly={false}>
          <label className="mt-1 flex items-center gap-2 text-xs" title="Toggle client access">
            <Switch checked={released} disabled={releasing} aria-label="Toggle client access" onCheckedChange={(next) => void toggleRelease(next)} />
            <span className={released ? 'text-green-600' : 'text-amber-600'}>{released ? 'Released' : 'Not Released'}</span>
          </label>
        </ReadOnlyProvider>
      </div>
      <div className="flex items-center gap-1">
        <Button asChild size="sm" variant="ghost">
          <Link href={source.path(link.reportId)}>Open</Link>
        </Button>
        {isCurrentReport && onUnlink ? (
          <Button size="icon" variant="ghost" aria-label="Unlink" onClick={onUnlink}>
            <UnlinkIcon />
          </Button>
        ) : null}
      </div>
    </div>
  );
}

export interface SmartLabelManagerProps {
  isOpen: boolean;
  onOpenChange: (open: boolean) => void;
  reportId: string;
  reportType: 'EICR' | 'MW' | 'EIC' | 'FA';
  isLocked: boolean;
}

/** A report's smart label: its history when linked, else scanning a label links one. */
export function SmartLabelManager({isOpen, onOpenChange, reportId, reportType, isLocked}: SmartLabelManagerProps) {
  const authFetch = useAuthenticatedFetch();
  const [link] = useQuery(namedQueries.smart_label_links_57f038a3({p0: reportId}));
  const labelId = (link as SmartLabelLink | undefined)?.labelId;
  const [label] = useQuery(namedQueries.smart_labels_c61b19ab({p0: labelId ?? 'no-label'}));
  const [links] = useQuery(namedQueries.smart_label_links_d6bf1eff({p0: labelId ?? 'no-label'}));
  const [scanning, setScanning] = useState(false);
  const [busy, setBusy] = useState(false);
  const linking = useRef(false);

  const onScan = async (text: string) => {
    setScanning(false);
    const id = labelIdFromScan(text);
    if (!isLabelId(id)) {
      toast.error(INVALID_CODE);
      return;
    }
    if (linking.current) return;
    linking.current = true;
    setBusy(true);
    const toastId = toast.loading('Verifying and linking label...');
    try {
      const response = await authFetch(`${API_BASE_URL}/api/smart-labels/link`, {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        body: JSON.stringify({labelId: id, reportId, reportType}),
      });
      const body = (await response.json().catch(() => null)) as {detail?: unknown} | null;
      const outcome = linkOutcome(response.status, body?.detail);
      if (outcome.ok) toast.success(outcome.message, {id: toastId});
      else toast.error(outcome.message, {id: toastId});
    } catch {
      toast.error(linkOutcome(0, null).message, {id: toastId});
    } finally {
      linking.current = false;
      setBusy(false);
    }
  };

  const unlink = async () => {
    if (!labelId || !window.confirm('Unlink this report from the QR code?')) return;
    try {
      const response = await authFetch(`${API_BASE_URL}/api/smart-labels/unlink`, {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        body: JSON.stringify({labelId, reportId}),
      });
      if (!response.ok) throw new Error(String(response.status));
      toast.success('Unlinked');
    } catch {
      toast.error('Could not unlink');
    }
  };

  const history = (links as readonly SmartLabelLink[] | undefined) ?? [];
  return (
    <>
      <Dialog open={isOpen && !scanning} onOpenChange={onOpenChange}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>Smart Label Manager</DialogTitle>
            <DialogDescription>Manage this installation's digital logbook. Link a physical QR code to track compliance history.</DialogDescription>
          </DialogHeader>
          {label && labelId ? (
            <div className="space-y-2">
              <p className="font-medium">
                Asset History{' '}
                <span className="text-muted-foreground">
                  {history.length} {history.length === 1 ? 'Record' : 'Records'}
                </span>
              </p>
              <p className="text-xs text-muted-foreground">ID: {labelId}</p>
              <div className="max-h-[400px] space-y-2 overflow-y-auto">
                {history.map((entry) => (
                  <SmartLabelLinkRow key={entry.id} link={entry} isCurrentReport={entry.reportId === reportId} onUnlink={() => void unlink()} />
                ))}
              </div>
            </div>
          ) : (
            <div className="space-y-3 text-center">
              <QrCodeIcon className="mx-auto size-10 text-muted-foreground" />
              <p className="font-medium">No Label Linked</p>
              <p className="text-sm text-muted-foreground">Scan a physical Smart Label to link this report and start the digital history for this board.</p>
              <Button disabled={isLocked || busy} onClick={() => setScanning(true)}>
                {busy ? <Loader2Icon className="animate-spin" /> : <Link2Icon />} Link Smart Label
              </Button>
            </div>
          )}
        </DialogContent>
      </Dialog>
      <SmartLabelScanner isOpen={isOpen && scanning} onOpenChange={setScanning} onScan={(text) => void onScan(text)} />
    </>
  );
}
