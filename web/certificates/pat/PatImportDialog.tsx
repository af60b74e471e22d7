import {useEffect, useRef, useState, type DragEvent} from 'react';
import {PhotoSourceButtons} from '../../ai/PhotoSourceButtons.tsx';
import {ScheduleImportProgress} from '../../ai/ScheduleImportProgress.tsx';
import {useImportSession} from '../../ai/useImportSession.ts';
import {API_BASE_URL} from '../../platform/config.ts';
import {cameraErrorMessage, captureCameraPhoto, isNativeCameraAvailable} from '../../platform/devices.ts';
import {useScreenWakeLock} from '../../platform/wakeLock.ts';
import {Button} from '../../ui/button.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {toast} from '../../ui/toast.tsx';
import type {PATApplianceRow} from './applianceRows.ts';
import {
  isAcceptedImportFile,
  PAT_IMPORT_ACCEPT,
  PAT_IMPORT_TEXTS as T,
  PatImportError,
  sendConfirm,
  sendPreview,
  type PatPreview,
  type Request,
} from './patImport.ts';

export interface PatImportDialogProps {
  reportId: string;
  tableId: string;
  tableName: string;
  request: Request;
  onClose(): void;
  onSendSample(): void;
  onImported(reportId: string, tableId: string, rows: readonly PATApplianceRow[], updatedAt: string | null): void;
}

/** Reads a photo, PDF or table of appliances into one building table: a preview, then its confirmation. */
export function PatImportDialog({reportId, tableId, tableName, request, onClose, onSendSample, onImported}: PatImportDialogProps) {
  const [file, setFile] = useState<File | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [reading, setReading] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [openingCamera, setOpeningCamera] = useState(false);
  const importSession = useImportSession();
  const {session} = importSession;
  const cached = useRef<PatPreview | null>(null);
  const run = useRef<AbortController | null>(null);
  const cameraAttempt = useRef(0);
  const fileInput = useRef<HTMLInputElement>(null);
  const cameraInput = useRef<HTMLInputElement>(null);
  const returnFocus = useRef<Element | null>(typeof document === 'undefined' ? null : document.activeElement);
  useScreenWakeLock(reading);

  // Closing the dialog ends a running read; its answer is ignored.
  useEffect(() => () => run.current?.abort(), []);

  const close = () => {
    if (confirming) return;
    run.current?.abort();
    onClose();
    const back = returnFocus.current;
    if (back instanceof HTMLElement && back.isConnected) back.focus({preventScroll: true});
  };

  const choose = (next: File | undefined | null) => {
    if (!next) return;
    cached.current = null;
    setError(null);
    importSession.dismiss();
    setFile(next);
  };

  const takePhoto = async () => {
    if (!isNativeCameraAvailable()) return cameraInput.current?.click();
    const attempt = ++cameraAttempt.current;
    setOpeningCamera(true);
    try {
      const photo = await captureCameraPhoto('pat-test-sheet');
      if (photo && attempt === cameraAttempt.current) choose(photo);
    } catch (cause) {
      if (attempt === cameraAttempt.current) setError(cameraErrorMessage(cause));
    } finally {
      if (attempt === cameraAttempt.current) setOpeningCamera(false);
    }
  };

  const read = async () => {
    if (!file || run.current) return;
    if (!isAcceptedImportFile(file)) {
      setError(T.badFile);
      return;
    }
    setError(null);
    const controller = new AbortController();
    run.current = controller;
    setReading(true);
    const current = importSession.start(
      {boardId: tableId, boardName: tableName, uploadType: 'pat_assets', cropCount: 1, sourceName: file.name},
      file.type.startsWith('image/') ? file : undefined,
    );
    const target = {reportId, tableId};
    try {
      const preview = cached.current ?? (await sendPreview(request, API_BASE_URL, target, file, controller.signal));
      if (controller.signal.aborted) return;
      cached.current = preview;
      if (preview.token && preview.assetCount > 0) {
        setConfirming(true);
        current.addRows(preview.assetCount);
        const done = await sendConfirm(request, API_BASE_URL, target, preview.token, controller.signal);
        if (controller.signal.aborted) return;
        onImported(reportId, tableId, done.rows, done.updatedAt);
        toast.success(T.added(done.added));
        current.complete(done.added);
      } else {
        current.complete(0, T.noNewAssets);
      }
    } catch (failure) {
      if (failure instanceof PatImportError && failure.status === 409) cached.current = null;
      if (!controller.signal.aborted) current.fail(failure instanceof Error && failure.message ? failure.message : T.failed, true);
    } finally {
      if (run.current === controller) run.current = null;
      setReading(false);
      setConfirming(false);
    }
  };

  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    choose(event.dataTransfer.files[0]);
  };

  return (
    <Dialog open onOpenChange={(open) => (open ? undefined : close())}>
      <DialogContent
        className="sm:max-w-lg"
        data-slot="pat-import-dialog"
        showCloseButton={!confirming}
        onDragOver={(e) => e.preventDefault()}
        onDrop={onDrop}
        onEscapeKeyDown={(e) => confirming && e.preventDefault()}
        onInteractOutside={(e) => confirming && e.preventDefault()}
      >
        <DialogHeader>
          <DialogTitle>{T.title}</DialogTitle>
          <DialogDescription className={session ? 'sr-only' : undefined}>{T.intro(tableName)}</DialogDescription>
        </DialogHeader>
        {session ? (
          <ScheduleImportProgress
            session={session}
            presentation="dialog"
            autoFocus
            onDismiss={close}
            onReview={close}
            onRetry={() => void read()}
            onNewPhoto={() => {
              importSession.dismiss();
              cached.current = null;
              setError(null);
            }}
          />
        ) : (
          <div className="grid gap-3">
            <PhotoSourceButtons
              onTakePhoto={() => void takePhoto()}
              onChooseFile={() => fileInput.current?.click()}
              openingCamera={openingCamera}
              disabled={reading}
              fileLabel={T.fileLabel}
            />
            <input
              ref={fileInput}
              type="file"
              className="sr-only"
              accept={PAT_IMPORT_ACCEPT}
              aria-label="Appliance table"
              onChange={(e) => {
                choose(e.target.files?.[0]);
                e.target.value = '';
              }}
            />
            <input
              ref={cameraInput}
              type="file"
              className="sr-only"
              accept="image/*"
              capture="environment"
              aria-label="Photograph appliance table"
              onChange={(e) => {
                choose(e.target.files?.[0]);
                e.target.value = '';
              }}
            />
            {file ? <p className="truncate text-sm font-medium">{file.name}</p> : null}
            <p className="text-xs text-muted-foreground">{T.note}</p>
            {error ? (
              <p role="alert" className="text-sm text-destructive">
                {error}
              </p>
            ) : null}
            <Button
              type="button"
              variant="link"
              className="justify-start px-0"
              onClick={() => {
                close();
                onSendSample();
              }}
            >
              {T.sendExport}
            </Button>
          </div>
        )}
        {session ? null : (
          <DialogFooter>
            <Button type="button" variant="outline" onClick={close}>
              Cancel
            </Button>
            <Button type="button" disabled={reading || openingCamera || !file} onClick={() => void read()}>
              {T.read}
            </Button>
          </DialogFooter>
        )}
      </DialogContent>
    </Dialog>
  );
}
