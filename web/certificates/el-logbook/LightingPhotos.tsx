import {useEffect, useRef, useState} from 'react';
import {CameraIcon, FlashlightIcon, Loader2Icon, RotateCwIcon, UploadIcon} from 'lucide-react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {useAuthenticatedFetch} from '../../auth/useAuthenticatedFetch.ts';
import {
  addToUploadQueue,
  compressImage,
  deletePhotoBlob,
  getOwnedUploadQueue,
  getPhotoBlob,
  removeFromUploadQueue,
  resolvePhotoReplacement,
  savePhotoBlob,
  type NewPhotoUpload,
} from '../../offline/photoStore.ts';
import {API_BASE_URL} from '../../platform/config.ts';
import {cameraErrorMessage, ensureCameraPermission, isNativeCameraAvailable, releaseCameraStream} from '../../platform/devices.ts';
import {Button} from '../../ui/button.tsx';
import {Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {toast} from '../../ui/toast.tsx';
import type {ELLightingFault, ELLightingRepair, LightingPhotoRef} from './logbookRules.ts';

// Photo evidence of lighting faults and repairs: stored on the device first,
// written to the row, then queued for upload by the photo sync service.

export const PHOTO_TOO_LARGE = 'Choose an image smaller than 10 MB.';
export const PHOTO_NOT_SAVED = 'Photo could not be saved.';
export const PHOTO_NOT_REMOVED = 'The attachment could not be removed.';
export const MAX_PHOTO_BYTES = 10 * 1024 * 1024;
const SERVER_IMAGE_TYPES = new Set(['image/jpeg', 'image/png', 'image/webp']);

export type LightingPhotoKind = 'lighting-fault' | 'lighting-repair';

/**
 * The image as the server takes it: JPEG, PNG and WebP as they are, any other
 * image re-encoded as JPEG here, since the upload would be refused for ever and
 * hold back issuing the logbook's visits.
 */
export async function uploadableImage(file: Blob): Promise<Blob> {
  if (SERVER_IMAGE_TYPES.has(file.type)) return file;
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw new Error(PHOTO_NOT_SAVED);
  }
  try {
    return await compressImage(bitmap, {mimeType: 'image/jpeg', quality: 0.92, maxWidth: 4096, maxHeight: 4096});
  } finally {
    bitmap.close?.();
  }
}

/** The canvas size of a frame turned by 0, 90, 180 or 270 degrees. */
export function rotatedFrameSize(width: number, height: number, rotation: number): {width: number; height: number} {
  return rotation === 90 || rotation === 270 ? {width: height, height: width} : {width, height};
}

export const PHOTO_RECOVERY_NOT_SAVED = 'Photo upload recovery could not be saved. Keep this device available until the attachment is resolved.';

/**
 * Upload items for photos still only on this device whose queue item is gone
 * (another tab, cleared storage): their image can still be sent.
 */
export function photosToRequeue(
  faults: readonly ELLightingFault[],
  repairs: readonly ELLightingRepair[],
  queuedLocalIds: ReadonlySet<string>,
  owner: {userId: string; companyId: string},
  resolve: (reference: string) => string,
  now: number,
): NewPhotoUpload[] {
  const rows: [LightingPhotoKind, ELLightingFault | ELLightingRepair][] = [
    ...faults.map((row) => ['lighting-fault', row] as [LightingPhotoKind, ELLightingFault]),
    ...repairs.map((row) => ['lighting-repair', row] as [LightingPhotoKind, ELLightingRepair]),
  ];
  const items: NewPhotoUpload[] = [];
  const seen = new Set(queuedLocalIds);
  for (const [kind, row] of rows) {
    if (row.companyId !== owner.companyId) continue;
    for (const photo of row.photos ?? []) {
      const reference = refText(photo);
      if (!reference.startsWith('local:') || !resolve(reference).startsWith('local:')) continue;
      const localId = reference.slice('local:'.length);
      if (seen.has(localId)) continue;
      seen.add(localId);
      items.push({
        localId,
        observationId: row.id,
        targetType: kind,
        reportId: row.reportId ?? null,
        logbookId: row.logbookId,
        ownerId: owner.userId,
        companyId: owner.companyId,
        timestamp: now,
      });
    }
  }
  return items;
}

