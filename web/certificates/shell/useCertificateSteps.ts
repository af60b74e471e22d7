import {startTransition, useCallback, useEffect, useRef, useState} from 'react';
import {toast} from '../../ui/toast.tsx';
import {BASIC_DETAILS_DESCRIPTION, BASIC_DETAILS_TITLE, hasBasicDetails, stepHash} from './pageRules.ts';

// The steps of a certificate page that has more than one: the step lives in the
// address hash, replaced without a new history entry; moving past the first step
// needs a client and an installation address; a step the user moved to starts at
// the top of the page. A hash changed from outside (typing it, back and forward)
// moves the page without the details check.

type BasicDetails = {clientId?: unknown; siteAddress?: unknown};

export interface CertificateStepsOptions {
  /** The step a hash names; also read once for the first step. */
  readHash(hash: string): number;
  /** The step a requested number stands for (the EIC clamps, the EV charger knows only 1 and 2). */
  normalize(requested: number): number;
  /** The record the basic-details gate looks at, read when a move is asked for. */
  report: BasicDetails | null | undefined;
  /**
   * Work that must finish before a step shows (its chunk loading); null when
   * the step can show at once.
   */
  prepare?: (step: number) => Promise<unknown> | null;
}

export function useCertificateSteps({readHash, normalize, report, prepare}: CertificateStepsOptions) {
  const [step, setStep] = useState(() => readHash(window.location.hash));
  const stepRef = useRef(step);
  stepRef.current = step;
  const reportRef = useRef(report);
  reportRef.current = report;
  const prepareRef = useRef(prepare);
  prepareRef.current = prepare;
  const direction = useRef(1);
  const movedByUser = useRef(false);

  const showStep = useCallback((target: number, byUser = true) => {
    if (target === stepRef.current) return;
    direction.current = target < stepRef.current ? -1 : 1;
    movedByUser.current = byUser;
    const apply = () => startTransition(() => setStep(target));
    const pending = prepareRef.current?.(target) ?? null;
    if (pending) void pending.then(apply, () => undefined);
    else apply();
  }, []);

  const goToStep = useCallback(
    (requested: number) => {
      const target = normalize(requested);
      if (target > 1 && !hasBasicDetails(reportRef.current)) {
        toast.warning(BASIC_DETAILS_TITLE, {description: BASIC_DETAILS_DESCRIPTION});
        return;
      }
      showStep(target, true);
    },
    [normalize, showStep],
  );

  // A step the user moved to starts at the top: the focused field lets go, and
  // both the window and the app's scroll surface go up on the next tick.
  useEffect(() => {
    if (!movedByUser.current) return;
    movedByUser.current = false;
    (document.activeElement as HTMLElement | null)?.blur?.();
    const timer = setTimeout(() => {
      window.scrollTo?.({top: 0, behavior: 'smooth'});
      document.querySelector('[data-app-refresh-surface]')?.scrollTo?.({top: 0, behavior: 'smooth'});
    }, 0);
    return () => clearTimeout(timer);
  }, [step]);

  useEffect(() => {
    const hash = stepHash(step);
    if (window.location.hash === hash) return;
    const {pathname, search} = window.location;
    window.history.replaceState(window.history.state, '', `${pathname}${search}${hash}`);
  }, [step]);

  const readHashRef = useRef(readHash);
  readHashRef.current = readHash;
  useEffect(() => {
    const onHashChange = () => showStep(readHashRef.current(window.location.hash), true);
    window.addEventListener('hashchange', onHashChange);
    return () => window.removeEventListener('hashchange', onHashChange);
  }, [showStep]);

  /** -1 when the page went back to a lower step, else 1: the step panel slides that way. */
  return {step, direction: direction.current, goToStep, showStep};
}
