import {formatSystemTypeCode, getSystemTypeCode} from '../../schedules/earthingSystem.ts';

// Rules of the status select and the impedance warnings, without the DOM: the
// stored status values of an inspected item, and the typical maxima of the
// external (Ze) and origin (Zdb) earth fault loop impedance by earthing system.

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

// ---- Impedance warnings ----------------------------------------------------------

export type ImpedanceKind = 'ze' | 'zdb';
type WarnedSystem = 'TNS' | 'TNCS' | 'TT';

export interface ImpedanceWarning {
  kind: ImpedanceKind;
  activeSystem: WarnedSystem;
  systemLabel: string;
  measuredOhms: number;
  measuredLabel: string;
  thresholdOhms: number;
  thresholdLabel: string;
  title: string;
  measuredFieldLabel: string;
  measuredValueLabel: string;
  limitLabel: string;
  limitValueLabel: string;
  shortDescription: string;
  code: 'C2';
  observationText: string;
}

interface Threshold {
  ohms: number;
  label: string;
  shortDescription: (system: string) => string;
  observationText: (system: string, value: string) => string;
}

const zeDno = (ohms: string): Threshold => ({
  ohms: Number(ohms),
  label: ohms,
  shortDescription: (system) => `Above the typical ${system} maximum. Check the origin earthing and report it to the DNO.`,
  observationText: (system, value) =>
    `The ${system} earthing system external earth fault loop impedance (Ze) of ${value}Ω exceeds the distributor's typical maximum value of ${ohms}Ω. This requires investigation and reporting to the DNO.`,
});

const zdbDno = (ohms: string): Threshold => ({
  ohms: Number(ohms),
  label: ohms,
  shortDescription: (system) => `Above the typical ${system} origin maximum. Check the origin loop impedance and report it to the DNO.`,
  observationText: (system, value) =>
    `The ${system} earthing system origin distribution board earth fault loop impedance (Zdb) of ${value}Ω exceeds the distributor's typical maximum value of ${ohms}Ω. This requires investigation and reporting to the DNO.`,
});

export const IMPEDANCE_WARNING_THRESHOLDS: Readonly<
  Record<ImpedanceKind, {title: string; measuredFieldLabel: string; systems: Readonly<Record<WarnedSystem, Threshold>>}>
> = {
  ze: {
    title: 'External Ze Too High',
    measuredFieldLabel: 'Measured Ze',
    systems: {
      TNS: zeDno('0.8'),
      TNCS: zeDno('0.35'),
      TT: {
        ohms: 200,
        label: '200',
        shortDescription: () => 'Above the typical TT maximum. Check the earthing arrangement and electrode.',
        observationText: (system, value) =>
          `The ${system} earthing system external earth fault loop impedance (Ze) of ${value}Ω exceeds the typical maximum value of 200Ω. This requires investigation of the earthing arrangement and earth electrode.`,
      },
    },
  },
  zdb: {
    title: 'Origin Zdb Too High',
    measuredFieldLabel: 'Measured Zdb',
    systems: {
      TNS: zdbDno('0.8'),
      TNCS: zdbDno('0.35'),
      TT: {
        ohms: 200,
        label: '200',
        shortDescription: () => 'Above the typical TT origin maximum. Check the earthing arrangement and electrode.',
        observationText: (system, value) =>
          `The ${system} earthing system origin distribution board earth fault loop impedance (Zdb) of ${value}Ω exceeds the typical maximum value of 200Ω. This requires investigation of the earthing arrangement and earth electrode.`,
      },
    },
  },
};

const LEADING_DECIMAL = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)/;

/** The leading decimal number of a typed value, commas read as points ("0,9" is 0.9, "1.2 ohm" is 1.2). */
export function parseImpedanceText(value: unknown): number | null {
  if (value === null || value === undefined) return null;
  const text = String(value).trim();
  if (text === '') return null;
  const match = LEADING_DECIMAL.exec(text.replaceAll(',', '.'));
  if (!match) return null;
  const number = Number(match[0]);
  return Number.isFinite(number) ? number : null;
}

/** A warning when the value is above the typical maximum of the report's earthing system; TN-C and IT never warn. */
export function getImpedanceWarning(
  systemTypeAndEarthing: Readonly<Record<string, unknown>> | null | undefined,
  value: unknown,
  kind: ImpedanceKind = 'ze',
): ImpedanceWarning | null {
  const system = getSystemTypeCode(systemTypeAndEarthing);
  if (!system) return null;
  const table = IMPEDANCE_WARNING_THRESHOLDS[kind];
  const threshold = (table.systems as Record<string, Threshold | undefined>)[system];
  if (!threshold) return null;
  const measured = parseImpedanceText(value);
  if (measured === null || measured <= threshold.ohms) return null;
  const measuredLabel = String(value).trim();
  const systemLabel = formatSystemTypeCode(system) ?? system;
  return {
    kind,
    activeSystem: system as WarnedSystem,
    systemLabel,
    measuredOhms: measured,
    measuredLabel,
    thresholdOhms: threshold.ohms,
    thresholdLabel: threshold.label,
    title: table.title,
    measuredFieldLabel: table.measuredFieldLabel,
    measuredValueLabel: `${measuredLabel}Ω`,
    limitLabel: 'Typical Max',
    limitValueLabel: `${threshold.label}Ω`,
    shortDescription: threshold.shortDescription(systemLabel),
    code: 'C2',
    observationText: threshold.observationText(systemLabel, measuredLabel),
  };
}
