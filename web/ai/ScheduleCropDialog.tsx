import {ChevronLeft, ChevronRight, RotateCcw, RotateCw} from 'lucide-react';
import {useCallback, useEffect, useRef, useState, useSyncExternalStore, type PointerEvent as ReactPointerEvent, type ReactNode} from 'react';
import {compressImage} from '../offline/photoStore.ts';
import {toCertificateUploadError} from '../domain/uploadErrors.ts';
import {Alert, AlertDescription, AlertTitle} from '../ui/alert.tsx';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../ui/alert-dialog.tsx';
import {Button} from '../ui/button.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../ui/dialog.tsx';
import type {ImportSession} from './importSession.ts';
import {ScheduleImportProgress} from './ScheduleImportProgress.tsx';
import {rotateDataUrl} from './rotateImage.ts';
import {convertPdfToPages, pageDataUrl, type PdfFetch, type PdfPage, type PdfProgress} from './pdfPages.ts';

export type CropMode = 'crop' | 'whole_image';

export interface Crop {
  blob: Blob;
  previewUrl: string;
  pageIndex: number;
}

interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface ScheduleCropDialogProps {
  isOpen: boolean;
  onOpenChange(open: boolean): void;
  fileToCrop: File | null;
  onCropConfirm(blobs: Blob[]): void | Promise<void>;
  /** Turns a PDF into pages through the signed-in fetch. */
  pdf: {fetch: PdfFetch; url: string; signedIn: boolean};
  onBackToSource?: () => void;
  maxCrops?: number;
  mode?: CropMode;
  processingView?: ReactNode;
  isProcessing?: boolean;
  /** The whole-image confirmation's label, as a two-photo capture words its steps. */
  submitLabel?: string;
}

const CROP_OUTPUT = {maxWidth: 4000, maxHeight: 4000, quality: 0.95} as const;

function initialRect(width: number, height: number): Rect {
  return {x: width * 0.1, y: height * 0.1, width: width * 0.8, height: height * 0.8};
}

/** The area of the image (in its natural pixels) on a white canvas, as the crop output. */
async function cutArea(image: HTMLImageElement, area: Rect | null): Promise<{blob: Blob; previewUrl: string}> {
  const sx = image.naturalWidth / (image.clientWidth || image.naturalWidth);
  const sy = image.naturalHeight / (image.clientHeight || image.naturalHeight);
  const source = area
    ? {x: area.x * sx, y: area.y * sy, width: area.width * sx, height: area.height * sy}
    : {x: 0, y: 0, width: image.naturalWidth, height: image.naturalHeight};
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(source.width));
  canvas.height = Math.max(1, Math.round(source.height));
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('Failed to get 2D context');
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.drawImage(image, source.x, source.y, source.width, source.height, 0, 0, canvas.width, canvas.height);
  const blob = await compressImage(canvas, CROP_OUTPUT);
  return {blob, previewUrl: canvas.toDataURL('image/jpeg', 0.9)};
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

/**
 * Shows a photo or the pages of a PDF and lets the user cut the areas the
 * reader should see (or confirm the whole picture), then hands over JPEGs.
 */
