import {isPlainObject, type PlainObject} from '../base/merge.ts';
import {isTestableCircuit} from './circuitCompletion.ts';

// A test sheet often implies insulation readings nobody wrote down (999 MΩ at
// 500 V). The grid shows them as grey placeholders in empty cells and the
// stored flags record which cells showed one; they are never readings.

export const TEST_SHEET_IR_DEFAULTS = {
  ins_L_L_MOhms: '999',
  ins_L_E_MOhms: '999',
  ins_testVoltageVDC: '500',
} as const;

export type TestSheetIrField = keyof typeof TEST_SHEET_IR_DEFAULTS;
const IR_FIELDS = Object.keys(TEST_SHEET_IR_DEFAULTS) as TestSheetIrField[];

export interface IrDefaultRow {
  description?: string | null;
  feedsBoardId?: string | null;
  comments?: string | null;
  testSheetIRDefaults?: boolean;
  ins_L_L_MOhms?: string | null;
  ins_L_E_MOhms?: string | null;
  ins_testVoltageVDC?: string | null;
}

const NO_INSULATION_DESCRIPTION =
  /\b(?:spares?|unused|blank|no\s*cables?|disconnected|main\s+switch|main\s+sw|main\s+su|rccb|rcd\d*|spd|isolator|sub-main|sub\s*main)\b/i;
const MAIN_SWITCH_SHORT = /^m\s*\/\s*s$/i;
const NO_INSULATION_COMMENT = /\b(?:no\s+access|not\s+tested|no\s+ir)\b|\bir\s*[:=-]?\s*(?:lim|n\/a|na|n\/t|nt)\b/i;

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

export function hasNonDefaultIr(row: IrDefaultRow): boolean {
  return IR_FIELDS.some((field) => {
    const value = text(row[field]);
    return value !== '' && value !== TEST_SHEET_IR_DEFAULTS[field];
  });
}

export function isIrDefaultEligible(row: IrDefaultRow): boolean {
  const description = text(row.description);
  if (!isTestableCircuit(row)) return false;
  if (NO_INSULATION_DESCRIPTION.test(description) || MAIN_SWITCH_SHORT.test(description)) return false;
  if (NO_INSULATION_COMMENT.test(text(row.comments))) return false;
  return !hasNonDefaultIr(row);
}

function isIrField(field: string): field is TestSheetIrField {
  return Object.hasOwn(TEST_SHEET_IR_DEFAULTS, field);
}

/** The grid's placeholder for an empty insulation cell of a flagged, eligible row; else the empty string. */
export function testSheetIrPlaceholder(row: IrDefaultRow, field: string): string {
  if (!isIrField(field) || row.testSheetIRDefaults !== true || !isIrDefaultEligible(row)) return '';
  if (text(row[field]) !== '') return '';
  return `${TEST_SHEET_IR_DEFAULTS[field]} (default)`;
}

/** The stored insulation results with the default flags brought in line with the grid row. */
export function syncTestSheetIrDefaults(stored: unknown, row: IrDefaultRow): PlainObject | null {
  const base = isPlainObject(stored) ? stored : null;
  if (row.testSheetIRDefaults === undefined) return base;
  const defaults: Partial<Record<TestSheetIrField, string>> = {};
  for (const field of IR_FIELDS) {
    if (testSheetIrPlaceholder(row, field) !== '') defaults[field] = TEST_SHEET_IR_DEFAULTS[field];
  }
  if (Object.keys(defaults).length > 0) return {...base, testSheetIRDefaults: true, testSheetIRDefaultValues: defaults};
  if (!base || (!Object.hasOwn(base, 'testSheetIRDefaults') && !Object.hasOwn(base, 'testSheetIRDefaultValues'))) return base;
  const {testSheetIRDefaults: _flag, testSheetIRDefaultValues: _values, ...rest} = base;
  return Object.keys(rest).length > 0 ? rest : null;
}