const refText = (ref: unknown): string => (typeof ref === 'string' ? ref : '');

export function LightingPhotoPreview({reference}: {reference: string}) {
  const authFetch = useAuthenticatedFetch();
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    let objectUrl: string | null = null;
    const resolved = resolvePhotoReplacement(reference);
    const show = (blob: Blob | undefined | null) => {
      if (!current || !blob) return;
      objectUrl = URL.createObjectURL(blob);
      setUrl(objectUrl);
    };
    setUrl(null);
    if (resolved.startsWith('data:image/')) setUrl(resolved);
    else if (resolved.startsWith('local:')) void getPhotoBlob(resolved.slice('local:'.length)).then(show, () => undefined);
    else {
      void authFetch(`${API_BASE_URL}${resolved}`)
        .then((response) => (response.ok ? response.blob() : null))
        .then(show, () => undefined);
    }
    return () => {
      current = false;
      if (objectUrl) URL.revokeObjectURL(objectUrl);
    };
  }, [reference, authFetch]);
  return (
    <div className="flex h-28 w-36 items-center justify-center overflow-hidden rounded-md border bg-muted text-center text-xs text-muted-foreground">
      {url ? <img src={url} alt="Lighting fault or repair evidence" className="h-full w-full object-contain" /> : 'Photo pending or unavailable'}
    </div>
  );
}

export function LightingPhotoAttachments({
  record,
  kind,
  disabled,
  onAttach,
}: {
  record: ELLightingFault | ELLightingRepair;
  kind: LightingPhotoKind;
  disabled: boolean;
  onAttach: (photos: LightingPhotoRef[]) => Promise<void>;
}) {
  const {user} = useAuth();
  const [open, setOpen] = useState(false);
  const photos: LightingPhotoRef[] = record.photos ?? [];

  const attach = async (file: File) => {
    if (!user) return;
    if (!file.type.startsWith('image/') || file.size > MAX_PHOTO_BYTES) {
      toast.error(PHOTO_TOO_LARGE);
      return;
    }
    try {
      const image = await uploadableImage(file);
      const localId = crypto.randomUUID();
      await savePhotoBlob(localId, image);
      await onAttach([...photos, `local:${localId}`]);
      await addToUploadQueue({
        localId,
        observationId: record.id,
        targetType: kind,
        reportId: record.reportId ?? null,
        logbookId: record.logbookId,
        ownerId: user.id,
        companyId: user.companyId ?? '',
        timestamp: Date.now(),
      });
      setOpen(false);
    } catch (error) {
      toast.error(error instanceof Error && error.message ? error.message : PHOTO_NOT_SAVED);
    }
  };

  const remove = async (reference: string) => {
    try {
      await onAttach(photos.filter((photo) => photo !== reference));
      const localId = reference.slice('local:'.length);
      await removeFromUploadQueue(localId);
      await deletePhotoBlob(localId);
    } catch {
      toast.error(PHOTO_NOT_REMOVED);
    }
  };

  return (
    <div className="mt-2 space-y-2">
      <div className="flex flex-wrap gap-2">
        {photos.map((photo, index) => {
          const reference = refText(photo);
          const pending = reference.startsWith('local:') && resolvePhotoReplacement(reference).startsWith('local:');
          return (
            <div key={`${reference}-${index}`} className="space-y-1">
              <LightingPhotoPreview reference={reference} />
              {pending && !disabled ? (
                <Button size="sm" variant="outline" onClick={() => void remove(reference)}>
                  Remove pending photo
                </Button>
              ) : null}
            </div>
          );
        })}
      </div>
      <Button size="sm" variant="outline" disabled={disabled} onClick={() => setOpen(true)}>
        <CameraIcon className="size-4" aria-hidden /> Add photo
      </Button>
      <CameraCaptureDialog isOpen={open} onOpenChange={setOpen} onFileSelected={(file) => void attach(file)} keepOpen />
    </div>
  );
}

