import {ChevronDownIcon, InfoIcon, Loader2Icon, MicIcon, MicOffIcon} from 'lucide-react';
import {useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject} from 'react';
import {getPhotoBlob} from '../../../offline/photoStore.ts';
import {Alert, AlertDescription} from '../../../ui/alert.tsx';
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
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../../ui/dialog.tsx';
import {Popover, PopoverContent, PopoverTrigger} from '../../../ui/popover.tsx';
import {SegmentedControl} from '../../../ui/SegmentedControl.tsx';
import {
  joinNoteText,
  parseBuilderDraft,
  serializeBuilderDraft,
  splitNoteLines,
  createBuilderNote,
  type AiInputHistoryEntry,
  type BuilderNote,
} from '../../../ai/builderDraft.ts';
import {BuilderNoteEditor} from './BuilderNoteEditor.tsx';
import {BuilderProgress} from './BuilderProgress.tsx';
import {useBuilderDictation} from './useBuilderDictation.tsx';
import type {GenerationResult, ProgressCard} from './useObservationBuilderRuns.tsx';

export const DICTATION_CHANGED_PHOTO_NOTE = 'The notes changed during dictation. Your photos are still attached.';
const FLUSH_FAILED = 'Your latest notes could not be saved. Keep Kelvanor open and retry saving before processing.';
const PHOTOS_MISSING = 'Open this draft on the device where its photos were added, or remove the unavailable photos before processing.';
const NOTES_CHANGED = 'Your notes changed. Review the latest draft and submit again.';
const SUBMIT_FAILED = 'The observations could not be saved. Your notes are kept; please try again.';
const CONNECTION_RESTORED = 'Connection restored. Your saved notes are ready to retry.';
const PLAIN_PLACEHOLDER = 'Enter defects here, one per line...\n\ne.g.\nkitchen socket cracked\nbathroom light no RCD\nmain bond loose at gas meter';

export interface ObservationBuilderProps {
  isOpen: boolean;
  onOpenChange(open: boolean): void;
  onCloseAutoFocus?(event: Event): void;
  onSubmit(text: string, notes?: BuilderNote[]): Promise<void> | void;
  photoNotesEnabled?: boolean;
  isLoading: boolean;
  isOnline?: boolean;
  connectionReachable?: boolean;
  connectionCheckedAt?: number | null;
  connectionCheckSequence?: number;
  onTranscribeAudio?(file: File, signal: AbortSignal): Promise<string>;
  draftText: string;
  draftReportId: string | null;
  onSaveDraft(text: string, expected?: string): Promise<void>;
  history: readonly AiInputHistoryEntry[];
  itemsProcessed?: number;
  recentObservations: readonly ProgressCard[];
  generationResult: GenerationResult | null;
  onResetGeneration?(): void;
  onReviewObservation?(id: string): void;
  onCancelGeneration?(): void;
  onConvertNotes?(text: string, notes?: BuilderNote[]): Promise<void>;
}

/**
 * The Observation Builder dialog. The notes are the report's Builder draft and
 * are saved on every change, so the dialog can close at any time; it holds no
 * run logic of its own and calls the handlers the observations step gives it.
 */
