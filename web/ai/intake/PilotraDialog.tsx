import {useEffect, useRef, useState, type ReactNode, type RefObject} from 'react';
import {ArrowLeftIcon, ArrowRightIcon, CheckIcon, ChevronRightIcon, FileTextIcon, Loader2Icon, MicIcon, MinusIcon, UploadIcon} from 'lucide-react';
import {Button} from '../../ui/button.tsx';
import {Checkbox} from '../../ui/checkbox.tsx';
import {cn} from '../../ui/cn.ts';
import {Dialog, DialogContent, DialogDescription, DialogTitle} from '../../ui/dialog.tsx';
import {UPLOAD_ACCEPT, uploadError} from './intakeFlow.ts';
import {PilotraExamples} from './PilotraExamples.tsx';
import {PilotraOrb} from './PilotraOrb.tsx';
import {PilotraProposals, type ProposalRunner} from './PilotraProposals.tsx';
import {feedbackUpdated, type IntakeSession, type IntakeSessionFeedback} from './useIntakeSession.ts';
import type {IntakeJobs} from './useIntakeJobs.ts';

type Panel = 'intro' | 'choices' | 'upload' | 'activity';
const PANELS: Panel[] = ['intro', 'choices', 'upload', 'activity'];
const PANEL_LABELS: Record<Panel, string> = {
  intro: 'About Pilotra',
  choices: 'Choose how to work',
  upload: 'Report upload',
  activity: 'Pilotra activity',
};

type Background = Pick<IntakeJobs, 'job' | 'progressEvents' | 'submitting'>;

function Heading({children, id, headingRef}: {children: ReactNode; id: string; headingRef: (node: HTMLElement | null) => void}) {
  return (
    <h2 id={id} ref={headingRef} tabIndex={-1} className="pilotra-heading text-base font-semibold">
      {children}
    </h2>
  );
}

/** What the latest job did, from the session's feedback. */
export function PilotraFeedback({feedback}: {feedback: IntakeSessionFeedback}) {
  const updated = feedbackUpdated(feedback);
  const values = feedback.applied.length;
  const observations = feedback.observations;
  return (
    <div className="grid gap-2" data-slot="pilotra-feedback">
      <p className="flex items-center gap-2 font-medium">
        {updated ? <CheckIcon className="size-4" aria-hidden="true" /> : <MinusIcon className="size-4" aria-hidden="true" />}
        {updated ? 'Report updated' : 'No changes made'}
      </p>
      {updated ? (
        <p className="text-sm text-muted-foreground">
          {`${values} ${values === 1 ? 'value' : 'values'} filled`}
          {observations > 0 ? ` · ${observations} ${observations === 1 ? 'observation' : 'observations'} added` : ''}
        </p>
      ) : null}
      {(feedback.rejected?.length ?? 0) > 0 || feedback.issues.length > 0 ? (
        <p className="text-sm">Some information couldn’t be added. Check the report before finalising.</p>
      ) : null}
      {values > 0 || feedback.transcript ? (
        <details className="pilotra-disclosure rounded-md border px-3 py-2">
          <summary className="flex cursor-pointer items-center gap-1 text-sm font-medium">
            <ChevronRightIcon className="pilotra-disclosure__chevron size-4" aria-hidden="true" />
            {values > 0 ? 'View changes' : 'Recorded command'}
          </summary>
          {values > 0 ? (
            <dl className="mt-2 grid max-h-48 gap-1 overflow-y-auto text-sm">
              {feedback.applied.map((entry, index) => (
                <div key={index} className="flex justify-between gap-3">
                  <dt className="text-muted-foreground">{entry.label}</dt>
                  <dd className="max-w-[55%] text-right break-words tabular-nums">{entry.value}</dd>
                </div>
              ))}
            </dl>
          ) : null}
          {feedback.transcript ? (
            <div className="mt-2">
              <h4 className="text-xs font-medium text-muted-foreground">Recorded command</h4>
              <p className="text-sm whitespace-pre-line">{feedback.transcript}</p>
            </div>
          ) : null}
        </details>
      ) : null}
      {!updated ? <p className="text-sm text-muted-foreground">No new values were found. The matching fields may already contain these values.</p> : null}
    </div>
  );
}

