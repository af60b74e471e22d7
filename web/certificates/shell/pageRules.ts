// The rules every certificate page shares that need no component: the step in
// the address hash and the basic-details gate. Each kind keeps its own words
// (refusals, lock texts, failures) in its own rules file.

// Read through globalThis: these rules are also compiled where there is no window.
const currentHash = () => (globalThis as {location?: {hash?: string}}).location?.hash ?? '';

/** The step the address's hash names ("#step=3") when it is one of 1..lastStep, else the first. */
export function readStepFromHash(lastStep: number, hash: string = currentHash()): number {
  const match = /(?:^#|[#&?])step=(\d+)/.exec(hash);
  const step = match ? Number(match[1]) : NaN;
  return Number.isInteger(step) && step >= 1 && step <= lastStep ? step : 1;
}

export const stepHash = (step: number) => `#step=${step}`;

/** Later steps and the technical cards need a client and an installation address. */
export function hasBasicDetails(report: {clientId?: unknown; siteAddress?: unknown} | null | undefined): boolean {
  return (
    !!report && typeof report.clientId === 'string' && report.clientId !== '' && typeof report.siteAddress === 'string' && report.siteAddress.trim() !== ''
  );
}

export const BASIC_DETAILS_TITLE = 'Complete basic details first';
export const BASIC_DETAILS_DESCRIPTION = 'Select a client and enter the installation address to continue.';

export type RegistrationCaller = 'lock' | 'print' | 'email';
export type RegistrationTexts = Readonly<Record<RegistrationCaller, {adminDescription: string; otherDescription: string}>>;

export interface LockConfirmText {
  title: string;
  /** The unlock question's own title; left out, the one title asks both. */
  unlockTitle?: string;
  lock: string;
  unlock: string;
  /** The confirm button's words per question ("Lock Report" and "Unlock Report" when absent). */
  confirmLabels?: {lock: string; lockAndPrint: string; unlock: string};
}

/** The name the e-mail goes out under: the trading title, else the company name. */
export function contractorCompanyName(profile: {tradingTitle?: unknown; companyName?: unknown} | null | undefined): string {
  const filled = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';
  if (filled(profile?.tradingTitle)) return profile.tradingTitle;
  if (filled(profile?.companyName)) return profile.companyName;
  return 'Kelvanor';
}

export const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);
