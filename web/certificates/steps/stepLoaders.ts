// The editors' later wizard steps are chunks of their own, loaded when first needed
// and asked for early where the next page is known.

/**
 * A loader whose promise is kept; a failed load is dropped so the next call
 * tries again (a chunk that failed on a bad connection loads later).
 */
export function lazyOnce<T>(load: () => Promise<T>): () => Promise<T> {
  let pending: Promise<T> | undefined;
  return () => {
    pending ??= load().catch((error: unknown) => {
      pending = undefined;
      throw error;
    });
    return pending;
  };
}

export const loadEicrObservationsStep = lazyOnce(() => import('./EicrObservationsStep.tsx'));
export const loadEicrSummaryStep = lazyOnce(() => import('./EicrSummaryStep.tsx'));
export const loadEicrInspectionScheduleStep = lazyOnce(() => import('./EicrInspectionScheduleStep.tsx'));
export const loadEicrCircuitScheduleStep = lazyOnce(() => import('./EicrCircuitScheduleStep.tsx'));
export const loadEicDeclarationsStep = lazyOnce(() => import('./EicDeclarationsStep.tsx'));
export const loadEicTechnicalStep = lazyOnce(() => import('./EicTechnicalStep.tsx'));
export const loadEicCircuitScheduleStep = lazyOnce(() => import('./EicCircuitScheduleStep.tsx'));

export const preloadEicrSteps = lazyOnce(() =>
  Promise.all([loadEicrObservationsStep(), loadEicrSummaryStep(), loadEicrInspectionScheduleStep(), loadEicrCircuitScheduleStep()]),
);
export const preloadEicSteps = lazyOnce(() => Promise.all([loadEicDeclarationsStep(), loadEicTechnicalStep(), loadEicCircuitScheduleStep()]));

/** Starts loading the wizard steps of the editor a path leads to. */
export function preloadStepsFor(path: string): void {
  if (path.startsWith('/eicr/')) preloadEicrSteps().catch(() => undefined);
  else if (path.startsWith('/eic/')) preloadEicSteps().catch(() => undefined);
}