/** The steps of the input being read. */
export function PilotraProgress({session, background}: {session: IntakeSession; background: Background}) {
  const job = background.job;
  const running = job?.state === 'running';
  const uploaded = running && !background.submitting;
  const earlier = running ? background.progressEvents.slice(0, -1) : [];
  const newest = running ? job.progress : null;
  return (
    <div className="grid gap-2" data-slot="pilotra-progress">
      <p className="flex items-center gap-2 text-sm font-medium">
        <FileTextIcon className="size-4" aria-hidden="true" />
        <span className="truncate">{session.inputName}</span>
      </p>
      <ol className="pilotra-progress grid gap-1 text-sm" aria-label="Report processing progress">
        <li className="flex items-center gap-2">
          {uploaded ? (
            <CheckIcon className="pilotra-progress__check size-4" aria-hidden="true" />
          ) : (
            <Loader2Icon className="size-4 animate-spin" aria-hidden="true" />
          )}
          {uploaded ? 'Upload complete' : 'Uploading…'}
        </li>
        {earlier.map((event) => (
          <li key={event.sequence} className="pilotra-progress__message flex items-center gap-2 text-muted-foreground">
            <span className="size-1.5 rounded-full bg-current" aria-hidden="true" />
            {event.message}
          </li>
        ))}
        {newest ? (
          <li key={`newest-${background.progressEvents.at(-1)?.sequence ?? 0}`} className="pilotra-progress__message grid gap-0.5">
            <span className="flex items-center gap-2">
              <Loader2Icon className="size-4 animate-spin" aria-hidden="true" />
              {newest.message || 'Reading your file…'}
            </span>
            {newest.page && newest.total ? <span className="pl-6 text-xs text-muted-foreground">{`Page ${newest.page} of ${newest.total}`}</span> : null}
          </li>
        ) : null}
      </ol>
    </div>
  );
}

function activityNote(session: IntakeSession, background: Background): string {
  if (session.queuedVoiceCount > 0) return `${session.queuedVoiceCount} queued. Keep this report open while voice messages are waiting to send.`;
  if (session.uploadBatch.pending) return 'Keep the app open. Remaining files will upload after this file finishes.';
  if (background.job?.state === 'running') return 'You can close the app. Pilotra will keep filling this report.';
  return 'Keep the app open until the upload finishes.';
}

/** Progress while busy, the error, or what the latest job changed. */
export function PilotraActivity({session, background, proposals}: {session: IntakeSession; background: Background; proposals?: ProposalRunner | undefined}) {
  const {busy, error, feedback, uploadBatch} = session;
  const empty = !busy && !error && !feedback;
  return (
    <div className={cn('grid gap-3', empty && 'sr-only')} aria-live="polite">
      {uploadBatch.total > 1 ? <p className="text-sm text-muted-foreground">{`File ${uploadBatch.index} of ${uploadBatch.total}`}</p> : null}
      {busy ? (
        <>
          <PilotraProgress session={session} background={background} />
          <p className="text-sm text-muted-foreground">{activityNote(session, background)}</p>
          <Button variant="outline" size="sm" className="justify-self-start" disabled={session.stopping} onClick={session.cancelRequest}>
            {session.stopping ? 'Stopping Pilotra…' : 'Stop Pilotra'}
          </Button>
        </>
      ) : null}
      {error ? (
        <div role="alert" className="rounded-md border border-destructive/40 bg-destructive/10 px-3 py-2 text-sm text-destructive">
          {error}
        </div>
      ) : null}
      {!busy && !error && feedback ? <PilotraFeedback feedback={feedback} /> : null}
      {!busy ? <PilotraProposals job={background.job} runner={proposals} /> : null}
    </div>
  );
}

