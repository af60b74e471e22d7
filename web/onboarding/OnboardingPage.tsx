import confetti from 'canvas-confetti';
import {ArrowLeft, Building2, CheckCircle2, Circle, ClipboardList, FileText, ScanLine, Sparkles} from 'lucide-react';
import {useCallback, useEffect, useMemo, useRef, useState, type ComponentType, type ReactNode} from 'react';
import {useAuth} from '../auth/AuthProvider.tsx';
import {useAuthenticatedFetch} from '../auth/useAuthenticatedFetch.ts';
import {clearTrainingDraft, clearTrainingDraftIfSaved, removeFromOfflineReportIndex} from '../offline/localReports.ts';
import type {ReportDocument} from '../offline/rules/savePlanner.ts';
import {API_BASE_URL} from '../platform/config.ts';
import {requestAppRestart} from '../platform/restart.ts';
import {useNavigate} from '../platform/router.tsx';
import {AlertDialog, AlertDialogContent, AlertDialogDescription, AlertDialogFooter, AlertDialogHeader, AlertDialogTitle} from '../ui/alert-dialog.tsx';
import {Badge} from '../ui/badge.tsx';
import {Button} from '../ui/button.tsx';
import {Input} from '../ui/input.tsx';
import {Label} from '../ui/label.tsx';
import {Skeleton} from '../ui/skeleton.tsx';
import {getTrainingCoachState, trainingPhase} from './coachState.ts';
import {COMPLETE_FAILED, createOnboardingApi, LOAD_FAILED, SKIP_FAILED, type CompanyDetails, type OnboardingSession} from './onboardingApi.ts';
import {
  COMPANY_DETAIL_FIELDS,
  readDemoBoard,
  REFERRAL_DETAIL_MAX,
  REFERRAL_DETAIL_PROMPTS,
  REFERRAL_SOURCES,
  TRAINING_SESSION_UNAVAILABLE,
  type CompanyDetailField,
  type ReferralSource,
} from './trainingData.ts';
import {SuccessCheck, type CoachStep, type OnboardingStep, type TrainingSession} from './trainingSession.tsx';
import {useOnboardingAnalytics} from './useOnboardingAnalytics.ts';

// The guided first report. The page walks a new member through a welcome,
// the company's details when the workspace still needs them, where they heard
// of Kelvanor, and then a training EICR in the real editor, which it is given
// (the editor belongs to the certificates). Nothing here writes a live row.

export interface TrainingEditorProps {
  value: TrainingSession;
  initialStep: number;
}

type Screen = 'welcome' | 'company_details' | 'referral' | 'form' | 'complete';
type Session = NonNullable<OnboardingSession['session']>;

const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

/** Forgets every local copy of this session's training report, so a fresh start is fresh. */
export function clearTrainingWork(sessionId: string): void {
  const id = `training-${sessionId}`;
  const attempts = [
    () => clearTrainingDraft(id),
    () => localStorage.removeItem(`eicr-snapshot:${id}`),
    () => localStorage.removeItem(`eicr-pending:${id}`),
    () => removeFromOfflineReportIndex(id),
  ];
  for (const attempt of attempts) {
    try {
      attempt();
    } catch {
      // A storage that refuses is no reason to stop training.
    }
  }
}

function celebrate(): void {
  if (window.matchMedia?.('(prefers-reduced-motion: reduce)').matches) return;
  try {
    const canvas = document.createElement('canvas');
    canvas.setAttribute('aria-hidden', 'true');
    canvas.style.cssText = 'position:fixed;inset:0;width:100vw;height:100vh;pointer-events:none;z-index:2147483647';
    document.body.appendChild(canvas);
    const fire = confetti.create(canvas, {resize: true});
    void Promise.resolve(
      fire({particleCount: 64, spread: 56, startVelocity: 27, origin: {y: 0.68}, colors: ['#0f766e', '#14b8a6', '#d6d3d1', '#ffffff']}),
    ).finally(() => {
      fire.reset();
      canvas.remove();
    });
  } catch {
    // No canvas, no confetti.
  }
}

