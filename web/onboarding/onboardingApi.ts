import type {BuilderStreamObservation} from '../ai/builderDraft.ts';
import type {OnboardingStep, TrainingOnboardingSession} from './trainingSession.tsx';

// The onboarding session calls. Each refusal becomes an Error carrying the
// server's own words when it gave some, else the step's fixed message.

type Fetch = (input: string, init?: RequestInit) => Promise<Response>;
/** Runs one server call under its operation name (the analytics tracker records how it ended). */
export type TrackRequest = (operation: OnboardingOperation, call: () => Promise<Response>) => Promise<Response>;
export type OnboardingOperation = 'load' | 'save' | 'observations' | 'pdf' | 'complete' | 'skip';

export interface CompanyDetails {
  companyName?: string | null;
  tradingTitle?: string | null;
  address?: string | null;
  postcode?: string | null;
  contactInfo?: string | null;
}

export interface OnboardingSession {
  eligible: boolean;
  session: (TrainingOnboardingSession & {referral?: {source: string; detail: string} | null}) | null;
  companyDetails: CompanyDetails | null;
  needsWorkspaceSetup?: boolean;
}

export interface StatePatch {
  currentStep?: OnboardingStep;
  companyDetails?: {tradingTitle: string; address: string; postcode: string; contactInfo: string};
  referral?: {source: string; detail: string};
  trainingReport?: Record<string, unknown>;
}

export const LOAD_FAILED = 'Onboarding could not be loaded.';
export const SAVE_FAILED = 'Training progress could not be saved.';
export const OBSERVATIONS_FAILED = 'The training observations could not be built.';
export const PDF_FAILED = 'The training PDF could not be generated.';
export const COMPLETE_FAILED = 'Training could not be completed.';
export const SKIP_FAILED = 'Onboarding could not be skipped.';

async function detailOf(response: Response): Promise<string | null> {
  try {
    const body = (await response.json()) as {detail?: unknown};
    return typeof body.detail === 'string' && body.detail.trim() ? body.detail : null;
  } catch {
    return null;
  }
}

async function ensureOk(response: Response, fallback: string): Promise<Response> {
  if (response.ok) return response;
  throw new Error((await detailOf(response)) ?? fallback);
}

export function createOnboardingApi(fetch: Fetch, apiBase: string, track: TrackRequest = (_operation, call) => call()) {
  const url = (id: string, action: string) => `${apiBase}/api/onboarding/${encodeURIComponent(id)}/${action}`;
  const json = (body: unknown): RequestInit => ({headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body)});
  return {
    async load(): Promise<OnboardingSession> {
      const response = await track('load', () => fetch(`${apiBase}/api/onboarding/session`));
      if (!response.ok) throw new Error(LOAD_FAILED);
      return (await response.json()) as OnboardingSession;
    },
    async saveState(id: string, patch: StatePatch, fallback = SAVE_FAILED): Promise<NonNullable<OnboardingSession['session']>> {
      const response = await ensureOk(await track('save', () => fetch(url(id, 'state'), {method: 'PATCH', ...json(patch)})), fallback);
      return ((await response.json()) as {session: NonNullable<OnboardingSession['session']>}).session;
    },
    async observations(id: string, text: string, signal?: AbortSignal): Promise<BuilderStreamObservation[]> {
      const response = await ensureOk(
        await track('observations', () => fetch(url(id, 'observations'), {method: 'POST', ...json({text}), ...(signal ? {signal} : {})})),
        OBSERVATIONS_FAILED,
      );
      return ((await response.json()) as {observations: BuilderStreamObservation[]}).observations;
    },
    async trainingPdf(id: string, payload: unknown): Promise<Blob> {
      const response = await ensureOk(await track('pdf', () => fetch(url(id, 'training-pdf'), {method: 'POST', ...json(payload)})), PDF_FAILED);
      return response.blob();
    },
    async complete(id: string): Promise<void> {
      await ensureOk(await track('complete', () => fetch(url(id, 'complete'), {method: 'POST'})), COMPLETE_FAILED);
    },
    async skip(id: string): Promise<void> {
      await ensureOk(await track('skip', () => fetch(url(id, 'skip'), {method: 'POST'})), SKIP_FAILED);
    },
  };
}

export type OnboardingApi = ReturnType<typeof createOnboardingApi>;
