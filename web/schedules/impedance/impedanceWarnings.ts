import {formatSystemTypeCode, getSystemTypeCode} from '../earthingSystem.ts';

// The typical maxima of the external (Ze) and origin (Zdb) earth fault loop
// impedance by earthing system, and the warning a value above one gives.
// DOM-free: the supply pages and the board card share it.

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
