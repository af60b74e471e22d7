// The e-mail vocabulary shared by the API server and the screens: delivery
// statuses, the recipient rules and how an outcome reads to the user. No DOM:
// the server checks recipients with the very rules the dialog applies.

export type RecipientStatus = 'sending' | 'queued' | 'delivered' | 'delayed' | 'failed' | 'complained' | 'unknown';
export type EmailDeliveryStatus = RecipientStatus | 'partial';

export const EMAIL_DELIVERY_STATUS_LABELS: Readonly<Record<EmailDeliveryStatus, string>> = {
  sending: 'Sending',
  queued: 'Queued',
  delivered: 'Delivered',
  delayed: 'Delayed · retrying',
  failed: 'Failed',
  complained: 'Reported as spam',
  unknown: 'Status unavailable',
  partial: 'Partially delivered',
};

export const MAX_RECIPIENTS = 50;
export const MAX_ADDRESS_LENGTH = 320;
export const MAX_SUBJECT_LENGTH = 998;
export const MAX_MESSAGE_LENGTH = 20_000;

const ADDRESS = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const SEPARATORS = /[,;\s]+/;

/** Pieces as typed: case and duplicates kept, so the dialog can point at each one. */
export function splitRecipientInput(text: string): string[] {
  return text
    .split(SEPARATORS)
    .map((piece) => piece.trim())
    .filter(Boolean);
}

/** The addresses a message goes to: lower-cased, first occurrence of each kept. */
export function parseRecipients(text: string): string[] {
  const seen = new Set<string>();
  for (const piece of splitRecipientInput(text)) seen.add(piece.toLowerCase());
  return [...seen];
}

export function isValidRecipient(address: string): boolean {
  return address.length <= MAX_ADDRESS_LENGTH && ADDRESS.test(address);
}

export function isValidRecipientList(list: readonly string[]): boolean {
  return list.length >= 1 && list.length <= MAX_RECIPIENTS && list.every(isValidRecipient);
}

export function invalidRecipients(pieces: readonly string[]): string[] {
  return pieces.filter((piece) => !isValidRecipient(piece));
}

const AGGREGATE_ORDER: readonly RecipientStatus[] = ['complained', 'failed', 'unknown', 'delayed', 'sending', 'queued'];

export function aggregateDeliveryStatus(attempt: {recipients: readonly {status: string}[]}): EmailDeliveryStatus {
  const statuses = attempt.recipients.map((r) => r.status);
  if (statuses.length === 0) return 'unknown';
  const delivered = statuses.filter((s) => s === 'delivered').length;
  if (delivered === statuses.length) return 'delivered';
  if (delivered > 0) return 'partial';
  return AGGREGATE_ORDER.find((status) => statuses.includes(status)) ?? 'unknown';
}

export function attemptNeedsAttention(attempt: {recipients: readonly {status: string}[]}): boolean {
  return attempt.recipients.some((r) => r.status === 'failed' || r.status === 'complained' || r.status === 'unknown');
}

export type EmailDispatchStatus = 'Pending' | 'Sent' | 'Failed';

export interface EmailDispatchState {
  status: EmailDispatchStatus;
  detail: string;
  attemptId?: string;
}

export const UNCONFIRMED_DETAIL = 'Delivery is unconfirmed. Check email history before resending.';

export function unreachableDetail(addresses: readonly string[]): string {
  if (addresses.length === 1) return `Couldn’t reach ${addresses[0]}.`;
  if (addresses.length > 1) return `Couldn’t reach ${addresses.length} recipients. See email history.`;
  return 'Check the recipient details in email history.';
}

export function describeEmailDispatch(status: string, failedRecipients: readonly string[]): Omit<EmailDispatchState, 'attemptId'> {
  if (failedRecipients.length > 0 || status === 'failed') return {status: 'Failed', detail: unreachableDetail(failedRecipients)};
  switch (status) {
    case 'sending':
    case 'queued':
      return {status: 'Pending', detail: 'Awaiting delivery confirmation.'};
    case 'delivered':
      return {status: 'Sent', detail: 'The receiving mail server accepted the email.'};
    case 'delayed':
      return {status: 'Pending', detail: 'Delivery is delayed. We’ll retry automatically.'};
    case 'partial':
      return {status: 'Pending', detail: 'Delivery confirmed for some recipients. See email history.'};
    case 'complained':
      return {status: 'Pending', detail: 'Spam complaint reported. Check email history.'};
    default:
      return {status: 'Pending', detail: UNCONFIRMED_DETAIL};
  }
}

/** Display label of a certificate kind → its report type code. */
export const CERTIFICATE_LABEL_TO_TYPE_CODE: Readonly<Record<string, string>> = {
  EICR: 'EICR',
  'Minor Works': 'MW',
  'EV Charger': 'EVC',
  'Solar Array Test': 'SATR',
  EIC: 'EIC',
  COC: 'COC',
  'Fire Alarm': 'FA',
  'PAT Testing': 'PAT',
  'Danger Notice': 'DN',
  'Emergency Lighting Logbook': 'EL_LOGBOOK',
  'EL Test': 'EL_TEST',
  'EL Install': 'ELI',
  'Ventilation Test': 'VTC',
};

/** Control characters (CR and LF above all) would let a value start a new mail header. */
export function hasControlCharacters(text: string): boolean {
  // eslint-disable-next-line no-control-regex
  return /[\u0000-\u001f\u007f]/.test(text);
}