/** The upload panel: a drop zone, the replace option, no free text. */
export function PilotraUploadPanel({session, onSubmit, onFocusBack}: {session: IntakeSession; onSubmit: () => void; onFocusBack: () => void}) {
  const [error, setError] = useState('');
  const [dragDepth, setDragDepth] = useState(0);
  const kind = session.certificateType ?? 'EICR';
  const take = (list: FileList | null) => {
    if (session.active || !list || list.length === 0) return;
    const files = [...list];
    const refusal = uploadError(files);
    if (refusal) {
      setError(refusal);
      return;
    }
    setError('');
    onSubmit();
    void session.run(files);
  };
  return (
    <div className="grid gap-4">
      <p className="pilotra-warning text-sm font-medium">Use only on an empty report.</p>
      <div
        className="pilotra-dropzone"
        data-dragging={dragDepth > 0 || undefined}
        onDragEnter={(event) => {
          event.preventDefault();
          setDragDepth((depth) => depth + 1);
        }}
        onDragLeave={() => setDragDepth((depth) => Math.max(0, depth - 1))}
        onDragOver={(event) => event.preventDefault()}
        onDrop={(event) => {
          event.preventDefault();
          setDragDepth(0);
          take(event.dataTransfer.files);
        }}
      >
        <button
          type="button"
          className="pilotra-dropzone__button grid w-full justify-items-center gap-2 px-4 py-8 text-center"
          disabled={session.active}
          aria-describedby={error ? 'pilotra-upload-error' : undefined}
          onClick={() => session.upload.current?.click()}
          onKeyDown={(event) => {
            if (event.key === 'Tab' && event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey) {
              event.preventDefault();
              onFocusBack();
            }
          }}
        >
          <UploadIcon className="pilotra-dropzone__icon size-8" aria-hidden="true" />
          <span className="font-medium">{dragDepth > 0 ? 'Drop your files here' : 'Drop files here, or browse'}</span>
          <span className="text-xs text-muted-foreground">PDFs, photos, or audio · up to 20 MB per file</span>
        </button>
        <input
          ref={session.upload}
          type="file"
          multiple
          hidden
          accept={UPLOAD_ACCEPT}
          aria-label={`Upload ${kind} evidence`}
          onChange={(event) => {
            take(event.currentTarget.files);
            event.currentTarget.value = '';
          }}
        />
      </div>
      {error ? (
        <p id="pilotra-upload-error" role="alert" className="text-sm text-destructive">
          {error}
        </p>
      ) : null}
      <p className="text-sm text-muted-foreground">
        Select one or more files. Keep the app open while files are waiting to upload. Pilotra processes them in order.
      </p>
      <details className="pilotra-disclosure">
        <summary className="flex cursor-pointer items-center gap-1 text-sm font-medium">
          <ChevronRightIcon className="pilotra-disclosure__chevron size-4" aria-hidden="true" />
          Import options
        </summary>
        <label className="mt-2 flex items-start gap-2 text-sm">
          <Checkbox checked={session.replaceExisting} disabled={session.active} onCheckedChange={(value) => session.setReplaceExisting(value === true)} />
          <span className="grid gap-0.5">
            <span>Replace existing values</span>
            <span className="text-xs text-muted-foreground">Existing values are kept unless you choose to replace them.</span>
          </span>
        </label>
      </details>
    </div>
  );
}

function firstPanel(session: IntakeSession): Panel {
  if (session.busy || session.error || session.feedback) return 'activity';
  return session.voiceOpen ? 'choices' : 'intro';
}

export interface PilotraDialogStageProps {
  session: IntakeSession;
  background: Background;
  onCloseVoice: () => void;
  proposals?: ProposalRunner | undefined;
}

