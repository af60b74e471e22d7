import {useCallback, useEffect, useRef, useState} from 'react';

/** Where a deleted row is in its exit: shrinking, fading, hidden while the delete runs, hidden for good. */
export type DeletionPhase = 'closing' | 'exiting' | 'pending' | 'committed';

export const DELETION_STEP_MS = 150;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * One deletion at a time, with the row's exit played before the delete runs. A row whose
 * delete succeeded stays hidden until it leaves the data; a failed one comes back and the
 * error reaches the caller.
 */
export function useListDeletion(presentIds: ReadonlySet<string>, reducedMotion: boolean) {
  const [phases, setPhases] = useState<ReadonlyMap<string, DeletionPhase>>(new Map());
  const running = useRef(false);

  const setPhase = useCallback((id: string, phase: DeletionPhase | null) => {
    setPhases((current) => {
      const next = new Map(current);
      if (phase) next.set(id, phase);
      else next.delete(id);
      return next;
    });
  }, []);

  // A committed row is forgotten once the data no longer holds it.
  useEffect(() => {
    for (const [id, phase] of phases) if (phase === 'committed' && !presentIds.has(id)) setPhase(id, null);
  }, [phases, presentIds, setPhase]);

  const deleteWithAnimation = useCallback(
    async (id: string, run: () => Promise<void>): Promise<void> => {
      if (running.current) throw new Error('Another certificate is being deleted. Please wait.');
      running.current = true;
      try {
        if (!reducedMotion) {
          setPhase(id, 'closing');
          await wait(DELETION_STEP_MS);
          setPhase(id, 'exiting');
          await wait(DELETION_STEP_MS);
        }
        setPhase(id, 'pending');
        try {
          await run();
        } catch (error) {
          setPhase(id, null);
          throw error;
        }
        setPhase(id, 'committed');
      } finally {
        running.current = false;
      }
    },
    [reducedMotion, setPhase],
  );

  return {phases, deleteWithAnimation, isDeleting: [...phases.values()].some((p) => p !== 'committed')};
}

/** Rows the list no longer shows: their delete runs or has succeeded. */
export function isHiddenPhase(phase: DeletionPhase | undefined): boolean {
  return phase === 'pending' || phase === 'committed';
}