export function OnboardingPage({TrainingEditor}: {TrainingEditor: ComponentType<TrainingEditorProps>}) {
  const {user} = useAuth();
  const authFetch = useAuthenticatedFetch();
  const fetchRef = useRef(authFetch);
  fetchRef.current = authFetch;
  const tracker = useOnboardingAnalytics(user);
  const trackerRef = useRef(tracker);
  trackerRef.current = tracker;
  const api = useMemo(
    () =>
      createOnboardingApi(
        (input, init) => fetchRef.current(input, init),
        API_BASE_URL,
        (operation, call) => trackerRef.current.request(operation, call),
      ),
    [],
  );
  const navigate = useNavigate();

  const [screen, setScreen] = useState<Screen>('welcome');
  const [session, setSession] = useState<Session | null>(null);
  const [companyDetails, setCompanyDetails] = useState<CompanyDetails | null>(null);
  const [needsSetup, setNeedsSetup] = useState<boolean | null>(null);
  const [starting, setStarting] = useState(false);
  const [coachStep, setCoachStep] = useState<CoachStep | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [skipOpen, setSkipOpen] = useState(false);
  const [skipping, setSkipping] = useState(false);
  const [initialStep, setInitialStep] = useState(5);
  const readAbort = useRef<AbortController | null>(null);
  const sessionRef = useRef(session);
  sessionRef.current = session;

  const userId = user?.id ?? null;
  const loadedFor = useRef<string | null>(null);
  useEffect(() => {
    if (!userId || loadedFor.current === userId) return;
    loadedFor.current = userId;
    let live = true;
    void (async () => {
      try {
        const answer = await api.load();
        if (!live) return;
        const current = answer.session;
        if (!answer.eligible || !current || current.status !== 'active') {
          navigate('/dashboard', {replace: true});
          return;
        }
        const needs = typeof answer.needsWorkspaceSetup === 'boolean' ? answer.needsWorkspaceSetup : null;
        let step: OnboardingStep = current.currentStep;
        if (needs === false && (step === 'company_details' || step === 'referral')) step = 'schedule';
        const resumed = {...current, currentStep: step};
        trackerRef.current.begin(resumed, userId);
        trackerRef.current.capture('onboarding_v3_viewed', {resumed: step !== 'welcome'});
        setSession(resumed);
        setCompanyDetails(answer.companyDetails);
        setNeedsSetup(needs);
        setInitialStep(step === 'schedule' || step === 'welcome' ? 5 : 2);
        if (step === 'complete') {
          try {
            await api.complete(resumed.id);
          } catch (cause) {
            if (live) setError(messageOf(cause, COMPLETE_FAILED));
            return;
          }
          trackerRef.current.end('completed');
          if (!live) return;
          setSession({...resumed, status: 'completed', currentStep: 'completed'});
          setScreen('complete');
          return;
        }
        if (step === 'company_details' || step === 'referral') {
          setScreen(step);
        } else if (step !== 'welcome') {
          const coach = getTrainingCoachState(resumed);
          const target = coach?.coachTarget ?? null;
          setCoachStep(target === 'schedule-review' || target === 'observations-review' ? null : target);
          setScreen('form');
        }
      } catch (cause) {
        if (live) setError(messageOf(cause, LOAD_FAILED));
      } finally {
        if (live) setLoading(false);
      }
    })();
    return () => {
      live = false;
    };
  }, [userId, api, navigate]);

  // A running demo read belongs to its session and to this page.
  useEffect(
    () => () => {
      readAbort.current?.abort(new DOMException('The training board read was cancelled.', 'AbortError'));
    },
    [session?.id],
  );

  const saveState = useCallback(
    async (patch: Parameters<typeof api.saveState>[1], fallback?: string) => {
      const current = sessionRef.current;
      if (!current) throw new Error(TRAINING_SESSION_UNAVAILABLE);
      const next = await api.saveState(current.id, patch, fallback);
      setSession(next);
      trackerRef.current.transition(trainingPhase(next));
      return next;
    },
    [api],
  );

  const openForm = useCallback((current: Session) => {
    clearTrainingWork(current.id);
    setInitialStep(5);
    setCoachStep('schedule');
    setScreen('form');
  }, []);

  const start = async () => {
    if (starting || !session) return;
    if (needsSetup === null || (needsSetup && !companyDetails)) {
      setError('Company details could not be loaded. Please refresh and try again.');
      return;
    }
    setStarting(true);
    setError(null);
    try {
      const step: OnboardingStep = needsSetup ? 'company_details' : 'schedule';
      const next = await saveState({currentStep: step});
      if (step === 'schedule') openForm(next);
      else setScreen('company_details');
      trackerRef.current.capture('onboarding_v3_started');
    } catch (cause) {
      setError(messageOf(cause, 'Onboarding could not be started.'));
    } finally {
      setStarting(false);
    }
  };

  const finishTraining = useCallback(async () => {
    const current = sessionRef.current;
    if (!current) throw new Error(TRAINING_SESSION_UNAVAILABLE);
    await api.complete(current.id);
    trackerRef.current.end('completed');
    setSession({...current, status: 'completed', currentStep: 'completed'});
    setCoachStep(null);
    setScreen('complete');
    celebrate();
  }, [api]);

  const exitTraining = useCallback(
    async (destination = '/dashboard') => {
      const current = sessionRef.current;
      if (!current) return false;
      try {
        await api.skip(current.id);
      } catch (cause) {
        setError(messageOf(cause, SKIP_FAILED));
        return false;
      }
      trackerRef.current.end('skipped');
      navigate(destination, {replace: true});
      return true;
    },
    [api, navigate],
  );

  const trainingValue = useMemo<TrainingSession | null>(() => {
    if (!session) return null;
    return {
      isTraining: true,
      session,
      coachStep,
      setCoachStep,
      saveReport: async (report, step) => {
        await saveState({trainingReport: report, ...(step ? {currentStep: step} : {})});
        clearTrainingDraftIfSaved(report as ReportDocument);
        return true;
      },
      runOcr: async () => {
        if (!sessionRef.current) throw new Error(TRAINING_SESSION_UNAVAILABLE);
        readAbort.current?.abort(new DOMException('A newer training board read started.', 'AbortError'));
        const controller = new AbortController();
        readAbort.current = controller;
        const result = await readDemoBoard(controller.signal);
        if (readAbort.current === controller) readAbort.current = null;
        trackerRef.current.capture('onboarding_v3_ocr_completed', {circuit_count: result.rows.length, source: 'local_training_demo'});
        setSession((v) => (v ? {...v, currentStep: 'schedule', sandboxData: {...v.sandboxData, schedule: result.rows}} : v));
        return result;
      },
      runObservations: async (text, signal) => {
        const current = sessionRef.current;
        if (!current) throw new Error(TRAINING_SESSION_UNAVAILABLE);
        // The coach steps aside while the Builder works; the review card calls it back.
        setCoachStep(null);
        const observations = await api.observations(current.id, text, signal);
        if (signal?.aborted) throw signal.reason instanceof Error ? signal.reason : new Error('Aborted');
        setSession((v) =>
          v ? {...v, currentStep: 'observations', observationAttempts: v.observationAttempts + 1, sandboxData: {...v.sandboxData, observations}} : v,
        );
        trackerRef.current.capture('onboarding_v3_observations_completed', {observation_count: observations.length});
        return observations;
      },
      generateTrainingPdf: async (payload) => {
        const current = sessionRef.current;
        if (!current) throw new Error(TRAINING_SESSION_UNAVAILABLE);
        const pdf = await api.trainingPdf(current.id, payload);
        trackerRef.current.capture('onboarding_v3_training_pdf_generated');
        return pdf;
      },
      finishTraining,
      exitTraining,
    };
  }, [session, coachStep, saveState, api, finishTraining, exitTraining]);

  if (loading) {
    return (
      <main className="mx-auto grid max-w-3xl gap-4 p-6" aria-busy="true">
        <Skeleton className="h-10 w-2/3" />
        <Skeleton className="h-40 w-full" />
        <Skeleton className="h-10 w-1/3" />
      </main>
    );
  }
  if (!session) {
    return (
      <main className="mx-auto grid max-w-xl gap-4 p-6 text-center">
        <h1 className="text-xl font-semibold">Training is unavailable</h1>
        <p className="text-muted-foreground">{error ?? LOAD_FAILED}</p>
        <div>
          <Button onClick={() => requestAppRestart()}>Try again</Button>
        </div>
      </main>
    );
  }

  return (
    <main className="min-h-screen bg-gradient-to-b from-background via-background to-muted/60" data-slot="onboarding-page">
      <div className={screen === 'form' ? 'container mx-auto px-4 py-6' : 'mx-auto max-w-3xl px-4 py-10'}>
        {screen === 'welcome' ? (
          <OnboardingWelcome needsSetup={needsSetup} starting={starting} onStart={() => void start()} onSkip={() => setSkipOpen(true)} />
        ) : null}
        {screen === 'company_details' ? (
          <CompanyDetailsStep
            companyDetails={companyDetails}
            onBack={() => setScreen('welcome')}
            onSave={async (details) => {
              await saveState({companyDetails: details, currentStep: 'referral'}, 'Your details could not be saved. Please try again.');
              setCompanyDetails((v) => ({...v, ...details}));
              setScreen('referral');
            }}
          />
        ) : null}
        {screen === 'referral' ? (
          <ReferralStep
            onBack={() => setScreen(needsSetup === false ? 'welcome' : 'company_details')}
            onSave={async (referral) => {
              const next = await saveState({referral, currentStep: 'schedule'}, 'Your details could not be saved. Please try again.');
              openForm(next);
              trackerRef.current.transition('board_import');
            }}
          />
        ) : null}
        {screen === 'form' && trainingValue ? <TrainingEditor value={trainingValue} initialStep={initialStep} /> : null}
        {screen === 'complete' ? <OnboardingComplete role={user?.role ?? null} onExplore={() => navigate('/dashboard', {replace: true})} /> : null}
      </div>
      {error ? (
        <div
          role="alert"
          className="fixed bottom-6 left-1/2 z-50 -translate-x-1/2 rounded-lg border border-destructive/40 bg-background px-4 py-3 text-sm text-destructive shadow-lg"
        >
          {error}
        </div>
      ) : null}
      <AlertDialog
        open={skipOpen}
        onOpenChange={(open) => {
          if (!open && !skipping) setSkipOpen(false);
        }}
      >
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Skip the guided training?</AlertDialogTitle>
            <AlertDialogDescription>You can continue to the dashboard, but this guided report will be closed.</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <Button variant="outline" disabled={skipping} onClick={() => setSkipOpen(false)}>
              Keep training
            </Button>
            <Button
              disabled={skipping}
              onClick={async () => {
                setSkipping(true);
                const left = await exitTraining('/dashboard');
                setSkipping(false);
                if (left) setSkipOpen(false);
              }}
            >
              Skip onboarding
            </Button>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </main>
  );
}

