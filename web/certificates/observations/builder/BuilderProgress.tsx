import {useEffect, useRef, useState, type KeyboardEvent, type PointerEvent} from 'react';
import {AiOrb, type AiOrbState} from '../../../ui/ai-orb.tsx';
import {getScheduleItemById} from '../../../domain/inspectionSchedule.ts';
import {ObservationCodeBadge} from '../../eicr/ObservationCodeBadge.tsx';
import {cardSwipeStep} from './cardSwipe.ts';
import type {GenerationResult, ProgressCard} from './useObservationBuilderRuns.tsx';

const ITEM_NUMBER = /^\d+(\.\d+)*([.]?[a-z])?$/i;

/** The checklist item an observation is linked to, in words; nothing for manual ones. */
export function ChecklistItemLabel({linkedItemRef}: {linkedItemRef: string}) {
  const item = getScheduleItemById(linkedItemRef);
  const label = item ? item.text : ITEM_NUMBER.test(linkedItemRef) ? `Checklist item ${linkedItemRef}` : null;
  return label ? <p className="text-xs text-muted-foreground">{label}</p> : null;
}

const TITLES: Record<GenerationResult['status'] | 'building', [string, string]> = {
  complete: ['Ready for your review', 'Your notes are now coded and linked. Review each observation before finalising.'],
  error: ['Generation interrupted', 'Your original notes are still saved. Any results already added are available to review.'],
  empty: ['A little more detail will help', 'Add a location and describe the defect, then try again.'],
  building: ['Building your observations', 'Turning your site notes into coded, linked observations.'],
};

const ORB: Record<GenerationResult['status'] | 'building', AiOrbState> = {complete: 'done', error: 'error', empty: 'idle', building: 'thinking'};

