import {AlertCircle, Check, FileImage} from 'lucide-react';
import {useEffect, useRef, useState, useSyncExternalStore} from 'react';
import {AiOrb, type AiOrbState} from '../ui/ai-orb.tsx';
import {Alert, AlertDescription} from '../ui/alert.tsx';
import {Button} from '../ui/button.tsx';
import {cn} from '../ui/cn.ts';
import {importClockAt, importProgressProfile, importUnitWord, stageActivities, type ImportSession, type ImportSnapshot} from './importSession.ts';

export interface ScheduleImportProgressProps {
  session: ImportSession;
  onDismiss(): void;
  onRetry(): void;
  onNewPhoto?: () => void;
  onReview?: () => void;
  presentation?: 'dialog';
  autoFocus?: boolean;
}

const ORB_BY_STAGE: AiOrbState[] = ['listening', 'thinking', 'reasoning', 'streaming'];

function stageTitles(session: ImportSession, snapshot: ImportSnapshot, takingLonger: boolean): {title: string; detail: string}[] {
  if (session.uploadType === 'pat_assets') {
    return [
      {title: 'Prepare your file', detail: 'Getting the selected appliance table ready to read.'},
      {title: 'Read the appliance table', detail: 'Reading appliance descriptions and recorded measurements.'},
      {title: 'Identify appliance details', detail: 'Organising asset references, test results and dates.'},
      {
        title: 'Build your appliance schedule',
        detail: takingLonger ? 'This file needs a little longer. We are still working on it.' : 'Adding new assets and keeping existing appliances.',
      },
    ];
  }
  const consumerUnit = session.uploadType === 'consumer_unit';
  const twoRows = consumerUnit && session.cropCount === 2;
  let last = 'Getting the extracted details ready for your table.';
  if (takingLonger) last = 'This image needs a little longer. We are still working on it.';
  if (snapshot.hasReceivedRows) last = `${snapshot.count} ${importUnitWord(session.uploadType, snapshot.count)} received. Your table is filling in below.`;
  if (twoRows) last = 'Adding both rows to the schedule in top-to-bottom order.';
  return [
    {
      title: session.cropCount > 1 ? 'Prepare your images' : 'Prepare your photo',
      detail: twoRows ? 'Preparing the top and bottom row photos.' : 'Getting the selected image ready for a clear reading.',
    },
    consumerUnit
      ? {title: 'Read the consumer unit', detail: 'Looking for circuit labels and protective devices.'}
      : {title: 'Read the test sheets', detail: 'Reading circuit descriptions and recorded measurements.'},
    {
      title: 'Identify circuit details',
      detail: consumerUnit ? 'Working through labels, ratings and device markings.' : 'Organising the extracted details into their columns.',
    },
    {title: 'Build your circuit schedule', detail: last},
  ];
}

/** A running import as four timed stages with the outcome and its next actions. */
export function ScheduleImportProgress(props: ScheduleImportProgressProps) {
  return <ImportPanel key={props.session.startedAt} {...props} />;
}

