import {Loader2, Upload, X} from 'lucide-react';
import {useRef, useState, type DragEvent} from 'react';
import {API_BASE_URL} from '../../platform/config.ts';
import {Badge} from '../../ui/badge.tsx';
import {Button} from '../../ui/button.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {Progress} from '../../ui/progress.tsx';
import {toast} from '../../ui/toast.tsx';
import {formatUploadSize, PAT_UPLOAD_TEXTS as T, splitTesterFiles, testerOf, uploadTesterFiles, type PatUploadFile, type Request} from './patImport.ts';
import type {PATTestingReport} from './patFormContext.ts';

export interface PatTesterFileUploadDialogProps {
  isOpen: boolean;
  onOpenChange(open: boolean): void;
  report: PATTestingReport;
  request: Request;
  onUploadComplete(answers: PatUploadFile[]): void;
}

/** Sends a tester's raw export files to the server so their format can be supported later. */
export function PatTesterFileUploadDialog({isOpen, onOpenChange, report, request, onUploadComplete}: PatTesterFileUploadDialogProps) {
  const [files, setFiles] = useState<File[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<number | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const tester = testerOf(report.test_details as Record<string, unknown> | null);
  const uploading = done !== null;

  const reset = () => {
    setFiles([]);
    setError(null);
    setDone(null);
    if (input.current) input.current.value = '';
  };
  const close = (open: boolean) => {
    if (open || uploading) return;
    reset();
    onOpenChange(false);
  };
  const add = (chosen: FileList | null | undefined) => {
    const {accepted, error: refused} = splitTesterFiles([...(chosen ?? [])]);
    setError(refused);
    if (accepted.length) setFiles((current) => [...current, ...accepted]);
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    if (!uploading) add(event.dataTransfer.files);
  };

  const upload = async () => {
    if (files.length === 0 || uploading) return;
    const toastId = toast.loading(T.uploading);
    setError(null);
    setDone(0);
    try {
      const answers = await uploadTesterFiles(request, API_BASE_URL, report.id, tester, files, setDone);
      onUploadComplete(answers);
      toast.success(T.done, {id: toastId, description: T.doneDetail});
      setDone(null);
      reset();
      onOpenChange(false);
    } catch (failure) {
      const message = failure instanceof Error && failure.message ? failure.message : T.failed;
      setError(message);
      toast.error(T.failedTitle, {id: toastId, description: message});
      setDone(null);
    }
  };

  return (
    <Dialog open={isOpen} onOpenChange={close}>
      <DialogContent className="sm:max-w-lg" showCloseButton={!uploading} data-slot="pat-tester-upload">
        <DialogHeader>
          <DialogTitle>{T.title}</DialogTitle>
          <DialogDescription>{T.intro}</DialogDescription>
        </DialogHeader>
        <p className="rounded-md border bg-muted/40 p-3 text-sm">{T.notice}</p>
        <div className="flex flex-wrap items-center gap-2 text-sm">
          <Badge variant="secondary">{tester.machineType}</Badge>
          <span className="text-muted-foreground">{tester.line}</span>
        </div>
        <button
          type="button"
          className="grid place-items-center gap-1 rounded-lg border-2 border-dashed p-6 text-center text-sm"
          disabled={uploading}
          onClick={() => input.current?.click()}
          onDragOver={(e) => e.preventDefault()}
          onDrop={onDrop}
        >
          <Upload aria-hidden className="size-5" />
          <span className="font-medium">{T.drop}</span>
          <span className="text-xs text-muted-foreground">{T.dropHint}</span>
        </button>
        <input ref={input} type="file" multiple className="sr-only" aria-label="PAT tester files" onChange={(e) => add(e.target.files)} />
        {files.length ? (
          <section className="grid gap-1" aria-label={T.ready}>
            <p className="text-sm font-medium">{T.ready}</p>
            <ul className="grid gap-1">
              {files.map((file, i) => (
                <li key={`${file.name}-${i}`} className="flex items-center gap-2 rounded border px-2 py-1 text-sm">
                  <span className="min-w-0 flex-1 truncate">{file.name}</span>
                  <span className="text-muted-foreground tabular-nums">{formatUploadSize(file.size)}</span>
                  <Button
                    type="button"
                    variant="ghost"
                    size="icon"
                    aria-label="Remove file"
                    disabled={uploading}
                    onClick={() => setFiles((current) => current.filter((_, j) => j !== i))}
                  >
                    <X aria-hidden />
                  </Button>
                </li>
              ))}
            </ul>
          </section>
        ) : null}
        {uploading ? (
          <div className="grid gap-1">
            <Progress value={Math.round((done / files.length) * 100)} />
            <p className="text-sm text-muted-foreground">{`Uploaded ${done} of ${files.length}`}</p>
          </div>
        ) : null}
        {error ? (
          <p role="alert" className="rounded-md border border-destructive/40 bg-destructive/10 p-2 text-sm text-destructive">
            {error}
          </p>
        ) : null}
        <DialogFooter>
          <Button type="button" variant="outline" disabled={uploading} onClick={() => close(false)}>
            Cancel
          </Button>
          <Button type="button" disabled={files.length === 0 || uploading} onClick={() => void upload()}>
            {uploading ? (
              <>
                <Loader2 aria-hidden className="animate-spin" /> Uploading
              </>
            ) : (
              'Upload'
            )}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