function OnboardingWelcome({needsSetup, starting, onStart, onSkip}: {needsSetup: boolean | null; starting: boolean; onStart(): void; onSkip(): void}) {
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => heading.current?.focus(), []);
  const route = [
    {icon: ScanLine, title: 'Scan a consumer unit', text: 'Watch Board Reader populate the real circuit schedule.'},
    {icon: ClipboardList, title: 'Build observations', text: 'Turn rough notes into structured BS 7671 output.'},
    {icon: FileText, title: 'Lock and print', text: 'Open the production EICR layout.'},
  ];
  return (
    <section className="grid gap-6" data-slot="onboarding-welcome">
      <Badge variant="secondary" className="w-fit">
        <Sparkles aria-hidden /> Safe training environment
      </Badge>
      <div className="grid gap-3">
        <h1 ref={heading} tabIndex={-1} className="text-3xl font-semibold tracking-tight outline-none">
          Build your first EICR with us.
        </h1>
        <p className="text-muted-foreground">
          You will use the real certificate form, Board Reader and Observation Builder, then open a genuine EICR-layout training PDF.
        </p>
      </div>
      <div className="grid gap-3 rounded-xl border bg-card p-5">
        <div>
          <h2 className="font-semibold">Your guided route</h2>
          <p className="text-sm text-muted-foreground">Three useful actions, nothing else.</p>
        </div>
        <ol className="grid gap-3">
          {route.map(({icon: Icon, title, text}) => (
            <li key={title} className="flex items-start gap-3">
              <Icon aria-hidden className="mt-0.5 size-5 text-primary" />
              <div>
                <p className="font-medium">{title}</p>
                <p className="text-sm text-muted-foreground">{text}</p>
              </div>
            </li>
          ))}
        </ol>
      </div>
      <div className="flex flex-wrap gap-3">
        <Button disabled={starting} onClick={onStart}>
          Get started
        </Button>
        <Button variant="outline" onClick={onSkip}>
          Skip onboarding
        </Button>
      </div>
      {needsSetup === false ? (
        <p className="text-sm text-muted-foreground">
          A guided training report to get you started. <span>About five minutes.</span>
        </p>
      ) : (
        <p className="text-sm text-muted-foreground">First, a few details about your company. Then a guided training report. About five minutes.</p>
      )}
    </section>
  );
}

