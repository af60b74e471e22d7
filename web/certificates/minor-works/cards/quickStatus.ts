// How a stored quick status reads on the Minor Works cards. The values are
// true, false or "N/A"; drafts raised from an EICR also carry the EICR's
// flags as the strings "true" and "false", which read as their booleans.

export type StatusKey = 'true' | 'N/A' | 'No';

export interface StatusBadgeLook {
  text: string;
  tone: 'green' | 'gray' | 'red';
  menuText: string;
}

/** The badge of each displayed status; the earthing boxes call "true" "Selected". */
export const STATUS_BADGES: Readonly<Record<StatusKey, StatusBadgeLook>> = {
  true: {text: '✓', tone: 'green', menuText: 'Yes'},
  'N/A': {text: 'N/A', tone: 'gray', menuText: 'N/A'},
  No: {text: 'No', tone: 'red', menuText: 'No'},
};

const isKey = (value: unknown): value is StatusKey => typeof value === 'string' && Object.hasOwn(STATUS_BADGES, value);

function asFlag(value: unknown): unknown {
  if (value === 'true') return true;
  if (value === 'false') return false;
  return value;
}

/** Bonding rows and the test-result statuses: Yes, No or N/A; an unknown value shows no badge (null). */
export function quickStatusKey(stored: unknown): StatusKey | null {
  const value = asFlag(stored);
  if (value === true) return 'true';
  if (value === false) return 'No';
  if (value === undefined || value === null || value === '') return 'N/A';
  return isKey(value) ? value : null;
}

/** An AM3 earthing box is ticked or not: false reads as "N/A" like a box never set. */
export function earthingBoxKey(stored: unknown): StatusKey | null {
  const value = asFlag(stored);
  if (value === true) return 'true';
  if (value === undefined || value === null || value === '' || value === false) return 'N/A';
  return isKey(value) ? value : null;
}

export interface StatusOption {
  key: StatusKey;
  label: string;
  stored: true | false | 'N/A';
}

export const YES_NO_NA: readonly StatusOption[] = [
  {key: 'true', label: 'Yes', stored: true},
  {key: 'No', label: 'No', stored: false},
  {key: 'N/A', label: 'N/A', stored: 'N/A'},
];

/** An earthing box can be selected or N/A, never false. */
export const SELECTED_NA: readonly StatusOption[] = [
  {key: 'true', label: 'Selected', stored: true},
  {key: 'N/A', label: 'N/A', stored: 'N/A'},
];
