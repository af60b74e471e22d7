import {useCallback, useEffect, useMemo, useRef, useState} from 'react';
import {toast} from '../../ui/toast.tsx';
import {REMOVAL_STEP_MS} from './observationListRules.ts';

export const REMOVAL_FAILED = 'Could not delete observations. Please try again.';

const NONE: ReadonlySet<string> = new Set();

type Phase = 'idle' | 'filters' | 'rows' | 'pending' | 'committed';

function prefersReducedMotion(): boolean {
  return typeof window !== 'undefined' && !!window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
}

/**
 * Every delete of the observations step: the filter panel fades first when the
 * delete takes the list to 10 or fewer, then the cards, then the ids are hidden
 * and the deletion runs. A false answer or an error brings the cards back; a
 * success keeps them hidden until they have left the report.
 */
export function useObservationRemoval<T extends {id: string}>(observations: readonly T[]) {
  const [phase, setPhase] = useState<Phase>('idle');
  const [ids, setIds] = useState<ReadonlySet<string>>(new Set());
  const [hideFilters, setHideFilters] = useState(false);
  const running = useRef(false);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const listRef = useRef(observations);
  listRef.current = observations;

  useEffect(() => () => timers.current.forEach(clearTimeout), []);

  const reset = useCallback(() => {
    running.current = false;
    setPhase('idle');
    setIds(new Set());
    setHideFilters(false);
  }, []);

  const remove = useCallback(
    (requested: readonly string[], commit: () => Promise<boolean | {locallySaved: boolean} | void>, filtersMustGo: boolean) => {
      if (running.current) return;
      const known = new Set(listRef.current.map((o) => o.id));
      const targets = new Set(requested.filter((id) => known.has(id)));
      if (targets.size === 0) return;
      running.current = true;
      setIds(targets);
      setHideFilters(filtersMustGo);
      const later = (ms: number, fn: () => void) => timers.current.push(setTimeout(fn, ms));
      const runCommit = () => {
        setPhase('pending');
        // The page must not jump when the cards leave: keep the scroll position, clamped to the new height.
        const y = window.scrollY;
        requestAnimationFrame(() =>
          window.scrollTo({top: Math.min(y, Math.max(0, document.documentElement.scrollHeight - window.innerHeight)), behavior: 'instant'}),
        );
        Promise.resolve()
          .then(commit)
          .then(
            (result) => {
              const ok = typeof result === 'object' && result !== null ? result.locallySaved : result !== false;
              if (ok) setPhase('committed');
              else reset();
            },
            (error: unknown) => {
              console.error('[Observations] Deleting failed', error);
              toast.error(REMOVAL_FAILED);
              reset();
            },
          );
      };
      if (prefersReducedMotion()) {
        runCommit();
      } else if (filtersMustGo) {
        setPhase('filters');
        later(REMOVAL_STEP_MS, () => {
          setPhase('rows');
          later(REMOVAL_STEP_MS, runCommit);
        });
      } else {
        setPhase('rows');
        later(REMOVAL_STEP_MS, runCommit);
      }
    },
    [reset],
  );

  // A committed removal ends once the report no longer holds any of its ids.
  useEffect(() => {
    if (phase === 'committed' && !observations.some((o) => ids.has(o.id))) reset();
  }, [phase, observations, ids, reset]);

  const hidden = phase === 'pending' || phase === 'committed';
  const visibleItems = useMemo(() => (hidden ? observations.filter((o) => !ids.has(o.id)) : observations), [hidden, observations, ids]);
  return {
    remove,
    isRemoving: phase !== 'idle',
    filtersExiting: hideFilters && phase !== 'idle',
    exitingIds: phase === 'rows' || hidden ? ids : NONE,
    visibleItems,
  };
}