function useDocumentTitle(title: string) {
  useEffect(() => {
    const previous = document.title;
    document.title = `${title} · Kelvanor`;
    return () => {
      document.title = previous;
    };
  }, [title]);
}

const PROGRESS = ['Company details', 'How you found us', 'Training report'] as const;

function SetupFrame({step, onBack, children}: {step: 0 | 1; onBack(): void; children: ReactNode}) {
  const title = step === 0 ? 'Company details' : 'How you found us';
  useDocumentTitle(title);
  return (
    <section className="grid gap-6" data-slot="onboarding-setup-step">
      <Badge variant="secondary" className="w-fit">
        <Building2 aria-hidden /> {step === 0 ? 'Your company' : 'How you found us'}
      </Badge>
      <div className="grid gap-2">
        <h1 className="text-2xl font-semibold tracking-tight">{step === 0 ? 'Let’s set up your company.' : 'How did you hear about us?'}</h1>
        <p className="text-muted-foreground">
          {step === 0
            ? 'A few details now, ready for every certificate you create. You can update them later in Company Profile.'
            : 'Help us understand how electricians find Kelvanor. Then we’ll build your first training report together.'}
        </p>
      </div>
      <ol aria-label="Onboarding progress" className="flex flex-wrap gap-4 text-sm">
        {PROGRESS.map((name, i) => (
          <li
            key={name}
            aria-current={i === step ? 'step' : undefined}
            className={`flex items-center gap-1.5 ${i === step ? 'font-semibold' : 'text-muted-foreground'}`}
          >
            {i < step ? <CheckCircle2 aria-hidden className="size-4 text-primary" /> : <Circle aria-hidden className="size-4" />}
            {name}
          </li>
        ))}
      </ol>
      {children}
      <p className="text-xs text-muted-foreground">{step === 0 ? 'We’ve kept the company name you entered at signup.' : 'No live certificate created.'}</p>
      <div>
        <Button variant="ghost" onClick={onBack}>
          <ArrowLeft aria-hidden /> Back
        </Button>
      </div>
    </section>
  );
}

