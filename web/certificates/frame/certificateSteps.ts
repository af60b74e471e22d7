// Wizard steps of the certificate types that have them, and where a page
// starts. DOM-free apart from one guarded session-storage read.

export const CERTIFICATE_STEP_TITLES: Readonly<Record<string, readonly string[]>> = {
  EICR: ['Details', 'Observations', 'Summary', 'Inspection Schedule', 'Circuit Schedule'],
  EIC: ['Details', 'Declarations', 'Technical', 'Circuit Schedule'],
  COC: ['Details', 'Declarations', 'Technical', 'Circuit Schedule'],
  'EV Charger': ['Details & Installation', 'Testing & Declaration'],
};

export function certificateStepCount(type: string): number {
  return CERTIFICATE_STEP_TITLES[type]?.length ?? 1;
}

export interface StepLocation {
  pathname?: string;
  hash?: string;
}

const EICR_STEP = /\/step\/(\d+)(?=\/|\?|#|$)/;
const HASH_STEP = /#step=(\d+)(?=&|$)/;

/** The given step, else the one in the address (EICR: its path; other types: the hash), else 1; out of range gives 1. */
export function getInitialCertificateStep(type: string, step?: number | string | null, location: StepLocation = {}): number {
  const count = certificateStepCount(type);
  let candidate: unknown = step;
  if (candidate === undefined || candidate === null || candidate === '') {
    const match = type === 'EICR' ? EICR_STEP.exec(location.pathname ?? '') : HASH_STEP.exec(location.hash ?? '');
    candidate = match ? match[1] : 1;
  }
  const n = Number(candidate);
  return Number.isInteger(n) && n >= 1 && n <= count ? n : 1;
}

export const CERTIFICATES_RETURN_PATH_KEY = 'kelvanor-certificates-return-path';

/** The certificates list address to go back to, with its filters; "/certificates" when none is usable. */
export function getCertificatesReturnPath(): string {
  try {
    const storage = (globalThis as {sessionStorage?: {getItem(key: string): string | null}}).sessionStorage;
    const stored = storage?.getItem(CERTIFICATES_RETURN_PATH_KEY);
    if (stored && stored.startsWith('/certificates')) return stored;
  } catch {
    // Storage can be switched off; the plain list is still a valid way back.
  }
  return '/certificates';
}
