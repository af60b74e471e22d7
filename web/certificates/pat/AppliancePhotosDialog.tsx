import {CameraIcon, ImagePlusIcon, XIcon} from 'lucide-react';
import {useEffect, useRef, useState} from 'react';
import {useAuthenticatedFetch} from '../../auth/useAuthenticatedFetch.ts';
import {attachPatAppliancePhoto, discardPatAppliancePhoto, getOwnedUploadQueue, getPhotoBlob} from '../../offline/photoStore.ts';
import {patPhotoPath} from '../../offline/rules/photoProtocol.ts';
import {API_BASE_URL} from '../../platform/config.ts';
import {cameraErrorMessage, captureCameraPhoto, isNativeCameraAvailable} from '../../platform/devices.ts';
import {Button} from '../../ui/button.tsx';
import {Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {ObservationPhotoViewer} from '../eicr/ObservationPhotoViewer.tsx';
import type {PATAppliancePhoto, PATApplianceRow} from './applianceRows.ts';

// An appliance's photos: kept on this device and queued for upload the moment
// they are taken, so a photo taken without a connection is never lost; the row
// holds only each photo's id and a small thumbnail.

export const APPLIANCE_CHANGED = 'The appliance changed before its photo could be attached.';
export const PHOTO_NOT_ATTACHED = 'Photo could not be attached.';
export const FULL_PHOTO_UNAVAILABLE = 'Could not open the full photo. Check your connection and photo sync.';
export const PHOTO_NOT_LOADED = 'Could not load this photo.';

export interface AppliancePhotosDialogProps {
  reportId: string | null;
  row: PATApplianceRow;
  locked: boolean;
  /** Applies the change to this row of the table the dialog was opened for; false when nothing was written. */
  update(change: (row: PATApplianceRow) => PATApplianceRow): boolean;
  close(): void;
  restoreFocus(): void;
}

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

/** What the dialog and the photos cell call an appliance. */
export function applianceTitle(row: Pick<PATApplianceRow, 'description' | 'applianceId'>): string {
  return text(row.description) || text(row.applianceId) || 'Appliance';
}

const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

export function AppliancePhotosDialog({reportId, row, locked, update, close, restoreFocus}: AppliancePhotosDialogProps) {
  const request = useAuthenticatedFetch();
  const title = applianceTitle(row);
  const photos: PATAppliancePhoto[] = Array.isArray(row.photos) ? row.photos : [];
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [viewingId, setViewingId] = useState<string | null>(null);
  const [viewUrl, setViewUrl] = useState<string | null>(null);
  const [opening, setOpening] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const cameraInput = useRef<HTMLInputElement>(null);
  const loading = useRef<AbortController | null>(null);
  const shownUrl = useRef<string | null>(null);

  const showUrl = (url: string | null) => {
    if (shownUrl.current) URL.revokeObjectURL(shownUrl.current);
    shownUrl.current = url;
    setViewUrl(url);
  };
  const closeViewer = () => {
    loading.current?.abort();
    loading.current = null;
    showUrl(null);
    setViewingId(null);
    setOpening(false);
  };
  useEffect(
    () => () => {
      loading.current?.abort();
      if (shownUrl.current) URL.revokeObjectURL(shownUrl.current);
    },
    [],
  );

  /** Adds the files in order; with `replacing`, the one file takes that photo's place. */
  const addFiles = async (files: readonly Blob[], replacing?: string) => {
    if (locked || files.length === 0 || !reportId) return;
    setBusy(true);
    setError(null);
    try {
      for (const file of files) {
        const photo = await attachPatAppliancePhoto(reportId, row.id, file);
        const written = update((current) => {
          const list = Array.isArray(current.photos) ? current.photos : [];
          if (replacing === undefined) return {...current, photos: [...list, photo]};
          if (!list.some((p) => p.id === replacing)) return current;
          return {...current, photos: list.map((p) => (p.id === replacing ? photo : p))};
        });
        if (!written) {
          await discardPatAppliancePhoto(photo.id).catch(() => undefined);
          throw new Error(APPLIANCE_CHANGED);
        }
      }
      if (replacing !== undefined) closeViewer();
    } catch (failure) {
      setError(messageOf(failure, PHOTO_NOT_ATTACHED));
      if (replacing !== undefined) throw failure;
    } finally {
      setBusy(false);
    }
  };

  const removePhoto = (photoId: string) => {
    if (locked || busy) return;
    update((current) => {
      const list = Array.isArray(current.photos) ? current.photos : [];
      return list.some((p) => p.id === photoId) ? {...current, photos: list.filter((p) => p.id !== photoId)} : current;
    });
  };

  const openPhoto = async (photoId: string) => {
    loading.current?.abort();
    const controller = new AbortController();
    loading.current = controller;
    showUrl(null);
    setViewingId(null);
    setError(null);
    setOpening(true);
    try {
      // A photo still waiting for its upload is read from this device, so it opens offline.
      const queued = (await getOwnedUploadQueue()).some(
        (item) => item.localId === photoId && item.targetType === 'pat-asset' && item.reportId === reportId && item.observationId === row.id,
      );
      let image = queued ? await getPhotoBlob(photoId) : undefined;
      if (!image) {
        const response = await request(`${API_BASE_URL}${patPhotoPath(reportId ?? '', row.id, photoId)}`, {signal: controller.signal});
        if (!response.ok) throw new Error(FULL_PHOTO_UNAVAILABLE);
        image = await response.blob();
      }
      if (controller.signal.aborted) return;
      showUrl(URL.createObjectURL(image));
      setViewingId(photoId);
    } catch (failure) {
      if (controller.signal.aborted) return;
      setError(failure instanceof Error && failure.message === FULL_PHOTO_UNAVAILABLE ? FULL_PHOTO_UNAVAILABLE : PHOTO_NOT_LOADED);
    } finally {
      if (loading.current === controller) {
        loading.current = null;
        setOpening(false);
      }
    }
  };

  const takePhoto = async () => {
    if (locked || busy || !reportId) return;
    if (!isNativeCameraAvailable()) {
      cameraInput.current?.click();
      return;
    }
    setError(null);
    try {
      const file = await captureCameraPhoto('pat-appliance');
      if (file) await addFiles([file]);
    } catch (failure) {
      setError(cameraErrorMessage(failure));
    }
  };

  const pickedFiles = (input: HTMLInputElement) => {
    const files = Array.from(input.files ?? []);
    input.value = '';
    void addFiles(files);
  };

  const viewingIndex = viewingId ? photos.findIndex((p) => p.id === viewingId) : -1;
  const canAdd = !busy && Boolean(reportId);

  return (
    <Dialog
      open
      onOpenChange={(open) => {
        if (!open && !busy) close();
      }}
    >
      <DialogContent
        className="sm:max-w-2xl"
        showCloseButton={!busy}
        onEscapeKeyDown={(event) => (busy ? event.preventDefault() : undefined)}
        onInteractOutside={(event) => (busy ? event.preventDefault() : undefined)}
        onCloseAutoFocus={(event) => {
          event.preventDefault();
          restoreFocus();
        }}
      >
        <DialogHeader>
          <DialogTitle>{title}</DialogTitle>
          <DialogDescription>{locked ? 'Photos of this appliance.' : 'Add, view or remove photos of this appliance.'}</DialogDescription>
        </DialogHeader>
        <section aria-label={`Photos for ${title}`} className="grid gap-3">
          {photos.length === 0 ? (
            <p className="text-sm text-muted-foreground">No photos yet</p>
          ) : (
            <ul className="grid grid-cols-3 gap-2 sm:grid-cols-4">
              {photos.map((photo, i) => (
                <li key={photo.id} className="relative">
                  <button
                    type="button"
                    className="block w-full overflow-hidden rounded-md border"
                    aria-label={`Preview photo ${i + 1}`}
                    onClick={() => void openPhoto(photo.id)}
                  >
                    <img src={photo.thumbnail} alt={`Photo ${i + 1} of ${title}`} className="aspect-square w-full object-cover" />
                  </button>
                  {locked ? null : (
                    <Button
                      type="button"
                      size="icon"
                      variant="destructive"
                      className="absolute right-1 top-1 size-6"
                      aria-label={`Remove photo ${i + 1}`}
                      disabled={busy}
                      onClick={() => removePhoto(photo.id)}
                    >
                      <XIcon />
                    </Button>
                  )}
                </li>
              ))}
            </ul>
          )}
          {locked ? null : (
            <div className="flex flex-wrap gap-2">
              <Button type="button" variant="outline" disabled={!canAdd} onClick={() => fileInput.current?.click()}>
                <ImagePlusIcon aria-hidden />
                {busy ? 'Adding…' : 'Add photos'}
              </Button>
              <Button type="button" variant="outline" disabled={!canAdd} onClick={() => void takePhoto()}>
                <CameraIcon aria-hidden />
                Camera
              </Button>
              <input
                ref={fileInput}
                type="file"
                accept="image/*"
                multiple
                hidden
                aria-label="Choose appliance photos"
                onChange={(event) => pickedFiles(event.currentTarget)}
              />
              <input
                ref={cameraInput}
                type="file"
                accept="image/*"
                capture="environment"
                hidden
                aria-label="Capture appliance photo"
                onChange={(event) => pickedFiles(event.currentTarget)}
              />
            </div>
          )}
          {opening ? <p role="status">Opening photo…</p> : null}
          {error ? (
            <p role="alert" className="text-sm text-destructive">
              {error}
            </p>
          ) : null}
        </section>
        {viewUrl && viewingIndex >= 0 ? (
          <ObservationPhotoViewer
            title={`${title} photo`}
            src={viewUrl}
            photoIndex={viewingIndex}
            photoCount={photos.length}
            onSelectPhoto={(index) => {
              const next = photos[index];
              if (next) void openPhoto(next.id);
            }}
            onClose={closeViewer}
            {...(locked || !viewingId ? {} : {onSavePhoto: (image: Blob) => addFiles([image], viewingId)})}
          />
        ) : null}
      </DialogContent>
    </Dialog>
  );
}