type Details = Record<CompanyDetailField, string>;

function CompanyDetailsStep({
  companyDetails,
  onBack,
  onSave,
}: {
  companyDetails: CompanyDetails | null;
  onBack(): void;
  onSave(details: Details): Promise<void>;
}) {
  const [values, setValues] = useState<Details>(() => ({
    tradingTitle: companyDetails?.tradingTitle ?? '',
    address: companyDetails?.address ?? '',
    postcode: companyDetails?.postcode ?? '',
    contactInfo: companyDetails?.contactInfo ?? '',
  }));
  const [errors, setErrors] = useState<Partial<Record<CompanyDetailField, string>>>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const companyName = companyDetails?.companyName?.trim() ?? '';

  const submit = async () => {
    if (saving) return;
    const found: Partial<Record<CompanyDetailField, string>> = {};
    for (const {field, label} of COMPANY_DETAIL_FIELDS) if (!values[field].trim()) found[field] = `Enter your ${label.toLowerCase()}.`;
    setErrors(found);
    const first = COMPANY_DETAIL_FIELDS.find(({field}) => found[field]);
    if (first) {
      document.getElementById(`onboarding-${first.field}`)?.focus();
      return;
    }
    setSaving(true);
    setFormError(null);
    try {
      const trimmed = Object.fromEntries(COMPANY_DETAIL_FIELDS.map(({field}) => [field, values[field].trim()])) as Details;
      await onSave(trimmed);
    } catch (cause) {
      setFormError(messageOf(cause, 'Your details could not be saved. Please try again.'));
    } finally {
      setSaving(false);
    }
  };

  return (
    <SetupFrame step={0} onBack={onBack}>
      <form
        noValidate
        className="grid gap-4 rounded-xl border bg-card p-5"
        onSubmit={(event) => {
          event.preventDefault();
          void submit();
        }}
      >
        {companyName ? (
          <div className="flex flex-wrap items-center justify-between gap-2 rounded-lg bg-muted/60 p-3">
            <div>
              <p className="text-xs text-muted-foreground">Company name from signup</p>
              <p className="font-medium">{companyName}</p>
            </div>
            <Button type="button" variant="outline" size="sm" onClick={() => setValues((v) => ({...v, tradingTitle: companyName}))}>
              Use company name as trading name
            </Button>
          </div>
        ) : null}
        <p className="text-sm text-muted-foreground">All fields below are required.</p>
        {COMPANY_DETAIL_FIELDS.map(({field, label, autoComplete, placeholder, maxLength, type}) => (
          <div key={field} className="grid gap-1.5">
            <Label htmlFor={`onboarding-${field}`}>{label}</Label>
            <Input
              id={`onboarding-${field}`}
              type={type}
              autoComplete={autoComplete}
              placeholder={placeholder}
              maxLength={maxLength}
              required
              aria-invalid={errors[field] ? true : undefined}
              aria-describedby={errors[field] ? `onboarding-${field}-error` : undefined}
              value={values[field]}
              onChange={(event) => setValues((v) => ({...v, [field]: event.target.value}))}
            />
            {errors[field] ? (
              <p id={`onboarding-${field}-error`} className="text-sm text-destructive">
                {errors[field]}
              </p>
            ) : null}
          </div>
        ))}
        {formError ? (
          <p role="alert" className="text-sm text-destructive">
            {formError}
          </p>
        ) : null}
        <div>
          <Button type="submit" disabled={saving}>
            Continue
          </Button>
        </div>
      </form>
    </SetupFrame>
  );
}

