import {CameraIcon, ImagePlusIcon, XIcon} from 'lucide-react';
import {useCallback, useEffect, useLayoutEffect, useRef, useState, type ChangeEvent, type RefObject} from 'react';
import {deletePhotoBlob, getPhotoBlob, makePhotoThumbnail, savePhotoBlob} from '../../../offline/photoStore.ts';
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
import {Button} from '../../../ui/button.tsx';
import {cn} from '../../../ui/cn.ts';
import {Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle} from '../../../ui/dialog.tsx';
import {createId} from '../../../base/createId.ts';
import {applyLineCommands, builderPhotoPrefix, joinNoteText, mergeTypedNotes, type BuilderNote} from '../../../ai/builderDraft.ts';
import {ObservationCodeBadge} from '../../eicr/ObservationCodeBadge.tsx';
import {ObservationPhotoViewer} from '../../eicr/ObservationPhotoViewer.tsx';

export const NOTES_WRITE_FAILED = 'Your changes could not be saved. Keep the Builder open and try again.';
const MISSING_NOTE = 'Write a note before adding a command.';
const PHOTO_UNAVAILABLE = 'This photo is unavailable on this device.';
export const PHOTO_CHANGED = 'The photo changed.';
const OLD_COPY_KEPT = 'Markup saved. The previous local copy could not be removed.';

export interface BuilderNoteEditorProps {
  rows: readonly BuilderNote[];
  reportId: string;
  onChange(notes: BuilderNote[]): Promise<void>;
  onFocus?(): void;
  onBlur?(): void;
  disabled?: boolean;
  notesRef?: RefObject<HTMLTextAreaElement | null>;
}

interface ViewedPhoto {
  noteId: string;
  photo: string;
  url: string;
}

interface PendingDeletion {
  original: readonly BuilderNote[];
  edited: BuilderNote[];
  photos: string[];
  caret: number;
}

const localIdOf = (ref: string) => (ref.startsWith('local:') ? ref.slice('local:'.length) : ref);

/** Shows one stored photo; a camera icon until it is read (or when it is missing). */
export function BuilderPhotoThumb({photo, compact = false}: {photo: string; compact?: boolean}) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    let made: string | null = null;
    void getPhotoBlob(localIdOf(photo)).then(
      (blob) => {
        if (!live || !blob) return;
        made = URL.createObjectURL(blob);
        setUrl(made);
      },
      () => undefined,
    );
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [photo]);
  const size = compact ? 'size-4 rounded-full' : 'size-full min-h-[76px] rounded-md';
  return url ? (
    <img src={url} alt="" className={cn('object-cover', size)} />
  ) : (
    <span className={cn('flex items-center justify-center bg-muted text-muted-foreground', size)}>
      <CameraIcon className="size-3.5" aria-hidden="true" />
    </span>
  );
}

/**
 * The Builder's notes as one free text field that keeps each line's identity,
 * outcome and photos across typing, pasting and deleting. Line commands turn
 * into badges; photos stay on the device until the line becomes an observation.
 */