export function ScheduleCropDialog({
  isOpen,
  onOpenChange,
  fileToCrop,
  onCropConfirm,
  pdf,
  onBackToSource,
  maxCrops = 6,
  mode = 'crop',
  processingView,
  isProcessing = false,
  submitLabel = 'Submit for Processing',
}: ScheduleCropDialogProps) {
  const [source, setSource] = useState<string | null>(null);
  const [pages, setPages] = useState<PdfPage[]>([]);
  const [pageIndex, setPageIndex] = useState(0);
  const [converting, setConverting] = useState<PdfProgress | null>(null);
  const [failure, setFailure] = useState<{message: string; retryable: boolean} | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [rect, setRect] = useState<Rect | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [crops, setCrops] = useState<Crop[]>([]);
  const [pending, setPending] = useState<Crop | null>(null);
  const [busy, setBusy] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const [askDiscard, setAskDiscard] = useState(false);
  /** The PDF's pages as turned by the user, once turned. */
  const [rotatedPages, setRotatedPages] = useState<string[] | null>(null);
  const imageRef = useRef<HTMLImageElement | null>(null);
  const drag = useRef<{x: number; y: number} | null>(null);
  const pdfRef = useRef(pdf);
  pdfRef.current = pdf;

  useEffect(() => {
    setSource(null);
    setPages([]);
    setPageIndex(0);
    setFailure(null);
    setError(null);
    setRect(null);
    setLoaded(false);
    setCrops([]);
    setPending(null);
    setConverting(null);
    setAskDiscard(false);
    setRotatedPages(null);
    if (!isOpen || !fileToCrop) return;
    if (fileToCrop.type === 'application/pdf') {
      const controller = new AbortController();
      setConverting({percent: 0, text: 'Preparing upload...'});
      convertPdfToPages({
        file: fileToCrop,
        ...pdfRef.current,
        signal: controller.signal,
        onProgress: setConverting,
        onPage: (page, received) => {
          setPages((list) => [...list, page]);
          if (received === 1) setSource(pageDataUrl(page));
        },
      })
        .then(() => setConverting(null))
        .catch((cause: unknown) => {
          if (controller.signal.aborted) return;
          const converted = toCertificateUploadError(cause);
          setConverting(null);
          setSource(null);
          setPages([]);
          setFailure({message: converted.message, retryable: converted.retryable});
        });
      return () => controller.abort();
    }
    if (fileToCrop.type.startsWith('image/')) {
      const url = URL.createObjectURL(fileToCrop);
      setSource(url);
      return () => URL.revokeObjectURL(url);
    }
    setError('Unsupported file type. Please upload an image or PDF.');
    return undefined;
  }, [isOpen, fileToCrop, attempt]);

  const showPage = (index: number) => {
    const page = pages[index];
    if (!page) return;
    setPageIndex(index);
    setSource(rotatedPages?.[index] ?? pageDataUrl(page));
    setRect(null);
    setLoaded(false);
  };

  // A PDF turns as a whole (a scanned sheet lies the same way on every page); a photo turns alone.
  const rotate = async (degrees: number) => {
    if (!source) return;
    try {
      if (pages.length > 0) {
        const turned = await Promise.all((rotatedPages ?? pages.map(pageDataUrl)).map((url) => rotateDataUrl(url, degrees)));
        setRotatedPages(turned);
        setSource(turned[pageIndex] ?? null);
      } else {
        setSource(await rotateDataUrl(source, degrees));
      }
      setRect(null);
      setLoaded(false);
    } catch {
      // An image that cannot be turned stays as it was.
    }
  };

  const onImageLoad = () => {
    const image = imageRef.current;
    setLoaded(true);
    if (mode === 'crop' && image) setRect(initialRect(image.clientWidth || image.naturalWidth, image.clientHeight || image.naturalHeight));
  };

  const point = (event: ReactPointerEvent) => {
    const box = imageRef.current!.getBoundingClientRect();
    return {x: Math.min(Math.max(event.clientX - box.left, 0), box.width), y: Math.min(Math.max(event.clientY - box.top, 0), box.height)};
  };
  const onPointerDown = (event: ReactPointerEvent) => {
    if (mode !== 'crop' || pending) return;
    drag.current = point(event);
    (event.target as Element).setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: ReactPointerEvent) => {
    const start = drag.current;
    if (!start) return;
    const at = point(event);
    setRect({x: Math.min(start.x, at.x), y: Math.min(start.y, at.y), width: Math.abs(at.x - start.x), height: Math.abs(at.y - start.y)});
  };
  const onPointerUp = () => {
    drag.current = null;
  };

  const total = crops.length + (pending ? 1 : 0);
  const atMax = total >= maxCrops;

  const previewCrop = async () => {
    if (!rect || rect.width < 4 || rect.height < 4 || !imageRef.current) return setError('Please select an area to crop.');
    setBusy(true);
    try {
      const cut = await cutArea(imageRef.current, rect);
      setPending({...cut, pageIndex});
      setError(null);
    } catch {
      setError('Failed to crop image. Please try again.');
    } finally {
      setBusy(false);
    }
  };

  const addAndCropAnother = () => {
    if (!pending) return;
    setCrops((list) => [...list, pending]);
    setPending(null);
    setRect(null);
    if (pages.length > pageIndex + 1) showPage(pageIndex + 1);
    else onImageLoad();
  };

  const submit = async () => {
    setBusy(true);
    try {
      let blobs: Blob[];
      if (mode === 'whole_image') {
        if (!imageRef.current) throw new Error('no image');
        blobs = [(await cutArea(imageRef.current, null)).blob];
      } else {
        blobs = [...crops, ...(pending ? [pending] : [])].map((crop) => crop.blob);
        if (blobs.length === 0) {
          setError('No cropped areas available. Please crop at least one area.');
          return;
        }
      }
      await onCropConfirm(blobs);
    } catch {
      setError(mode === 'whole_image' ? 'Failed to process the image. Please try again.' : 'Failed to process images. Please try again.');
    } finally {
      setBusy(false);
    }
  };

  const processing = processingView !== undefined && processingView !== null;
  const title = mode === 'whole_image' || pending ? 'Confirm Your Selection' : 'Crop Your Schedule';
  let description = 'Drag the corners to adjust the crop area. You can make up to ' + maxCrops + ' crops.';
  if (mode === 'whole_image') description = 'Make sure the full board is visible before submitting.';
  else if (pending)
    description = atMax ? 'Review the cropped image. Submit all crops for processing.' : 'Review and add this crop, or submit all crops for processing.';
  else if (crops.length > 0) description = `You have ${plural(crops.length, 'crop')} saved. Select another area or submit.`;

  // Cut areas are the user's work: closing over them asks first, and a stray click outside never closes.
  const guarded = mode === 'crop' && !processing && (source !== null || total > 0);
  const unsavedText =
    total > 0 ? `You have ${plural(total, 'unsaved crop')} that will be lost if you close now.` : 'Your current crop selection will be lost if you close now.';

  return (
    <>
      <Dialog
        open={isOpen}
        onOpenChange={(open) => {
          if (!open && (isProcessing || (mode === 'whole_image' && busy))) return;
          if (!open && guarded) return setAskDiscard(true);
          onOpenChange(open);
        }}
      >
        <DialogContent
          className={loaded ? 'sm:max-w-4xl' : 'sm:max-w-2xl'}
          showCloseButton={!processing}
          onInteractOutside={(event) => {
            if (guarded) event.preventDefault();
          }}
        >
          {processing ? (
            <>
              <DialogHeader className="sr-only">
                <DialogTitle>Import your circuit schedule</DialogTitle>
                <DialogDescription>Follow the import progress, then review your schedule.</DialogDescription>
              </DialogHeader>
              {processingView}
            </>
          ) : (
            <>
              <DialogHeader>
                <DialogTitle>
                  {title}
                  {total > 0 ? <span className="ml-2 rounded-full bg-muted px-2 py-0.5 text-xs">{plural(total, 'crop')}</span> : null}
                </DialogTitle>
                <DialogDescription>{description}</DialogDescription>
              </DialogHeader>
              {converting ? (
                <div className="space-y-2" role="status">
                  <p className="font-medium">Converting PDF</p>
                  <div className="h-2 w-full rounded bg-muted">
                    <div className="h-2 rounded bg-primary" style={{width: `${converting.percent}%`}} />
                  </div>
                  <p className="text-sm">
                    {converting.text} <span>{`${converting.percent}%`}</span>
                  </p>
                  <p className="text-xs text-muted-foreground">Large documents may take longer to process.</p>
                </div>
              ) : null}
              {failure ? (
                <Alert variant="destructive">
                  <AlertTitle>Could not prepare your PDF</AlertTitle>
                  <AlertDescription>
                    {failure.message}
                    {failure.retryable ? (
                      <Button type="button" size="sm" variant="outline" onClick={() => setAttempt((n) => n + 1)}>
                        Try again
                      </Button>
                    ) : null}
                  </AlertDescription>
                </Alert>
              ) : null}
              {error ? (
                <p role="alert" className="text-sm text-destructive">
                  {error}
                </p>
              ) : null}
              {pending ? (
                <img src={pending.previewUrl} alt="Cropped Preview" className="mx-auto max-h-[55vh] object-contain" />
              ) : source ? (
                <div
                  className="relative mx-auto w-fit touch-none select-none"
                  onPointerDown={onPointerDown}
                  onPointerMove={onPointerMove}
                  onPointerUp={onPointerUp}
                >
                  <img
                    ref={imageRef}
                    src={source}
                    alt={mode === 'whole_image' ? (pages.length ? 'Selected PDF page' : 'Selected board photo') : 'Crop source'}
                    className="max-h-[55vh] object-contain"
                    draggable={false}
                    onLoad={onImageLoad}
                    onError={() => mode === 'whole_image' && setError('Could not open the image. Go back and choose another file.')}
                  />
                  {rect && mode === 'crop' ? (
                    <div
                      data-testid="crop-area"
                      className="pointer-events-none absolute border-2 border-primary bg-primary/10"
                      style={{left: rect.x, top: rect.y, width: rect.width, height: rect.height}}
                    />
                  ) : null}
                </div>
              ) : !converting && !failure ? (
                <p className="text-sm text-muted-foreground">{fileToCrop?.name ?? 'No file selected'}</p>
              ) : null}
              {source && !pending && !converting ? (
                <div className="flex items-center justify-center gap-2">
                  <Button type="button" size="sm" variant="outline" disabled={busy} onClick={() => void rotate(-90)}>
                    <RotateCcw aria-hidden /> Rotate Left
                  </Button>
                  <Button type="button" size="sm" variant="outline" disabled={busy} onClick={() => void rotate(90)}>
                    <RotateCw aria-hidden /> Rotate Right
                  </Button>
                </div>
              ) : null}
              {pages.length > 1 && !pending ? (
                <div className="flex items-center justify-center gap-2">
                  <Button
                    type="button"
                    size="icon"
                    variant="outline"
                    aria-label="Previous page"
                    disabled={pageIndex === 0}
                    onClick={() => showPage(pageIndex - 1)}
                  >
                    <ChevronLeft aria-hidden />
                  </Button>
                  <span className="text-sm">{`${pageIndex + 1} / ${pages.length}`}</span>
                  <Button
                    type="button"
                    size="icon"
                    variant="outline"
                    aria-label="Next page"
                    disabled={pageIndex + 1 >= pages.length}
                    onClick={() => showPage(pageIndex + 1)}
                  >
                    <ChevronRight aria-hidden />
                  </Button>
                </div>
              ) : null}
              {crops.length > 0 ? (
                <div className="space-y-1">
                  <p className="text-sm">{pending ? 'Previously saved crops:' : `Saved crops (${crops.length}/${maxCrops}):`}</p>
                  <div className="flex flex-wrap gap-2">
                    {crops.map((crop, index) => (
                      <div key={crop.previewUrl + index} className="relative">
                        <img src={crop.previewUrl} alt={`Crop ${index + 1}`} className="h-16 w-auto rounded border" />
                        <Button
                          type="button"
                          size="sm"
                          variant="ghost"
                          aria-label="Remove crop"
                          onClick={() => setCrops((list) => list.filter((_, i) => i !== index))}
                        >
                          ×
                        </Button>
                      </div>
                    ))}
                  </div>
                </div>
              ) : null}
              <DialogFooter>
                {mode === 'whole_image' ? (
                  <>
                    <Button type="button" variant="outline" onClick={() => (onBackToSource ? onBackToSource() : onOpenChange(false))}>
                      {onBackToSource ? 'Back' : 'Cancel'}
                    </Button>
                    <Button type="button" disabled={!loaded || busy} onClick={() => void submit()}>
                      {submitLabel}
                    </Button>
                  </>
                ) : pending ? (
                  <>
                    <Button type="button" variant="outline" onClick={() => setPending(null)}>
                      Back to Crop
                    </Button>
                    {!atMax ? (
                      <Button type="button" variant="outline" onClick={addAndCropAnother}>
                        Add & Crop Another
                      </Button>
                    ) : null}
                    <Button type="button" disabled={busy} onClick={() => void submit()}>
                      {crops.length > 0 ? `Submit ${crops.length + 1} Crops` : 'Submit for Processing'}
                    </Button>
                  </>
                ) : (
                  <>
                    <Button type="button" disabled={busy || converting !== null || atMax || !loaded} onClick={() => void previewCrop()}>
                      Preview Crop
                    </Button>
                    {crops.length > 0 ? (
                      <Button type="button" disabled={busy} onClick={() => void submit()}>
                        {`Submit ${plural(crops.length, 'Crop')}`}
                      </Button>
                    ) : null}
                  </>
                )}
              </DialogFooter>
            </>
          )}
        </DialogContent>
      </Dialog>
      <AlertDialog open={isOpen && askDiscard} onOpenChange={setAskDiscard}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Discard crop selection?</AlertDialogTitle>
            <AlertDialogDescription>{unsavedText}</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Keep editing</AlertDialogCancel>
            <AlertDialogAction
              onClick={() => {
                setAskDiscard(false);
                onOpenChange(false);
              }}
            >
              Discard &amp; close
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </>
  );
}