function ImportPanel({session, onDismiss, onRetry, onNewPhoto, onReview, autoFocus = false}: ScheduleImportProgressProps) {
  const snapshot = useSyncExternalStore(session.subscribe, session.getSnapshot);
  const profile = importProgressProfile(session);
  const working = snapshot.status === 'working';
  const [now, setNow] = useState(() => Date.now());
  const clock = importClockAt(profile, session.uploadType, snapshot, now - session.startedAt);
  // One timer for the next moment the clock changes; none once the import has ended.
  useEffect(() => {
    if (!working || clock.nextChangeIn === null) return;
    const due = now + clock.nextChangeIn;
    const timer = setTimeout(() => setNow(Date.now()), Math.max(0, due - Date.now()));
    return () => clearTimeout(timer);
  }, [working, clock.nextChangeIn, now]);
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (autoFocus) root.current?.focus();
  }, [autoFocus]);

  const failed = snapshot.status === 'error';
  const stages = stageTitles(session, snapshot, clock.takingLonger);
  const unit = importUnitWord(session.uploadType, snapshot.count);
  const title = failed
    ? 'Your schedule could not be imported'
    : snapshot.status === 'complete'
      ? `${snapshot.count} ${unit} imported`
      : stages[Math.min(clock.stage, 3)]!.title;
  const subtitle = failed
    ? session.uploadType === 'pat_assets'
      ? 'Your existing appliance schedule has been kept.'
      : 'Your existing circuit schedule has been kept.'
    : snapshot.status === 'complete'
      ? `Built in ${snapshot.elapsedSeconds ?? 1}s. Review the extracted details below.`
      : session.isTraining
        ? 'Your training board demo will be ready in about 15 seconds.'
        : snapshot.hasReceivedRows
          ? `${snapshot.count} ${unit} received`
          : `Most scans take ${profile.estimate} seconds.`;
  const type = session.uploadType === 'pat_assets' ? 'PAT assets' : session.uploadType === 'consumer_unit' ? 'Consumer unit' : 'Test sheets';
  const caption =
    session.sourceName ??
    (session.uploadType === 'consumer_unit' && session.cropCount === 2 ? '2 row photos' : session.cropCount > 1 ? `${session.cropCount} areas` : 'Your photo');
  const orbState: AiOrbState = snapshot.status === 'complete' ? 'done' : failed ? 'error' : ORB_BY_STAGE[Math.min(clock.stage, 3)]!;
  const orbColour = failed ? '--destructive' : snapshot.status === 'complete' ? '--primary' : '--foreground';
  const activeStage = failed ? Math.min(clock.stage, 3) : clock.stage;

  return (
    <div ref={root} role="region" aria-label="Schedule import progress" tabIndex={-1} className="flex flex-col gap-4 outline-none">
      <div className="flex items-start gap-4">
        <AiOrb state={orbState} settleMs={1800} colorToken={orbColour} decorative />
        <div className="min-w-0 flex-1">
          <p className="text-xs text-muted-foreground">
            {session.boardName} · {type}
          </p>
          <h3 key={title} className="animate-in fade-in slide-in-from-bottom-1 text-lg font-semibold motion-reduce:slide-in-from-bottom-0">
            {title}
          </h3>
          <p className="text-sm text-muted-foreground">{subtitle}</p>
        </div>
        <figure className="flex w-20 shrink-0 flex-col items-center gap-1">
          {session.previewUrl ? (
            <img src={session.previewUrl} alt={`Selected source for ${session.boardName}`} className="h-16 w-20 rounded object-cover" />
          ) : (
            <FileImage aria-hidden className="h-10 w-10 text-muted-foreground" />
          )}
          <figcaption className="text-center text-xs text-muted-foreground">{caption}</figcaption>
        </figure>
      </div>
      <p role="status" className="sr-only">
        {title}
      </p>
      <ol aria-label="Import stages" className="flex flex-col gap-2">
        {stages.map((stage, index) => {
          const done = index < clock.stage && !(failed && index === activeStage);
          const active = index === activeStage && clock.stage < 4;
          const state = done ? 'complete' : active ? (failed ? 'interrupted' : 'in progress') : 'waiting';
          return (
            <li key={stage.title} className={cn('flex gap-2', !done && !active && 'text-muted-foreground')}>
              <span aria-hidden className="mt-0.5 flex h-4 w-4 items-center justify-center">
                {done ? <Check className="h-4 w-4" /> : active && failed ? <AlertCircle className="h-4 w-4 text-destructive" /> : '○'}
              </span>
              <div className="min-w-0">
                <p className="text-sm font-medium">
                  {stage.title} <span className="sr-only">({state})</span>
                </p>
                {active && !failed ? (
                  <>
                    <p className="text-xs text-muted-foreground">{stage.detail}</p>
                    <ActivityStrip session={session} snapshot={snapshot} stage={index} activityIndex={clock.activityIndex} />
                  </>
                ) : null}
              </div>
            </li>
          );
        })}
      </ol>
      {failed && snapshot.message ? (
        <Alert variant="destructive">
          <AlertDescription>{snapshot.message}</AlertDescription>
        </Alert>
      ) : null}
      {snapshot.status === 'complete' && snapshot.message ? <p className="text-xs text-muted-foreground">{snapshot.message}</p> : null}
      {working ? (
        <p className="text-xs text-muted-foreground">You can review the extracted details when your schedule is ready.</p>
      ) : (
        <div className="flex flex-wrap justify-end gap-2">
          <Button variant="outline" onClick={onDismiss}>
            Close
          </Button>
          {snapshot.status === 'complete' && onReview ? <Button onClick={onReview}>Review schedule</Button> : null}
          {failed && onNewPhoto ? (
            <Button variant="outline" onClick={onNewPhoto}>
              Choose another photo
            </Button>
          ) : null}
          {failed && snapshot.retryable ? <Button onClick={onRetry}>Try again</Button> : null}
        </div>
      )}
    </div>
  );
}

function ActivityStrip({session, snapshot, stage, activityIndex}: {session: ImportSession; snapshot: ImportSnapshot; stage: number; activityIndex: number}) {
  const list = stageActivities(session.uploadType, stage);
  const current = list[activityIndex];
  if (!current) return null;
  const previous = activityIndex > 0 ? list[activityIndex - 1] : undefined;
  const adding =
    stage === 3 && snapshot.hasReceivedRows ? `Adding ${snapshot.count} ${importUnitWord(session.uploadType, snapshot.count)} to the schedule` : current.active;
  return (
    <div className="mt-1 flex flex-col gap-1">
      <ul className="flex flex-wrap gap-1" aria-hidden>
        {list.map((item, index) => (
          <li
            key={item.chip + String(index)}
            style={{animationDelay: `${index * 80}ms`}}
            className={cn(
              'animate-in fade-in rounded-full border px-2 text-[11px]',
              index < activityIndex && 'border-primary text-primary',
              index === activityIndex && 'border-foreground',
              index > activityIndex && 'opacity-50',
            )}
          >
            {index < activityIndex ? '✓ ' : ''}
            {item.chip}
          </li>
        ))}
      </ul>
      {previous ? <p className="text-xs text-muted-foreground">✓ {previous.complete}</p> : null}
      <p className="text-xs">{adding}</p>
    </div>
  );
}