/** The four panels of the dialog, one shown at a time. */
export function PilotraDialogStage({session, background, onCloseVoice, proposals}: PilotraDialogStageProps) {
  const [chosen, setChosen] = useState<Panel>(() => firstPanel(session));
  const [navigated, setNavigated] = useState(false);
  const [immediate, setImmediate] = useState(false);
  const [uploadKey, setUploadKey] = useState(0);
  const headings = useRef<Partial<Record<Panel, HTMLElement | null>>>({});
  const roots = useRef<Partial<Record<Panel, HTMLElement | null>>>({});
  const shown: Panel = session.busy ? 'activity' : !navigated && chosen === 'intro' && (session.error || session.feedback) ? 'activity' : chosen;
  const [focusTarget, setFocusTarget] = useState<Panel | null>(null);

  useEffect(() => {
    if (!focusTarget) return;
    roots.current[focusTarget]?.scrollTo?.({top: 0});
    headings.current[focusTarget]?.focus({preventScroll: true});
    setFocusTarget(null);
  }, [focusTarget]);

  const go = (target: Panel, event?: {detail: number}) => {
    // A keyboard activation has no pointer clicks: the panel changes at once.
    setImmediate(event ? event.detail === 0 : false);
    if (target === 'upload') setUploadKey((key) => key + 1);
    setChosen(target);
    setNavigated(true);
    setFocusTarget(target);
  };
  const installation = !!session.certificateType;
  const shownIndex = PANELS.indexOf(shown);
  const headingRef = (panel: Panel) => (node: HTMLElement | null) => {
    headings.current[panel] = node;
  };

  const panel = (name: Panel, content: ReactNode) => {
    const index = PANELS.indexOf(name);
    const current = name === shown;
    return (
      <section
        key={name}
        ref={(node) => {
          roots.current[name] = node;
        }}
        role="region"
        aria-label={PANEL_LABELS[name]}
        aria-hidden={!current || undefined}
        inert={!current || undefined}
        hidden={!current}
        className="pilotra-panel"
        data-position={current ? 'current' : index < shownIndex ? 'before' : 'after'}
      >
        {content}
      </section>
    );
  };

  return (
    <div className="pilotra-stage" data-immediate={immediate || undefined} data-panel={shown}>
      {panel(
        'intro',
        <div className="pilotra-intro grid justify-items-center gap-4 text-center">
          <PilotraOrb demonstrateInputs={shown === 'intro'} />
          <Heading id="pilotra-intro-heading" headingRef={headingRef('intro')}>
            Let Pilotra fill your report
          </Heading>
          <p className="text-sm text-muted-foreground">
            {installation
              ? 'Import certificate details, or use voice to update supply readings, inspection items and circuits.'
              : 'Import details from a report, or use voice to update fields, add snippets, and build observations.'}
          </p>
          <Button className="w-full" onClick={(event) => go('choices', event)}>
            Start
            <ArrowRightIcon aria-hidden="true" />
          </Button>
        </div>,
      )}
      {panel(
        'choices',
        <div className="grid gap-4">
          <div className="flex items-center gap-2">
            <Button variant="ghost" size="icon" aria-label="Back to introduction" onClick={(event) => go('intro', event)}>
              <ArrowLeftIcon aria-hidden="true" />
            </Button>
            <Heading id="pilotra-choices-heading" headingRef={headingRef('choices')}>
              How would you like to work?
            </Heading>
          </div>
          <p className="text-sm text-muted-foreground">Speak a command or bring in an existing report.</p>
          <div className="grid gap-2 sm:grid-cols-2">
            <button
              type="button"
              className="pilotra-action grid gap-1 rounded-md border p-3 text-left hover:bg-accent disabled:cursor-not-allowed disabled:opacity-50"
              disabled={session.active && !session.voiceOpen}
              onClick={() => (session.voiceOpen ? onCloseVoice() : session.openVoice())}
            >
              <MicIcon className="size-5" aria-hidden="true" />
              <span className="font-medium">{session.voiceOpen ? 'Hide microphone' : 'Show microphone'}</span>
              <span className="text-xs text-muted-foreground">
                {session.voiceOpen ? 'Stop recording and remove the floating microphone' : 'Show the floating microphone for voice commands'}
              </span>
            </button>
            <button
              type="button"
              className="pilotra-action grid gap-1 rounded-md border p-3 text-left hover:bg-accent disabled:cursor-not-allowed disabled:opacity-50"
              disabled={session.active}
              onClick={(event) => go('upload', event)}
            >
              <UploadIcon className="size-5" aria-hidden="true" />
              <span className="font-medium">Upload a file</span>
              <span className="text-xs text-muted-foreground">Import details from a report or photo</span>
            </button>
          </div>
          <hr />
          <p className="text-sm text-muted-foreground">Press the microphone to record. Press stop to update your report.</p>
          <PilotraExamples active={shown === 'choices'} installationCertificate={installation} />
        </div>,
      )}
      {panel(
        'upload',
        <div className="grid gap-4">
          <div className="flex items-center gap-2">
            <Button
              id="pilotra-upload-back"
              variant="ghost"
              size="sm"
              onClick={(event) => go('choices', event)}
              ref={(node) => {
                if (node) (roots.current as Record<string, HTMLElement | null>)['upload-back'] = node;
              }}
            >
              <ArrowLeftIcon aria-hidden="true" />
              Back
            </Button>
            <Heading id="pilotra-upload-heading" headingRef={headingRef('upload')}>
              Upload a report
            </Heading>
          </div>
          <PilotraUploadPanel
            key={uploadKey}
            session={session}
            onSubmit={() => go('activity')}
            onFocusBack={() => (roots.current as Record<string, HTMLElement | null>)['upload-back']?.focus()}
          />
        </div>,
      )}
      {panel(
        'activity',
        shown === 'activity' ? (
          <div className="grid gap-4">
            <Heading id="pilotra-activity-heading" headingRef={headingRef('activity')}>
              {session.busy ? 'Filling your report' : 'Pilotra update'}
            </Heading>
            <PilotraActivity session={session} background={background} proposals={proposals} />
            {session.voiceOpen || session.processingVoice ? (
              <Button variant="outline" onClick={() => (session.voiceOpen ? onCloseVoice() : session.openVoice())}>
                {session.voiceOpen ? 'Hide microphone' : 'Show microphone'}
              </Button>
            ) : null}
            {!session.busy ? (
              <Button variant="outline" className="w-full" onClick={(event) => go('choices', event)}>
                Back to options
              </Button>
            ) : null}
          </div>
        ) : null,
      )}
    </div>
  );
}