function ReferralStep({onBack, onSave}: {onBack(): void; onSave(referral: {source: ReferralSource; detail: string}): Promise<void>}) {
  const [source, setSource] = useState<ReferralSource | null>(null);
  const [detail, setDetail] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const prompt = source ? REFERRAL_DETAIL_PROMPTS[source] : undefined;

  const submit = async () => {
    if (saving) return;
    if (!source) return setError('Choose where you heard about Kelvanor.');
    if (prompt && !detail.trim()) return setError(prompt.missing);
    setSaving(true);
    setError(null);
    try {
      await onSave({source, detail: prompt ? detail.trim() : ''});
    } catch (cause) {
      setError(messageOf(cause, 'Your details could not be saved. Please try again.'));
    } finally {
      setSaving(false);
    }
  };

  return (
    <SetupFrame step={1} onBack={onBack}>
      <form
        noValidate
        className="grid gap-4 rounded-xl border bg-card p-5"
        onSubmit={(event) => {
          event.preventDefault();
          void submit();
        }}
      >
        <fieldset className="grid gap-2">
          <legend className="mb-2 text-sm font-medium">Where did you hear about Kelvanor?</legend>
          {REFERRAL_SOURCES.map(({value, label}) => (
            <label key={value} className="flex items-center gap-2 rounded-lg border p-3 has-[:checked]:border-primary">
              <input
                type="radio"
                name="referral-source"
                value={value}
                checked={source === value}
                onChange={() => {
                  setSource(value);
                  setDetail('');
                  setError(null);
                }}
              />
              {label}
            </label>
          ))}
        </fieldset>
        {prompt ? (
          <div className="grid gap-1.5">
            <Label htmlFor="onboarding-referral-detail">{prompt.label}</Label>
            <Input
              id="onboarding-referral-detail"
              placeholder={prompt.placeholder}
              maxLength={REFERRAL_DETAIL_MAX}
              value={detail}
              onChange={(event) => setDetail(event.target.value)}
            />
          </div>
        ) : null}
        {error ? (
          <p role="alert" className="text-sm text-destructive">
            {error}
          </p>
        ) : null}
        <div>
          <Button type="submit" disabled={saving}>
            Start training report
          </Button>
        </div>
      </form>
    </SetupFrame>
  );
}

function OnboardingComplete({role, onExplore}: {role: string | null; onExplore(): void}) {
  return (
    <section className="grid justify-items-center gap-4 text-center" data-slot="onboarding-complete">
      <SuccessCheck />
      <h1 className="text-3xl font-semibold tracking-tight">Training complete</h1>
      <p className="text-muted-foreground">You have built and printed an EICR.</p>
      <p className="text-sm text-muted-foreground">No live certificate was created: the training report stays in the training sandbox.</p>
      {role !== 'admin' && role !== 'qs' ? (
        <p className="text-sm text-muted-foreground">
          In live work, an Admin or QS completes the final lock. You can still prepare the certificate and send it for review.
        </p>
      ) : null}
      <Button onClick={onExplore}>Explore your dashboard</Button>
    </section>
  );
}
