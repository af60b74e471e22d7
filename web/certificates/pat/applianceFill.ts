import {
  applyApplianceCellChanges,
  formatApplianceNumber,
  normalizeApplianceRow,
  PAT_APPLIANCE_COLUMNS,
  type ApplianceCellChange,
  type ApplianceNumberingOptions,
  type PATApplianceRow,
} from './applianceRows.ts';

// The header fills and numbering of the appliance grid as plain rules: which
// columns fill with what, which rows a fill touches, and what the numbering
// dialog accepts and previews.

export type ApplianceFillKind = 'text' | 'date' | 'checkbox';

export interface ApplianceFillPreset {
  column: number;
  key: string;
  label: string;
  kind: ApplianceFillKind;
  presets: readonly {label: string; value: string}[];
  placeholder?: string;
  description: string;
  allowCustom: boolean;
}

const same = (values: readonly string[]) => values.map((value) => ({label: value, value}));
const CHECK = [
  {label: 'Check', value: 'PASS'},
  {label: 'Uncheck', value: 'FAIL'},
];
const withUnit = (unit: string, values: readonly string[]) => [{label: 'N/A', value: 'N/A'}, ...values.map((value) => ({label: `${value} ${unit}`, value}))];
const columnOf = (key: string) => PAT_APPLIANCE_COLUMNS.indexOf(key as (typeof PAT_APPLIANCE_COLUMNS)[number]);

const PRESETS: Omit<ApplianceFillPreset, 'column'>[] = [
  {
    key: 'applianceClass',
    label: 'Class',
    kind: 'text',
    presets: same(['0', 'I', 'II', 'III']),
    description: 'Choose the appliance class for this building.',
    allowCustom: true,
  },
  {
    key: 'testDate',
    label: 'Test date',
    kind: 'date',
    presets: [],
    placeholder: 'DD/MM/YYYY',
    description: 'Set the test date for every appliance row.',
    allowCustom: true,
  },
  {key: 'visual', label: 'Visual', kind: 'checkbox', presets: CHECK, description: 'Set the visual inspection result.', allowCustom: false},
  {key: 'polarity', label: 'Polarity', kind: 'checkbox', presets: CHECK, description: 'Set the polarity result.', allowCustom: false},
  {
    key: 'earthContinuityOhms',
    label: 'Earth continuity',
    kind: 'text',
    presets: withUnit('Ω', ['0.05', '0.08', '0.10']),
    placeholder: 'e.g., 0.05',
    description: 'Set the earth continuity value in ohms.',
    allowCustom: true,
  },
  {
    key: 'insulationMOhms',
    label: 'Insulation',
    kind: 'text',
    presets: withUnit('MΩ', ['>20', '>50', '>200']),
    placeholder: 'e.g., >50',
    description: 'Set the insulation resistance value in megaohms.',
    allowCustom: true,
  },
  {
    key: 'loadKva',
    label: 'Load',
    kind: 'text',
    presets: withUnit('kVA', ['0.1', '0.5', '1.0', '2.0', '3.0']),
    placeholder: 'e.g., 0.5',
    description: 'Set the functional load or apparent power value in kVA.',
    allowCustom: true,
  },
  {
    key: 'leakageMa',
    label: 'Leakage',
    kind: 'text',
    presets: withUnit('mA', ['0.25', '0.50', '1.0', '3.5', '5.0']),
    placeholder: 'e.g., 0.50',
    description: 'Set the leakage current value in mA.',
    allowCustom: true,
  },
  {key: 'overallStatus', label: 'Overall status', kind: 'checkbox', presets: CHECK, description: 'Set the overall PAT result.', allowCustom: false},
];

export const APPLIANCE_FILL_PRESETS: readonly ApplianceFillPreset[] = PRESETS.map((entry) => ({...entry, column: columnOf(entry.key)}));

const filled = (value: unknown) => value !== undefined && value !== null && String(value).trim() !== '';

/** A row the default "matching" scope takes: it has a name or a Number ID. */
export const isMatchingAppliance = (row: PATApplianceRow) => filled(row.description) || filled(row.applianceId);

/** Rows with a name or Number ID, every row, or the rows picked by id. */
export type FillScope = 'matching' | 'all' | {ids: readonly string[]};

export function isApplianceInScope(row: PATApplianceRow, scope: FillScope): boolean {
  if (scope === 'all') return true;
  if (scope === 'matching') return isMatchingAppliance(row);
  return scope.ids.includes(row.id);
}

export type FillOutcome = {kind: 'no-rows'} | {kind: 'nothing'} | {kind: 'filled'; rows: PATApplianceRow[]; count: number};

/**
 * One column set for the rows in scope: blank cells only unless told to
 * replace; a checkbox choice (true or false) always replaces.
 */
export function fillApplianceColumn(
  rows: readonly PATApplianceRow[],
  key: string,
  value: string | boolean,
  options: {overrideExisting: boolean; scope: FillScope},
): FillOutcome {
  if (rows.length === 0) return {kind: 'no-rows'};
  const checkbox = typeof value === 'boolean';
  const stored = checkbox ? (value ? 'PASS' : 'FAIL') : value;
  const changes: ApplianceCellChange[] = [];
  rows.forEach((row, index) => {
    if (!isApplianceInScope(row, options.scope)) return;
    const current = row[key];
    if (filled(current) && !options.overrideExisting && !checkbox) return;
    changes.push([index, key, current, stored]);
  });
  if (changes.length === 0) return {kind: 'nothing'};
  return {kind: 'filled', rows: applyApplianceCellChanges(rows, changes), count: changes.length};
}

/** The value a checkbox column shows the fill dialog: whether the row reads as a pass. */
export const checkboxFillValue = (row: PATApplianceRow, key: string) => normalizeApplianceRow(row)[key] === 'PASS';

export interface NumberingInput {
  mode: 'numeric' | 'prefix';
  start: string;
  step: string;
  prefix: string;
  applyMode: 'all' | 'blank';
}

const WHOLE = /^\d+$/;

/** The numbering dialog's fields as options, or the first refusal in the dialog's order. */
export function readNumberingInput(input: NumberingInput): {options: ApplianceNumberingOptions} | {error: string} {
  if (!WHOLE.test(input.start.trim())) return {error: 'Enter a whole number for the start value.'};
  if (!WHOLE.test(input.step.trim()) || Number(input.step) < 1) return {error: 'Enter a step of 1 or more.'};
  if (input.mode === 'prefix' && input.prefix.trim() === '') return {error: 'Enter a prefix, for example PAT.'};
  return {
    options: {mode: input.mode, start: Number(input.start), step: Number(input.step), prefix: input.prefix.trim(), applyMode: input.applyMode},
  };
}

/** The first numbers the dialog would give (one to four), with ", ..." when more rows are in scope. */
export function numberingPreview(input: NumberingInput, rowsInScope: number, defaultStart = 1): string {
  const start = WHOLE.test(input.start.trim()) ? Number(input.start) : defaultStart;
  const step = WHOLE.test(input.step.trim()) && Number(input.step) >= 1 ? Number(input.step) : 1;
  const shown = Math.min(4, Math.max(1, rowsInScope));
  const numbers = Array.from({length: shown}, (_, i) => formatApplianceNumber(start + i * step, input));
  return `${numbers.join(', ')}${rowsInScope > shown ? ', ...' : ''}`;
}