export interface PilotraDialogProps {
  open: boolean;
  session: IntakeSession;
  background: Background;
  returnFocusRef: RefObject<HTMLElement | null>;
  onCloseVoice: () => void;
  proposals?: ProposalRunner | undefined;
}

/** The Pilotra dialog around its stage. */
export function PilotraDialog({open, session, background, returnFocusRef, onCloseVoice, proposals}: PilotraDialogProps) {
  return (
    <Dialog open={open} onOpenChange={session.changeOpen}>
      <DialogContent
        className="pilotra-dialog max-h-[min(90vh,800px)] gap-3 p-0 sm:max-w-[32rem]"
        onCloseAutoFocus={(event) => {
          event.preventDefault();
          returnFocusRef.current?.focus();
        }}
      >
        <div className="grid gap-1 px-5 pt-5 sm:px-6 sm:pt-6">
          <div className="flex items-center gap-2">
            <PilotraOrb compact />
            <DialogTitle>Pilotra</DialogTitle>
          </div>
          <DialogDescription className="pilotra-warning pl-[30px]">Experimental feature.</DialogDescription>
        </div>
        {open ? <PilotraDialogStage session={session} background={background} onCloseVoice={onCloseVoice} proposals={proposals} /> : null}
      </DialogContent>
    </Dialog>
  );
}
