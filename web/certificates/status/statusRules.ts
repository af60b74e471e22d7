// Rules of the status select, without the DOM: the stored status values of an
// inspected item and the choices that need a confirmation.

/** A status as stored: true, "N/A" (or nothing), "LIM", or an observation code. */
export type StoredStatus = unknown;

export type StatusKey = 'true' | 'N/A' | 'LIM' | 'C1' | 'C2' | 'C3' | 'FI';
export type StatusColour = 'green' | 'gray' | 'orange' | 'red' | 'blue' | 'purple';
export type StatusIcon = 'check' | 'ban' | 'alert-circle' | 'alert-triangle' | 'info' | 'search';

export interface InspectionStatusOption {
  key: StatusKey;
  label: string;
  colour: StatusColour;
  icon: StatusIcon;
}

export const INSPECTION_STATUS_OPTIONS: readonly InspectionStatusOption[] = [
  {key: 'true', label: 'Satisfactory', colour: 'green', icon: 'check'},
  {key: 'N/A', label: 'N/A', colour: 'gray', icon: 'ban'},
  {key: 'LIM', label: 'Limitation', colour: 'orange', icon: 'alert-circle'},
  {key: 'C1', label: 'C1 - Danger Present', colour: 'red', icon: 'alert-triangle'},
  {key: 'C2', label: 'C2 - Potentially Dangerous', colour: 'orange', icon: 'alert-circle'},
  {key: 'C3', label: 'C3 - Impr Recommended', colour: 'blue', icon: 'info'},
  {key: 'FI', label: 'FI - Further Investigation', colour: 'purple', icon: 'search'},
];

/** Statuses offered under "Set Status". */
export const STATUS_MENU_CODES = ['LIM'] as const;
/** Codes offered under "Add Observation"; a current value among them means the item has an observation. */
export const OBSERVATION_STATUS_CODES = ['C1', 'C2', 'C3', 'FI'] as const;

const OPTION_BY_KEY = new Map(INSPECTION_STATUS_OPTIONS.map((o) => [o.key as string, o]));

/** true (and the text "true") is satisfactory; nothing and the empty string are N/A; anything else as text. */
export function toStatusKey(value: StoredStatus): string {
  if (value === true) return 'true';
  if (value === undefined || value === null || value === '') return 'N/A';
  return String(value);
}

export function getStatusOption(key: string): InspectionStatusOption | undefined {
  return OPTION_BY_KEY.get(key);
}

export function isObservationStatusKey(key: string): boolean {
  return (OBSERVATION_STATUS_CODES as readonly string[]).includes(key);
}

/** The badge text of a status key: "SAT" for satisfactory, else the key. */
export function statusBadgeText(key: string): string {
  return key === 'true' ? 'SAT' : key;
}

/** The value a chosen key stores: true for satisfactory, else the key itself. */
export function statusValueForKey(key: string): true | string {
  return key === 'true' ? true : key;
}

/**
 * Whether choosing `next` while the item holds `current` needs the
 * confirmation first: only with the guard on and an observation to lose.
 */
export function needsStatusChangeConfirmation(current: StoredStatus, guard: boolean): boolean {
  return guard && isObservationStatusKey(toStatusKey(current));
}
