import type {EICReport} from '../eicRecord.ts';

// The EIC and COC page's rules that need no component: its steps, the step in
// the address hash, the basic-details gate and the words of its refusals.

export const EIC_STEP_NAMES = ['Details', 'Declarations', 'Technical', 'Circuit Schedule'] as const;
export const EIC_LAST_STEP = EIC_STEP_NAMES.length;

// Read through globalThis: these rules are also compiled where there is no window.
const currentHash = () => (globalThis as {location?: {hash?: string}}).location?.hash ?? '';

/** The step the address's hash names ("#step=3"), else the first. */
export function readEICStepFromHash(hash: string = currentHash()): number {
  const match = /(?:^#|[#&?])step=(\d+)/.exec(hash);
  const step = match ? Number(match[1]) : NaN;
  return Number.isInteger(step) && step >= 1 && step <= EIC_LAST_STEP ? step : 1;
}

export const eicStepHash = (step: number) => `#step=${step}`;

/** Steps 2 to 4 need a client and an installation address. */
export function hasBasicDetails(report: Pick<EICReport, 'clientId' | 'siteAddress'> | null | undefined): boolean {
  return (
    !!report && typeof report.clientId === 'string' && report.clientId !== '' && typeof report.siteAddress === 'string' && report.siteAddress.trim() !== ''
  );
}

export const BASIC_DETAILS_TITLE = 'Complete basic details first';
export const BASIC_DETAILS_DESCRIPTION = 'Select a client and enter the installation address to continue.';

export type RegistrationCaller = 'lock' | 'print' | 'email';

const ASK_ADMIN_FOR_DETAILS = 'Company registration details are missing. Please contact an administrator.';
export const REGISTRATION_TEXT: Readonly<Record<RegistrationCaller, {adminDescription: string; otherDescription: string}>> = {
  lock: {
    adminDescription: 'Please set your certification body and registration number in Settings > Company Profile.',
    otherDescription: "The company's scheme registration is incomplete. Please ask an administrator to update the Company Profile.",
  },
  print: {adminDescription: 'Please update Company Profile settings before generating a PDF.', otherDescription: ASK_ADMIN_FOR_DETAILS},
  email: {adminDescription: 'Please update Company Profile settings before emailing a PDF.', otherDescription: ASK_ADMIN_FOR_DETAILS},
};

export const LOCK_CONFIRM_TEXT = {
  title: 'Are you sure?',
  lock: 'Locking will make the report read-only and generate a reference number. Proceed only if complete.',
  unlock: 'Unlocking will remove the reference number and allow editing.',
} as const;

export const PROFILE_MISSING = 'Company profile data is missing.';

/** The name the e-mail goes out under: the trading title, else the company name. */
export function contractorCompanyName(profile: {tradingTitle?: unknown; companyName?: unknown} | null | undefined): string {
  const filled = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';
  if (filled(profile?.tradingTitle)) return profile.tradingTitle;
  if (filled(profile?.companyName)) return profile.companyName;
  return 'Kelvanor';
}