export function ObservationBuilder(props: ObservationBuilderProps) {
  const {isOpen, isLoading, draftText, generationResult: result, photoNotesEnabled = false, isOnline = true} = props;
  const reportId = props.draftReportId ?? '';
  const lastWritten = useRef<{text: string; notes: BuilderNote[]} | null>(null);
  const notes = useMemo(
    () => (lastWritten.current && lastWritten.current.text === draftText ? lastWritten.current.notes : parseBuilderDraft(draftText, reportId)),
    [draftText, reportId],
  );
  const shownText = photoNotesEnabled ? joinNoteText(notes) : draftText;
  const lineCount = splitNoteLines(shownText).length;
  const latestDraft = useRef(draftText);
  const latestText = useRef(shownText);
  const lastSave = useRef<Promise<void>>(Promise.resolve());
  const lastSaveFailed = useRef(false);
  const draftRef = useRef(draftText);
  useEffect(() => {
    latestDraft.current = draftText;
    draftRef.current = draftText;
    if (!lastWritten.current || lastWritten.current.text !== draftText) latestText.current = photoNotesEnabled ? joinNoteText(notes) : draftText;
  }, [draftText, notes, photoNotesEnabled]);

  const [error, setError] = useState('');
  const [submitting, setSubmitting] = useState(false);
  const [converting, setConverting] = useState(false);
  const [offlineChoice, setOfflineChoice] = useState<'no' | 'yes'>(isOnline ? 'no' : 'yes');
  const [stopAsk, setStopAsk] = useState(false);
  const [howToOpen, setHowToOpen] = useState(false);
  const [historyOpen, setHistoryOpen] = useState(false);
  const notesField = useRef<HTMLTextAreaElement | null>(null);
  const content = useRef<HTMLDivElement | null>(null);
  const [editingNotes, setEditingNotes] = useState(false);
  const phone = usePhoneLayout();
  const phoneEditing = phone && editingNotes && isOpen;
  useVisualViewportFrame(content, phoneEditing);
  const mainButton = useRef<HTMLButtonElement | null>(null);
  const openRef = useRef(isOpen);
  openRef.current = isOpen;
  const generating = isLoading || result !== null;

  useEffect(() => {
    if (!generating) setOfflineChoice(isOnline ? 'no' : 'yes');
    // Only a change of connectivity resets the choice.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isOnline]);
  const offlineMode = offlineChoice === 'yes' && props.onConvertNotes !== undefined;

  const save = useCallback(
    (text: string, expected?: string) => {
      const attempt = props.onSaveDraft(text, expected);
      const tracked = attempt.then(
        () => {
          if (lastSave.current === tracked) lastSaveFailed.current = false;
        },
        (failure: unknown) => {
          if (lastSave.current === tracked) lastSaveFailed.current = true;
          throw failure;
        },
      );
      lastSave.current = tracked;
      tracked.catch(() => undefined);
      return tracked;
    },
    [props],
  );

  const writeNotes = useCallback(
    async (next: BuilderNote[]) => {
      const text = serializeBuilderDraft(next);
      const expected = latestDraft.current;
      lastWritten.current = {text, notes: next};
      latestDraft.current = text;
      latestText.current = joinNoteText(next);
      await save(text, expected);
    },
    [save],
  );

  const writeText = useCallback(
    async (text: string) => {
      if (photoNotesEnabled) {
        const lines = text.split(/\r\n|\r|\n/);
        const current =
          lastWritten.current && lastWritten.current.text === latestDraft.current
            ? lastWritten.current.notes
            : parseBuilderDraft(latestDraft.current, reportId);
        if (current.some((n, i) => n.photos.length > 0 && lines[i] !== n.text)) {
          setError(DICTATION_CHANGED_PHOTO_NOTE);
          return;
        }
        await writeNotes(lines.map((line, i) => (current[i] ? {...current[i], text: line} : createBuilderNote(line))));
        return;
      }
      latestDraft.current = text;
      latestText.current = text;
      await save(text);
    },
    [photoNotesEnabled, reportId, save, writeNotes],
  );

  const flush = useCallback(async () => {
    for (;;) {
      const waiting = lastSave.current;
      await waiting.catch(() => undefined);
      if (lastSave.current !== waiting) continue;
      if (!lastSaveFailed.current) return;
      // A retry in photo-notes mode only goes through while the report still holds these notes.
      await save(latestDraft.current, photoNotesEnabled ? latestDraft.current : undefined);
      if (lastSave.current === waiting) return;
    }
  }, [save, photoNotesEnabled]);

  useEffect(() => {
    const onHide = () => void flush().catch(() => undefined);
    const onVisibility = () => document.visibilityState === 'hidden' && onHide();
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener('pagehide', onHide);
    return () => {
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener('pagehide', onHide);
      onHide();
    };
  }, [flush]);

  const dictation = useBuilderDictation({
    enabled: isOpen && !isLoading && !generating,
    online: isOnline,
    getText: () => latestText.current,
    onText: (text) => void writeText(text).catch(() => undefined),
    onError: setError,
    ...(props.onTranscribeAudio ? {transcribe: props.onTranscribeAudio} : {}),
  });
  const dictating = dictation.listening || dictation.requestingMic || dictation.transcribing;

  const submit = async () => {
    if (dictation.listening || dictation.requestingMic || dictation.transcribing || submitting) return;
    const perNote = photoNotesEnabled && serializeBuilderDraft(notes, true) === draftText;
    const trimmed = latestText.current.trim();
    if (trimmed.length < (offlineMode || perNote ? 1 : 10)) {
      setError(offlineMode ? 'Add at least one observation, one per line.' : 'Please enter at least 10 characters describing the defects.');
      return;
    }
    setError('');
    setStopAsk(false);
    setSubmitting(true);
    if (offlineMode) setConverting(true);
    const before = draftRef.current;
    try {
      try {
        await flush();
      } catch {
        setError(FLUSH_FAILED);
        return;
      }
      setEditingNotes(false);
      if (perNote) {
        const photos = notes.flatMap((n) => n.photos);
        const present = await Promise.all(
          photos.map((p) =>
            getPhotoBlob(p.slice('local:'.length)).then(
              (b) => !!b,
              () => false,
            ),
          ),
        );
        if (present.some((p) => !p)) throw new Error(PHOTOS_MISSING);
      }
      if (!openRef.current) return;
      if (photoNotesEnabled && draftRef.current !== before) throw new Error(NOTES_CHANGED);
      const sentNotes = perNote ? notes : undefined;
      if (offlineMode) await props.onConvertNotes!(trimmed, sentNotes);
      else await props.onSubmit(trimmed, sentNotes);
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : SUBMIT_FAILED);
      notesField.current?.focus();
    } finally {
      setSubmitting(false);
      setConverting(false);
    }
  };

  const requestClose = (open: boolean) => {
    if (open) return props.onOpenChange(true);
    if (converting) return;
    if (isLoading) {
      setStopAsk((s) => !s);
      return;
    }
    setEditingNotes(false);
    dictation.cancel();
    void flush().catch(() => undefined);
    props.onOpenChange(false);
  };

  // Focus: the notes when the generating view ends, the main button when a result arrives.
  const wasGenerating = useRef(generating);
  useLayoutEffect(() => {
    if (wasGenerating.current && !generating) notesField.current?.focus();
    wasGenerating.current = generating;
  }, [generating]);
  useEffect(() => {
    if (result && !isLoading) mainButton.current?.focus();
  }, [result, isLoading]);

  const restored =
    result?.status === 'error' &&
    result.count === 0 &&
    result.retryable === true &&
    result.connectionIssue === true &&
    (props.connectionReachable ?? isOnline) &&
    ((props.connectionCheckSequence !== undefined && result.failedHealthCheckSequence !== undefined
      ? props.connectionCheckSequence > result.failedHealthCheckSequence
      : false) ||
      (props.connectionCheckedAt != null && result.failedAt !== undefined && props.connectionCheckedAt > result.failedAt));

  const shownError = result?.status === 'error' && !restored ? (result.message ?? '') : error;
  const processed = props.itemsProcessed ?? 0;
  const micLabel = dictation.transcribing
    ? 'Transcribing dictation'
    : dictation.requestingMic
      ? 'Cancel microphone request'
      : dictation.listening
        ? 'Stop Dictation'
        : 'Start Dictation';

  return (
    <>
      <Dialog open={isOpen} onOpenChange={requestClose}>
        <DialogContent
          ref={content}
          className={cn('observation-builder-dialog flex max-h-[90dvh] flex-col overflow-y-auto sm:max-w-2xl')}
          data-notes-editing={phoneEditing ? 'true' : undefined}
          data-generating={generating ? 'true' : 'false'}
          onCloseAutoFocus={props.onCloseAutoFocus}
          onEscapeKeyDown={(e) => {
            if (converting) e.preventDefault();
          }}
          onInteractOutside={(e) => {
            if (converting) e.preventDefault();
          }}
        >
          <DialogHeader className={cn('observation-builder-header', generating && 'sr-only')}>
            <DialogTitle>Bulk Observations Builder</DialogTitle>
            <DialogDescription>
              {generating ? 'From site notes to observations, all in one place.' : 'Turn site notes in any language into observations. One defect per line.'}
            </DialogDescription>
          </DialogHeader>

          {generating ? (
            <div className="observation-builder-body flex min-h-0 flex-1 flex-col gap-3">
              <BuilderProgress observations={props.recentObservations} count={props.itemsProcessed ?? props.recentObservations.length} result={result} />
              {restored ? (
                <p role="status" className="rounded-md bg-muted p-2 text-sm">
                  {CONNECTION_RESTORED}
                </p>
              ) : null}
              {shownError ? (
                <Alert variant="destructive">
                  <AlertDescription>{shownError}</AlertDescription>
                </Alert>
              ) : null}
            </div>
          ) : (
            <div className="observation-builder-body flex flex-col gap-3">
              {phoneEditing ? (
                // Stands in for the header, which makes way for the notes while they are edited on a phone.
                <div className="observation-builder-focus-toolbar items-center justify-end">
                  <Button
                    type="button"
                    size="sm"
                    variant="outline"
                    onClick={() => {
                      setEditingNotes(false);
                      notesField.current?.blur();
                    }}
                  >
                    Done
                  </Button>
                </div>
              ) : null}
              <div className="observation-builder-instructions rounded-md border">
                <button
                  type="button"
                  className="flex w-full items-center justify-between p-2 text-sm font-medium"
                  aria-expanded={howToOpen}
                  onClick={() => setHowToOpen((o) => !o)}
                >
                  How to use <ChevronDownIcon className={cn('size-4 transition-transform', howToOpen && 'rotate-180')} aria-hidden="true" />
                </button>
                {howToOpen ? (
                  <dl className="grid gap-1 p-2 pt-0 text-sm">
                    <dt className="font-medium">Notes</dt>
                    <dd>Type or dictate one defect per line. Add its location if known.</dd>
                    <dt className="font-medium">Online</dt>
                    <dd>The Builder translates to English, suggests a code and matches a checklist item.</dd>
                    {photoNotesEnabled ? (
                      <>
                        <dt className="font-medium">Commands at the end of a line</dt>
                        <dd>
                          <strong>Photos</strong> /pic - Open the photo badge to attach or mark up pictures.
                        </dd>
                        <dd>
                          <strong>Outcome</strong> /c1 /c2 /c3 /fi /n/a - Choose one code to set the outcome online or offline. Type another to replace it, or
                          tap the badge to clear it.
                        </dd>
                        <dd>
                          <strong>Example</strong> Cracked kitchen socket /c2 /pic
                        </dd>
                      </>
                    ) : null}
                  </dl>
                ) : null}
              </div>
              {shownError ? (
                <Alert variant="destructive">
                  <AlertDescription>{shownError}</AlertDescription>
                </Alert>
              ) : null}
              <div className="flex items-center justify-between text-sm">
                <label htmlFor="builder-notes" className="flex items-center gap-2 font-medium">
                  Your Notes
                  {dictation.listening ? <span className="size-2 animate-pulse rounded-full bg-red-500" aria-hidden="true" /> : null}
                </label>
                <span className="flex items-center gap-2">
                  <span
                    className="text-muted-foreground"
                    data-testid="builder-line-count"
                  >{`${lineCount} ${lineCount === 1 ? 'observation' : 'observations'}`}</span>
                </span>
              </div>
              <div className="observation-builder-notes relative">
                {photoNotesEnabled ? (
                  <BuilderNoteEditor
                    rows={notes}
                    reportId={reportId}
                    onChange={writeNotes}
                    onFocus={() => setEditingNotes(true)}
                    onBlur={() => void flush().catch(() => undefined)}
                    disabled={isLoading || converting || dictating}
                    notesRef={notesField}
                  />
                ) : (
                  <textarea
                    id="builder-notes"
                    ref={notesField}
                    value={draftText}
                    onChange={(e) => void writeText(e.target.value).catch(() => undefined)}
                    onFocus={() => setEditingNotes(true)}
                    onBlur={() => void flush().catch(() => undefined)}
                    disabled={isLoading || dictation.listening || dictation.requestingMic}
                    placeholder={PLAIN_PLACEHOLDER}
                    className={cn(
                      'min-h-[200px] w-full rounded-md border border-input p-3 font-mono text-sm',
                      dictation.listening && 'border-red-400 bg-red-50',
                    )}
                  />
                )}
                {dictation.supported || dictating ? (
                  <Button
                    type="button"
                    size="icon"
                    variant={dictation.listening ? 'destructive' : 'outline'}
                    className="absolute right-2 bottom-2 rounded-full"
                    aria-label={micLabel}
                    title={micLabel}
                    aria-pressed={dictation.listening}
                    disabled={isLoading || dictation.transcribing}
                    onClick={dictation.toggle}
                  >
                    {dictation.listening ? <MicOffIcon aria-hidden="true" /> : <MicIcon aria-hidden="true" />}
                    {/* Always present, so that the wait fades in and out over the microphone. */}
                    <span
                      className="observation-builder-microphone-layer rounded-full bg-background"
                      data-active={dictation.requestingMic || dictation.transcribing ? 'true' : 'false'}
                      aria-hidden="true"
                    >
                      <Loader2Icon className="observation-builder-microphone-spinner" />
                    </span>
                  </Button>
                ) : null}
                <p className="sr-only" role="status">
                  {dictation.transcribing
                    ? 'Transcribing your recording…'
                    : dictation.listening
                      ? 'Recording. Press Stop Dictation when finished.'
                      : dictation.requestingMic
                        ? 'Waiting for microphone access.'
                        : ''}
                </p>
              </div>
              <p className="text-xs text-muted-foreground">Your notes are saved automatically. You can close the Builder and return anytime.</p>
              {props.history.length > 0 ? (
                <div className="observation-builder-history rounded-md border">
                  <button
                    type="button"
                    className="flex w-full items-center justify-between p-2 text-sm font-medium"
                    aria-expanded={historyOpen}
                    onClick={() => setHistoryOpen((o) => !o)}
                  >
                    {`Previous Entries (${props.history.length})`}
                    <ChevronDownIcon className={cn('size-4 transition-transform', historyOpen && 'rotate-180')} aria-hidden="true" />
                  </button>
                  {historyOpen ? (
                    <ul className="flex flex-col gap-2 p-2 pt-0">
                      {props.history.map((entry) => (
                        <li key={entry.id} className="rounded border p-2 text-sm">
                          <p className="text-xs text-muted-foreground">{`${new Date(entry.timestamp).toLocaleString()} · ${entry.userName}`}</p>
                          <p className="line-clamp-3 whitespace-pre-wrap break-words">{entry.text}</p>
                          <Button
                            type="button"
                            size="sm"
                            variant="link"
                            disabled={isLoading}
                            onClick={() => {
                              const base = latestText.current;
                              void writeText(base ? `${base}\n\n${entry.text}` : entry.text).catch(() => undefined);
                            }}
                          >
                            Append to current draft
                          </Button>
                        </li>
                      ))}
                    </ul>
                  ) : null}
                </div>
              ) : null}
            </div>
          )}

          <DialogFooter className="observation-builder-footer items-center gap-2">
            {result && !isLoading ? (
              <>
                {result.status !== 'complete' && props.onResetGeneration ? (
                  <Button type="button" variant="outline" onClick={props.onResetGeneration}>
                    Back to notes
                  </Button>
                ) : null}
                {result.status === 'error' && result.count === 0 && result.retryable ? (
                  <Button type="button" ref={mainButton} onClick={() => void submit()}>
                    Retry observations
                  </Button>
                ) : null}
                {result.count > 0 ? (
                  <Button
                    type="button"
                    ref={result.status === 'error' && result.retryable ? undefined : mainButton}
                    onClick={() => {
                      if (result.status === 'complete' && result.count === 1 && result.observationId) props.onReviewObservation?.(result.observationId);
                      requestClose(false);
                    }}
                  >
                    {result.count === 1 ? 'Review observation' : 'Review observations'}
                  </Button>
                ) : null}
              </>
            ) : isLoading ? (
              <p className="text-sm text-muted-foreground">You can review everything when it is ready.</p>
            ) : (
              <>
                {props.onConvertNotes ? (
                  <div className="observation-builder-offline-controls mr-auto flex items-center gap-2">
                    <span className={cn('text-sm', !isOnline && 'font-semibold text-amber-700')}>Offline?</span>
                    <SegmentedControl
                      ariaLabel="Offline?"
                      value={offlineChoice}
                      options={[
                        {value: 'no', label: 'No'},
                        {value: 'yes', label: 'Yes'},
                      ]}
                      onValueChange={(value) => {
                        setOfflineChoice(value as 'no' | 'yes');
                        setError('');
                      }}
                      disabled={converting || dictating}
                    />
                    <Popover>
                      <PopoverTrigger asChild>
                        <Button type="button" size="icon" variant="ghost" aria-label="About offline observations">
                          <InfoIcon aria-hidden="true" />
                        </Button>
                      </PopoverTrigger>
                      <PopoverContent className="text-sm">
                        <p className="font-medium">About offline observations</p>
                        <p>
                          Each non-empty line becomes a manual observation in your original wording. Lines without an outcome command use N/A. You can add
                          photos to each observation now and use Observation Builder to translate, code and map it when you are online.
                        </p>
                      </PopoverContent>
                    </Popover>
                    {!isOnline ? (
                      <span className="sr-only" role="status">
                        {offlineMode
                          ? 'Connection unavailable. Offline mode selected for manual observations.'
                          : 'Connection unavailable. Choose Yes to create manual observations offline.'}
                      </span>
                    ) : null}
                  </div>
                ) : null}
                <Button type="button" ref={mainButton} disabled={isLoading || dictating || converting} onClick={() => void submit()}>
                  {converting ? 'Saving observations...' : offlineMode ? 'Convert observations' : 'Process Observations'}
                </Button>
              </>
            )}
          </DialogFooter>
        </DialogContent>
      </Dialog>

      <AlertDialog open={stopAsk && isLoading} onOpenChange={setStopAsk}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Stop generating observations?</AlertDialogTitle>
            <AlertDialogDescription>
              {processed > 0
                ? `Your notes and the ${processed} ${processed === 1 ? 'observation' : 'observations'} already created will be kept. You can review your observations on the main screen.`
                : 'Your notes will be kept. You can review your observations on the main screen.'}
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Keep generating</AlertDialogCancel>
            <AlertDialogAction
              disabled={!props.onCancelGeneration}
              onClick={() => {
                props.onCancelGeneration?.();
                setStopAsk(false);
                props.onOpenChange(false);
              }}
            >
              Stop generation
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </>
  );
}

// The same query as the style sheet's phone layout of notes editing.
const PHONE_QUERY = '(max-width: 639px), (pointer: coarse)';

/** Narrow screens and touch-first devices, where the notes take the whole visible screen while they are edited. */
function usePhoneLayout(): boolean {
  const [phone, setPhone] = useState(() => typeof window !== 'undefined' && !!window.matchMedia?.(PHONE_QUERY).matches);
  useEffect(() => {
    const query = window.matchMedia?.(PHONE_QUERY);
    if (!query) return;
    const update = () => setPhone(query.matches);
    update();
    query.addEventListener('change', update);
    return () => query.removeEventListener('change', update);
  }, []);
  return phone;
}

/**
 * Keeps the visual viewport's height and top offset in two style variables of
 * the element, so that it stays above an on-screen keyboard. Updated at most
 * once a frame, and not while the page is pinch-zoomed, when the viewport's
 * size says nothing about the keyboard.
 */
function useVisualViewportFrame(element: RefObject<HTMLElement | null>, active: boolean) {
  useEffect(() => {
    const viewport = window.visualViewport;
    const el = element.current;
    if (!active || !viewport || !el) return;
    let frame = 0;
    const apply = () => {
      frame = 0;
      if (Math.abs(viewport.scale - 1) > 0.01) return;
      el.style.setProperty('--builder-visible-height', `${viewport.height}px`);
      el.style.setProperty('--builder-visible-top', `${viewport.offsetTop}px`);
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(apply);
    };
    apply();
    viewport.addEventListener('resize', schedule);
    viewport.addEventListener('scroll', schedule);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      viewport.removeEventListener('resize', schedule);
      viewport.removeEventListener('scroll', schedule);
      el.style.removeProperty('--builder-visible-height');
      el.style.removeProperty('--builder-visible-top');
    };
  }, [element, active]);
}