export interface ScheduleCropImportDialogProps extends Omit<ScheduleCropDialogProps, 'processingView' | 'isProcessing'> {
  session: ImportSession | null;
  onDismissImport(): void;
  onEndCapture(): void;
  onReview(): void;
  /** "Try again" reads the held photos again (a two-photo capture); otherwise it goes back to the crop. */
  onRetryBatch?: () => void;
  /** "Choose another photo" after a failed read, where the capture can retake it. */
  onNewPhoto?: () => void;
}

/**
 * The crop dialog bound to an import: once the import starts its body is the
 * progress panel, which cannot be closed while the import works.
 */
export function ScheduleCropImportDialog({
  session,
  onDismissImport,
  onEndCapture,
  onReview,
  onOpenChange,
  onRetryBatch,
  onNewPhoto,
  ...crop
}: ScheduleCropImportDialogProps) {
  const snapshot = useSyncExternalStore(
    useCallback((listener: () => void) => session?.subscribe(listener) ?? (() => undefined), [session]),
    () => session?.getSnapshot() ?? null,
  );
  const wantsReview = useRef(false);
  const working = snapshot?.status === 'working';
  const close = () => {
    onOpenChange(false);
    onDismissImport();
    onEndCapture();
    if (wantsReview.current) onReview();
    wantsReview.current = false;
  };
  return (
    <ScheduleCropDialog
      {...crop}
      onOpenChange={(open) => {
        if (open) return onOpenChange(true);
        if (working) return;
        close();
      }}
      isProcessing={working}
      processingView={
        session ? (
          <ScheduleImportProgress
            session={session}
            presentation="dialog"
            autoFocus
            onDismiss={close}
            onRetry={onRetryBatch ?? onDismissImport}
            {...(onNewPhoto ? {onNewPhoto} : {})}
            onReview={() => {
              wantsReview.current = true;
              close();
            }}
          />
        ) : undefined
      }
    />
  );
}