/** Queues again every photo of the logbook rows that lost its upload item. */
export function useRequeueLightingPhotos(faults: readonly ELLightingFault[], repairs: readonly ELLightingRepair[], companyId: string, userId: string): void {
  useEffect(() => {
    if (!userId) return;
    let current = true;
    void (async () => {
      try {
        const queued = new Set((await getOwnedUploadQueue()).map((item) => item.localId));
        if (!current) return;
        for (const item of photosToRequeue(faults, repairs, queued, {userId, companyId}, resolvePhotoReplacement, Date.now())) await addToUploadQueue(item);
      } catch {
        if (current) toast.error(PHOTO_RECOVERY_NOT_SAVED);
      }
    })();
    return () => {
      current = false;
    };
  }, [faults, repairs, companyId, userId]);
}

type Mode = 'select' | 'camera' | 'processing';

/**
 * Takes one picture with the device camera or picks an image file. A
 * generation counter makes a camera start or capture that was overtaken by a
 * close or another start count for nothing, so no camera is left running.
 */
export function CameraCaptureDialog({
  isOpen,
  onOpenChange,
  onFileSelected,
  keepOpen = false,
}: {
  isOpen: boolean;
  onOpenChange: (open: boolean) => void;
  onFileSelected: (file: File) => void;
  /** The caller closes the dialog itself once the file is stored. */
  keepOpen?: boolean;
}) {
  const [mode, setMode] = useState<Mode>('select');
  const [error, setError] = useState<string | null>(null);
  const [rotation, setRotation] = useState(0);
  const [torchOn, setTorchOn] = useState(false);
  const [torchSupported, setTorchSupported] = useState(false);
  const stream = useRef<MediaStream | null>(null);
  const track = useRef<MediaStreamTrack | null>(null);
  const generation = useRef(0);
  const video = useRef<HTMLVideoElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const cameraOffered = typeof navigator !== 'undefined' && (isNativeCameraAvailable() || !!navigator.mediaDevices?.getUserMedia);

  const stop = () => {
    generation.current += 1;
    releaseCameraStream(stream.current, video.current);
    stream.current = null;
    track.current = null;
    setTorchOn(false);
    setTorchSupported(false);
  };

  useEffect(() => {
    if (isOpen) return;
    stop();
    setMode('select');
    setError(null);
    setRotation(0);
  }, [isOpen]);
  useEffect(() => () => stop(), []);

  const hand = (file: File) => {
    onFileSelected(file);
    if (!keepOpen) onOpenChange(false);
  };

  const startCamera = async () => {
    setError(null);
    setMode('camera');
    const mine = ++generation.current;
    try {
      if (isNativeCameraAvailable()) await ensureCameraPermission();
      const next = await navigator.mediaDevices.getUserMedia({video: {facingMode: 'environment', width: {ideal: 1920}, height: {ideal: 1080}}});
      if (generation.current !== mine) {
        releaseCameraStream(next);
        return;
      }
      stream.current = next;
      track.current = next.getVideoTracks()[0] ?? null;
      const capabilities = (track.current?.getCapabilities?.() ?? {}) as {torch?: unknown};
      setTorchSupported(!!capabilities.torch);
      if (video.current) video.current.srcObject = next;
    } catch (failure) {
      if (generation.current !== mine) return;
      stop();
      setError(cameraErrorMessage(failure));
      setMode('select');
    }
  };

  const toggleTorch = async () => {
    try {
      await track.current?.applyConstraints({advanced: [{torch: !torchOn} as MediaTrackConstraintSet]});
      setTorchOn(!torchOn);
    } catch (failure) {
      console.warn('Failed to toggle torch:', failure);
      toast.error('Could not toggle flash. Your device may not support this feature.');
    }
  };

  const capture = async () => {
    const mine = generation.current;
    setMode('processing');
    setError(null);
    try {
      const frame = video.current;
      const target = canvas.current;
      const context = target?.getContext('2d');
      if (!target || !context) throw new Error('Failed to get canvas context');
      if (!frame || !frame.videoWidth || !frame.videoHeight) throw new Error('Video not ready');
      const size = rotatedFrameSize(frame.videoWidth, frame.videoHeight, rotation);
      target.width = size.width;
      target.height = size.height;
      context.translate(size.width / 2, size.height / 2);
      context.rotate((rotation * Math.PI) / 180);
      context.drawImage(frame, -frame.videoWidth / 2, -frame.videoHeight / 2);
      await new Promise((resolve) => setTimeout(resolve, 50));
      const blob = await new Promise<Blob | null>((resolve) => target.toBlob(resolve, 'image/jpeg', 0.92));
      if (!blob) throw new Error('Failed to create blob');
      if (generation.current !== mine) return;
      stop();
      toast.success('Photo captured successfully');
      hand(new File([blob], 'camera-capture.jpg', {type: 'image/jpeg'}));
      setMode('select');
    } catch {
      if (generation.current !== mine) return;
      stop();
      setError('Failed to capture photo. Please try again.');
      setMode('select');
    }
  };

  const description = mode === 'select' ? 'Choose how to add a photo' : mode === 'camera' ? 'Position the subject in frame' : 'Processing your photo...';
  return (
    <Dialog open={isOpen} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Add Photo</DialogTitle>
          <DialogDescription>{description}</DialogDescription>
        </DialogHeader>
        {error ? (
          <div role="alert" className="rounded-md border border-destructive/50 p-2 text-sm text-destructive">
            {error}
          </div>
        ) : null}
        {mode === 'select' ? (
          <div className="grid gap-3 sm:grid-cols-2">
            {cameraOffered ? (
              <Button size="lg" onClick={() => void startCamera()}>
                <CameraIcon aria-hidden /> Take Photo
              </Button>
            ) : null}
            <Button size="lg" variant="outline" onClick={() => fileInput.current?.click()}>
              <UploadIcon aria-hidden /> Upload File
            </Button>
            <input
              ref={fileInput}
              type="file"
              accept="image/*"
              className="hidden"
              data-testid="photo-file-input"
              onChange={(event) => {
                const file = event.target.files?.[0];
                event.target.value = '';
                if (file) hand(file);
              }}
            />
          </div>
        ) : null}
        <div className={mode === 'camera' ? 'space-y-3' : 'hidden'}>
          <div className="aspect-[4/3] overflow-hidden bg-black">
            <video
              ref={video}
              muted
              playsInline
              autoPlay
              className="h-full w-full object-contain transition-transform duration-200"
              style={{transform: `rotate(${rotation}deg)`}}
            />
          </div>
          <div className="flex items-center justify-center gap-3">
            <Button
              variant="outline"
              onClick={() => {
                stop();
                setMode('select');
              }}
            >
              Cancel
            </Button>
            <Button variant="outline" aria-label="Rotate preview" onClick={() => setRotation((rotation + 90) % 360)}>
              <RotateCwIcon aria-hidden />
            </Button>
            {torchSupported ? (
              <Button variant={torchOn ? 'default' : 'outline'} title={torchOn ? 'Turn off flash' : 'Turn on flash'} onClick={() => void toggleTorch()}>
                <FlashlightIcon aria-hidden />
              </Button>
            ) : null}
            <button type="button" aria-label="Capture photo" className="size-14 rounded-full border-4 border-white bg-red-500" onClick={() => void capture()} />
          </div>
        </div>
        {mode === 'processing' ? (
          <div className="flex items-center justify-center gap-2 py-6 text-sm">
            <Loader2Icon className="size-4 animate-spin" aria-hidden /> Processing photo...
          </div>
        ) : null}
        <canvas ref={canvas} className="hidden" />
      </DialogContent>
    </Dialog>
  );
}
