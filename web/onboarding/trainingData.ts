import type {TrainingOnboardingSession} from './trainingSession.tsx';

// The fixed material of the guided training report: the demo board that the
// local board read returns, the rough notes the Builder codes, and the forms
// asked on the way.

export const ONBOARDING_BOARD_PHOTO = '/assets/onboarding-board.jpg';
export const DEMO_BOARD_READ_MS = 15_000;
export const TRAINING_SESSION_UNAVAILABLE = 'Training session unavailable.';

export const TRAINING_OBSERVATION_NOTES = ['Kitchen socket cracked', 'Consumer unit missing RCD protection', 'Main bonding to gas not visible'] as const;

const COLUMNS = [
  'circuitNumber',
  'description',
  'wiringType',
  'referenceMethod',
  'pointsServed',
  'conductorLiveCsa',
  'conductorCpcCsa',
  'maxDisconnectionTimeSecs',
  'opd_bsEn',
  'opd_type',
  'opd_ratingA',
  'opd_capacityKa',
  'opd_maxZsOhms',
  'rcd_bsEn',
  'rcd_type',
  'rcd_ratingA',
  'rcd_operatingCurrentMa',
] as const;

// One line per circuit, cells in the order of COLUMNS; an empty cell is a value the label does not give.
const DEMO_LINES = [
  '1|Heating|A|100|1|2.5|1.5|0.4|60898|B|16|6|2.73||||',
  '2|Cooker|A|100|1|6.0|2.5|5|61009|B|40|6|1.09|61009|A|40|30',
  '3|Sockets|A|100|8|2x2.5|2x1.5|0.4|61009|B|32|6|1.37|61009|A|32|30',
  '4|Kitchen Sockets|A|100|8|2x2.5|2x1.5|0.4|61009|B|32|6|1.37|61009|A|32|30',
  '5|App|A|100|2|2.5|1.5|0.4|60898|B|20|6|2.19||||',
  '6|Lights + Smoke Detector|A|100|8|2x1.5|2x1.0|0.4|61009|B|6|6|7.28|61009|A|6|30',
  '7|Spare||||||0.4|61009|B|6|6|7.28|61009|A|6|30',
  '8|Door Bell|A|100|1|1.5|1.0|0.4|60898|B|6|6|7.28||||',
  '9|Doorbell PSU|||||||||||||||',
  '10|Doorbell PSU|||||||||||||||',
];

export const DEMO_BOARD_SCHEDULE: readonly Readonly<Record<string, string>>[] = Object.freeze(
  DEMO_LINES.map((line) => {
    const cells = line.split('|');
    const row: Record<string, string> = {};
    COLUMNS.forEach((column, i) => {
      if (cells[i]) row[column] = cells[i]!;
    });
    return Object.freeze(row);
  }),
);

/**
 * The training board read: a fixed wait standing in for the reader, then
 * fresh copies of the demo rows. An abort ends the wait at once with its
 * reason and returns nothing.
 */
export function readDemoBoard(signal: AbortSignal, waitMs = DEMO_BOARD_READ_MS): Promise<{rows: Record<string, string>[]; elapsedSeconds: number}> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) return reject(signal.reason);
    const started = Date.now();
    const onAbort = () => {
      clearTimeout(timer);
      reject(signal.reason);
    };
    const timer = setTimeout(() => {
      signal.removeEventListener('abort', onAbort);
      resolve({rows: DEMO_BOARD_SCHEDULE.map((row) => ({...row})), elapsedSeconds: Math.max(1, Math.round((Date.now() - started) / 1000))});
    }, waitMs);
    signal.addEventListener('abort', onAbort, {once: true});
  });
}

const text = (value: unknown) => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '');

/**
 * The circuit rows of a session: the saved training report's circuits that
 * have a description, or else the rows of the last board read.
 */
export function trainingScheduleRows(session: Pick<TrainingOnboardingSession, 'sandboxData'> | null | undefined): Record<string, unknown>[] {
  const report = session?.sandboxData?.trainingReport as {boards?: {circuits?: Record<string, unknown>[]}[]} | undefined;
  const circuits = (report?.boards ?? []).flatMap((board) => board.circuits ?? []).filter((circuit) => text(circuit.description).trim() !== '');
  if (circuits.length > 0) return circuits.map((circuit) => ({...circuit}));
  return (session?.sandboxData?.schedule ?? []).map((row) => ({...row}));
}

export type CompanyDetailField = 'tradingTitle' | 'address' | 'postcode' | 'contactInfo';

export const COMPANY_DETAIL_FIELDS: readonly {
  field: CompanyDetailField;
  label: string;
  autoComplete: string;
  placeholder: string;
  maxLength: number;
  type: 'text' | 'tel';
}[] = [
  {field: 'tradingTitle', label: 'Trading name', autoComplete: 'organization', placeholder: 'The name you trade under', maxLength: 200, type: 'text'},
  {field: 'address', label: 'Business address', autoComplete: 'street-address', placeholder: 'Street address, town or city', maxLength: 1000, type: 'text'},
  {field: 'postcode', label: 'Postcode', autoComplete: 'postal-code', placeholder: 'e.g. SW1A 1AA', maxLength: 20, type: 'text'},
  {field: 'contactInfo', label: 'Contact telephone', autoComplete: 'tel', placeholder: 'e.g. 020 7946 0123', maxLength: 100, type: 'tel'},
];

export type ReferralSource = 'google' | 'youtube' | 'social_media' | 'facebook_group' | 'reddit' | 'ai' | 'other';

export const REFERRAL_SOURCES: readonly {value: ReferralSource; label: string}[] = [
  {value: 'google', label: 'Google'},
  {value: 'youtube', label: 'YouTube'},
  {value: 'social_media', label: 'Social media'},
  {value: 'facebook_group', label: 'Facebook group'},
  {value: 'reddit', label: 'Reddit'},
  {value: 'ai', label: 'AI'},
  {value: 'other', label: 'Other'},
];

export const REFERRAL_DETAIL_MAX = 500;

export const REFERRAL_DETAIL_PROMPTS: Partial<Record<ReferralSource, {label: string; placeholder: string; missing: string}>> = {
  facebook_group: {label: 'Which Facebook group?', placeholder: 'Facebook group name', missing: 'Enter the Facebook group name.'},
  reddit: {label: 'Which subreddit?', placeholder: 'e.g. r/electricians', missing: 'Enter the subreddit name.'},
  other: {label: 'Where did you hear about us?', placeholder: 'The source that brought you here', missing: 'Tell us where you heard about Kelvanor.'},
};