export function BuilderNoteEditor({rows, reportId, onChange, onFocus, onBlur, disabled, notesRef}: BuilderNoteEditorProps) {
  const [error, setError] = useState('');
  const [managerNoteId, setManagerNoteId] = useState<string | null>(null);
  const [pending, setPending] = useState<PendingDeletion | null>(null);
  const [busy, setBusy] = useState(false);
  const [viewed, setViewed] = useState<ViewedPhoto | null>(null);
  const viewedRef = useRef<ViewedPhoto | null>(null);
  // Only the latest request to open a photo may show: reading an image takes a moment.
  const openTicket = useRef(0);
  const latestRows = useRef(rows);
  latestRows.current = rows;
  const caretAfterUpdate = useRef<number | null>(null);
  const ownRef = useRef<HTMLTextAreaElement | null>(null);
  const mounted = useRef(true);
  // Set again on every mount: an effect that only cleared it stayed false after
  // a remount of the same editor (as StrictMode does), so an attach looked
  // abandoned and "Saving photos…" never ended.
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const field = notesRef ?? ownRef;

  const showPhoto = (next: ViewedPhoto | null) => {
    const previous = viewedRef.current;
    if (previous && previous.url !== next?.url) URL.revokeObjectURL(previous.url);
    viewedRef.current = next;
    setViewed(next);
  };
  useEffect(
    () => () => {
      openTicket.current++;
      if (viewedRef.current) URL.revokeObjectURL(viewedRef.current.url);
      viewedRef.current = null;
    },
    [],
  );

  const openPhoto = async (noteId: string, photo: string) => {
    const ticket = ++openTicket.current;
    const blob = await getPhotoBlob(localIdOf(photo)).catch(() => undefined);
    if (ticket !== openTicket.current || !mounted.current) return;
    if (!blob) {
      setError(PHOTO_UNAVAILABLE);
      return;
    }
    showPhoto({noteId, photo, url: URL.createObjectURL(blob)});
  };
  const closeViewer = () => {
    openTicket.current++;
    showPhoto(null);
  };
  const text = joinNoteText(rows);

  useLayoutEffect(() => {
    const at = caretAfterUpdate.current;
    if (at === null || !field.current) return;
    caretAfterUpdate.current = null;
    field.current.setSelectionRange(at, at);
  });

  const write = useCallback(
    async (notes: BuilderNote[]) => {
      try {
        await onChange(notes);
        return true;
      } catch {
        if (mounted.current) setError(NOTES_WRITE_FAILED);
        return false;
      }
    },
    [onChange],
  );

  const edit = (event: ChangeEvent<HTMLTextAreaElement>) => {
    const caret = event.target.selectionStart ?? event.target.value.length;
    const {notes, position, missingNote} = applyLineCommands(mergeTypedNotes(rows, event.target.value, caret), caret);
    setError(missingNote ? MISSING_NOTE : '');
    const kept = new Set(notes.filter((n) => n.text.trim() !== '').map((n) => n.id));
    const lost = rows.filter((n) => !kept.has(n.id)).flatMap((n) => n.photos);
    if (lost.length > 0) {
      setPending({original: rows, edited: notes, photos: lost, caret: position});
      return;
    }
    if (position !== caret) caretAfterUpdate.current = position;
    void write(notes);
  };

  const confirmDeletion = async () => {
    const deletion = pending;
    setPending(null);
    if (!deletion || latestRows.current !== deletion.original) return;
    caretAfterUpdate.current = deletion.caret;
    if (!(await write(deletion.edited))) return;
    try {
      await Promise.all(deletion.photos.map((p) => deletePhotoBlob(localIdOf(p))));
    } catch {
      setError('Could not finish deleting photos.');
    }
  };

  const clearOutcome = (noteId: string) => {
    const notes = latestRows.current.map((n) => {
      if (n.id !== noteId) return n;
      const {outcome: _outcome, ...rest} = n;
      return rest;
    });
    void write(notes).then(() => field.current?.focus());
  };

  const attach = async (noteId: string, files: readonly File[]) => {
    setBusy(true);
    const failed: string[] = [];
    try {
      for (const file of files) {
        let localId: string | null = null;
        try {
          const blob = await makePhotoThumbnail(file);
          localId = builderPhotoPrefix(reportId, noteId) + createId();
          await savePhotoBlob(localId, blob);
          const note = latestRows.current.find((n) => n.id === noteId);
          if (!mounted.current || !note) {
            await deletePhotoBlob(localId);
            return;
          }
          const ref = `local:${localId}`;
          const ok = await write(latestRows.current.map((n) => (n.id === noteId ? {...n, photos: [...n.photos, ref]} : n)));
          if (!ok) await deletePhotoBlob(localId);
        } catch {
          if (localId) await deletePhotoBlob(localId).catch(() => undefined);
          failed.push(file.name);
        }
      }
    } finally {
      if (mounted.current) {
        setBusy(false);
        if (failed.length) setError(`Could not attach: ${failed.join(', ')}`);
      }
    }
  };

  const removePhoto = async (noteId: string, photo: string) => {
    const ok = await write(latestRows.current.map((n) => (n.id === noteId ? {...n, photos: n.photos.filter((p) => p !== photo)} : n)));
    if (!ok) return;
    try {
      await deletePhotoBlob(localIdOf(photo));
    } catch {
      setError('Could not finish removing the photo.');
    }
  };

  // The marked image replaces the viewed one under a new local id; the old
  // image goes only once the note names the new one, so a failure at any step
  // leaves the note with an image it can show.
  const saveMarkup = async (image: Blob) => {
    const shown = viewedRef.current;
    const holds = (noteId: string, photo: string) => latestRows.current.some((n) => n.id === noteId && n.photos.includes(photo));
    if (!shown || shown.noteId !== managerNoteId || !holds(shown.noteId, shown.photo)) {
      setError(PHOTO_CHANGED);
      throw new Error(PHOTO_CHANGED);
    }
    const localId = builderPhotoPrefix(reportId, shown.noteId) + createId();
    await savePhotoBlob(localId, image);
    if (!mounted.current || !holds(shown.noteId, shown.photo)) {
      await deletePhotoBlob(localId).catch(() => undefined);
      if (mounted.current) setError(PHOTO_CHANGED);
      throw new Error(PHOTO_CHANGED);
    }
    const marked = `local:${localId}`;
    const swap = (from: string, to: string) =>
      latestRows.current.map((n) => (n.id === shown.noteId ? {...n, photos: n.photos.map((p) => (p === from ? to : p))} : n));
    try {
      await onChange(swap(shown.photo, marked));
    } catch (failure) {
      await onChange(swap(marked, shown.photo)).catch(() => undefined);
      await deletePhotoBlob(localId).catch(() => undefined);
      if (mounted.current) setError(NOTES_WRITE_FAILED);
      throw failure;
    }
    try {
      await deletePhotoBlob(localIdOf(shown.photo));
    } catch {
      if (mounted.current) setError(OLD_COPY_KEPT);
    }
    if (mounted.current) closeViewer();
  };

  const hasOutcome = rows.some((n) => n.outcome);
  const hasPhotos = rows.some((n) => n.photoBadge || n.photos.length > 0);
  const withBadges = hasOutcome || hasPhotos;
  const padRight = hasOutcome && hasPhotos ? 'pr-[128px]' : withBadges ? 'pr-[76px]' : 'pr-3';
  const layer = 'col-start-1 row-start-1 whitespace-pre-wrap break-words font-mono text-base leading-[1.65] md:text-sm md:leading-[26px] pt-2 pl-3 pb-16';
  const manager = rows.find((n) => n.id === managerNoteId) ?? null;
  const managerIndex = manager ? rows.indexOf(manager) + 1 : 0;

  return (
    <div className="flex flex-col gap-2">
      <div className="relative grid">
        <textarea
          id="builder-notes"
          aria-label="Your Notes"
          ref={field}
          value={text}
          onChange={edit}
          onFocus={onFocus}
          onBlur={onBlur}
          disabled={disabled}
          placeholder="Enter defects here, one per line…"
          spellCheck
          className={cn(
            layer,
            padRight,
            'min-h-[200px] w-full resize-none overflow-hidden rounded-md border border-input bg-white outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:opacity-60 dark:bg-input/30',
          )}
        />
        <div aria-hidden={!withBadges} className={cn(layer, padRight, 'pointer-events-none border border-transparent')}>
          {withBadges ? (
            rows.map((note, index) => (
              <div key={note.id} className="relative">
                <span className="invisible">{note.text || '\u200b'}</span>
                <span
                  className={cn('pointer-events-auto absolute top-0 flex items-center gap-1', hasOutcome && hasPhotos ? '-right-[124px]' : '-right-[72px]')}
                >
                  {note.outcome ? (
                    <button
                      type="button"
                      aria-label={`Remove ${note.outcome} override from note ${index + 1}`}
                      onClick={() => clearOutcome(note.id)}
                      disabled={disabled}
                    >
                      <ObservationCodeBadge code={note.outcome} withIcon />
                    </button>
                  ) : null}
                  {note.photoBadge || note.photos.length > 0 ? (
                    <button
                      type="button"
                      aria-label={`Photos for note ${index + 1} (${note.photos.length})`}
                      className="flex items-center gap-1 rounded-full border bg-background px-1.5 text-xs"
                      onClick={() => setManagerNoteId(note.id)}
                      disabled={disabled}
                    >
                      {note.photos[0] ? <BuilderPhotoThumb photo={note.photos[0]} compact /> : <CameraIcon className="size-3.5" aria-hidden="true" />}
                      {note.photos.length}
                    </button>
                  ) : null}
                </span>
              </div>
            ))
          ) : (
            <span className="invisible">{`${text}\u200b`}</span>
          )}
        </div>
      </div>
      {error ? (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      ) : null}

      <Dialog
        open={manager !== null}
        onOpenChange={(open) => {
          if (open || busy) return;
          closeViewer();
          setManagerNoteId(null);
        }}
      >
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{manager?.text || `Note ${managerIndex}`}</DialogTitle>
            <DialogDescription className="sr-only">Manage photos for this observation.</DialogDescription>
          </DialogHeader>
          <div className="grid grid-cols-[repeat(auto-fill,minmax(76px,1fr))] gap-2">
            {manager?.photos.map((photo, i) => (
              <div key={photo} className="relative">
                <button type="button" aria-label={`View photo ${i + 1}`} className="block size-full" onClick={() => void openPhoto(manager.id, photo)}>
                  <BuilderPhotoThumb photo={photo} />
                </button>
                <button
                  type="button"
                  aria-label={`Remove photo ${i + 1}`}
                  className="absolute top-1 right-1 rounded-full bg-background p-0.5"
                  onClick={() => void removePhoto(manager.id, photo)}
                  disabled={busy}
                >
                  <XIcon className="size-3" aria-hidden="true" />
                </button>
              </div>
            ))}
          </div>
          <div className="flex gap-2">
            <Button type="button" variant="outline" disabled={busy} asChild>
              <label>
                <ImagePlusIcon aria-hidden="true" />
                Add photos
                <input
                  type="file"
                  accept="image/*"
                  multiple
                  className="sr-only"
                  onChange={(e) => {
                    const files = [...(e.target.files ?? [])];
                    e.target.value = '';
                    if (manager && files.length) void attach(manager.id, files);
                  }}
                />
              </label>
            </Button>
            <Button type="button" variant="outline" disabled={busy} asChild>
              <label>
                <CameraIcon aria-hidden="true" />
                Camera
                <input
                  type="file"
                  accept="image/*"
                  capture="environment"
                  className="sr-only"
                  onChange={(e) => {
                    const files = [...(e.target.files ?? [])];
                    e.target.value = '';
                    if (manager && files.length) void attach(manager.id, files);
                  }}
                />
              </label>
            </Button>
          </div>
          {busy ? <p className="text-sm text-muted-foreground">Saving photos…</p> : null}
        </DialogContent>
      </Dialog>

      {viewed && manager && manager.id === viewed.noteId ? (
        <ObservationPhotoViewer
          title={manager.text || `Note ${managerIndex}`}
          src={viewed.url}
          photoIndex={Math.max(0, manager.photos.indexOf(viewed.photo))}
          photoCount={manager.photos.length}
          onSelectPhoto={(index) => {
            const photo = manager.photos[index];
            if (photo) void openPhoto(manager.id, photo);
          }}
          onClose={closeViewer}
          onSavePhoto={saveMarkup}
        />
      ) : null}

      <AlertDialog open={pending !== null} onOpenChange={(open) => (open ? undefined : setPending(null))}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Delete the attached photos?</AlertDialogTitle>
            <AlertDialogDescription>
              {`This edit will also delete ${pending?.photos.length ?? 0} attached ${pending?.photos.length === 1 ? 'photo' : 'photos'}.`}
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Keep note</AlertDialogCancel>
            <AlertDialogAction onClick={() => void confirmDeletion()}>Delete photos</AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </div>
  );
}