/** The generating view: what the run has built so far, as a small stack of cards. Model text is shown as plain text. */
export function BuilderProgress({observations, count, result}: {observations: readonly ProgressCard[]; count: number; result: GenerationResult | null}) {
  const [active, setActive] = useState(0);
  // Cards brought up by the user show at once; those that arrive from the run slide in.
  const [browsed, setBrowsed] = useState(false);
  const hidden = usePageHidden();
  const [title, description] = TITLES[result?.status ?? 'building'];
  const complete = result?.status === 'complete';
  const noun = count === 1 ? 'observation' : 'observations';
  const stack =
    observations.length > 0 ? [0, 1, 2].slice(0, Math.min(3, observations.length)).map((d) => observations[(active + d) % observations.length]!) : [];
  const move = (step: number) => {
    setBrowsed(true);
    setActive((a) => (observations.length ? (a + step + observations.length) % observations.length : 0));
  };
  // The top card follows a sideways drag and snaps back; a swipe brings the next card up.
  const drag = useRef<{pointerId: number; x: number; y: number; at: number} | null>(null);
  const [dragX, setDragX] = useState(0);
  const onPointerDown = (event: PointerEvent<HTMLElement>) => {
    if (observations.length < 2 || !event.isPrimary) return;
    drag.current = {pointerId: event.pointerId, x: event.clientX, y: event.clientY, at: event.timeStamp};
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: PointerEvent<HTMLElement>) => {
    const start = drag.current;
    if (start?.pointerId === event.pointerId) setDragX(event.clientX - start.x);
  };
  const endDrag = (event: PointerEvent<HTMLElement>, counts: boolean) => {
    const start = drag.current;
    if (start?.pointerId !== event.pointerId) return;
    drag.current = null;
    setDragX(0);
    if (!counts) return;
    const step = cardSwipeStep(event.clientX - start.x, event.clientY - start.y, event.timeStamp - start.at, event.currentTarget.getBoundingClientRect().width);
    if (step !== 0) move(step);
  };
  const onKey = (event: KeyboardEvent) => {
    if (observations.length < 2) return;
    if (event.key === 'ArrowRight') move(1);
    else if (event.key === 'ArrowLeft') move(-1);
  };
  const status = result
    ? `${title}. ${count} ${noun} built.`
    : count > 0
      ? 'Observations are arriving. Review will be available when generation finishes.'
      : 'Building your observations. Waiting for the first result.';
  return (
    <div className="observation-builder-progress flex flex-col gap-3" data-testid="builder-progress" data-paused={hidden ? 'true' : 'false'}>
      <div className="flex items-start gap-3">
        {/* The orb draws nothing while the page is hidden, so the view's motion pauses with it. */}
        <AiOrb state={ORB[result?.status ?? 'building']} size="md" decorative settleMs={1800} />
        <div>
          <h3 className="font-semibold">{title}</h3>
          <p className="observation-builder-progress__description text-sm text-muted-foreground">{description}</p>
        </div>
      </div>
      <p className="observation-builder-progress__summary text-sm font-medium" data-testid="builder-count">
        <span className="observation-builder-progress__summary-number">{count}</span>
        {` ${noun} ${complete ? 'ready' : 'built'}`}
        {complete ? (
          <span className="ml-2 text-muted-foreground">{result.elapsedSeconds !== undefined ? `Built in ${result.elapsedSeconds}s` : 'Complete'}</span>
        ) : null}
      </p>
      <div
        className="observation-builder-progress__stage relative"
        tabIndex={observations.length > 1 ? 0 : -1}
        onKeyDown={onKey}
        aria-roledescription={stack.length > 0 ? 'card stack' : undefined}
      >
        {stack.length > 0 ? (
          stack.map((card, depth) => (
            <article
              key={`${card.id}-${depth}`}
              data-testid={depth === 0 ? 'builder-card' : undefined}
              data-depth={depth}
              data-instant={browsed ? 'true' : undefined}
              aria-hidden={depth > 0}
              className="observation-builder-progress__card"
              style={{
                zIndex: 3 - depth,
                opacity: depth === 0 ? 1 : depth === 1 ? 0.65 : 0.35,
                transform: depth === 0 ? `translateX(${dragX}px)` : `translateY(${-12 * depth}px) scale(${1 - 0.04 * depth})`,
                pointerEvents: depth === 0 ? 'auto' : 'none',
              }}
            >
              <div
                className="observation-builder-progress__card-surface"
                data-swipeable={depth === 0 && observations.length > 1 ? 'true' : undefined}
                {...(depth === 0
                  ? {
                      onPointerDown,
                      onPointerMove,
                      onPointerUp: (e: PointerEvent<HTMLElement>) => endDrag(e, true),
                      onPointerCancel: (e: PointerEvent<HTMLElement>) => endDrag(e, false),
                    }
                  : {})}
              >
                <div className="observation-builder-progress__card-entry">
                  <div className="flex items-center justify-between gap-2">
                    <span className="text-xs text-muted-foreground">{`Observation ${card.sequence}`}</span>
                    <ObservationCodeBadge code={card.code} withIcon />
                  </div>
                  <p className="observation-builder-progress__comment mt-1 text-sm whitespace-pre-wrap break-words">{card.comment}</p>
                  <div className="observation-builder-progress__card-footer">
                    {card.location ? <p className="text-xs text-muted-foreground">{card.location}</p> : null}
                    <ChecklistItemLabel linkedItemRef={card.linkedItemRef} />
                  </div>
                </div>
              </div>
            </article>
          ))
        ) : (
          <div className="observation-builder-progress__placeholder">
            <p className="font-medium">{result ? 'Your notes are safe' : 'Finding the detail in your notes'}</p>
            <p className="observation-builder-progress__placeholder-detail text-sm text-muted-foreground">
              {result ? 'Return to your notes to continue.' : 'The first observation will appear here as soon as it is ready.'}
            </p>
          </div>
        )}
        {observations.length > 1 ? (
          <p className="observation-builder-progress__hint absolute bottom-1 left-1 text-xs text-muted-foreground">
            Swipe to explore<span className="sr-only">. You can also use the left and right arrow keys.</span>
          </p>
        ) : null}
      </div>
      <p className="sr-only" role="status">
        {status}
      </p>
    </div>
  );
}

/** Whether the page is in the background, when the view's motion has nobody to show it to. */
function usePageHidden(): boolean {
  const [hidden, setHidden] = useState(() => typeof document !== 'undefined' && document.visibilityState === 'hidden');
  useEffect(() => {
    const update = () => setHidden(document.visibilityState === 'hidden');
    document.addEventListener('visibilitychange', update);
    return () => document.removeEventListener('visibilitychange', update);
  }, []);
  return hidden;
}
