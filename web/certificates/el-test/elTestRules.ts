import type {InstrumentLike} from '../../domain/officeRules.ts';
import {withElTestItemDefaults} from '../../output/printData.ts';

// The EL test form's rules that need no component: the nineteen inspection
// items and their results, the automatic-test choice, the light meter choice
// and the two signatories.

type Row = Record<string, unknown>;

const part = (value: unknown): Row => (value && typeof value === 'object' && !Array.isArray(value) ? (value as Row) : {});

export type ElTestResultValue = '✓' | '✗' | 'N/A';

export interface ElTestResultOption {
  value: ElTestResultValue;
  label: string;
  shortLabel: string;
  iconState: 'OK' | 'LIM' | 'NA';
  tone: 'green' | 'amber' | 'grey';
}

/** In the order of the change buttons. */
export const EL_TEST_RESULT_OPTIONS: readonly ElTestResultOption[] = [
  {value: '✓', label: 'Satisfactory', shortLabel: 'SAT', iconState: 'OK', tone: 'green'},
  {value: '✗', label: 'Variation', shortLabel: 'VAR', iconState: 'LIM', tone: 'amber'},
  {value: 'N/A', label: 'Not Applicable', shortLabel: 'N/A', iconState: 'NA', tone: 'grey'},
];

export const NOT_ANSWERED = 'Not answered';

export interface ElTestItemGroup {
  title: string;
  subtitle?: string;
  items: ReadonlyArray<{key: string; text: string}>;
}

const item = (n: number, text: string) => ({key: `item${n}`, text: `${n}. ${text}`});

export const EL_TEST_ITEM_GROUPS: readonly ElTestItemGroup[] = [
  {
    title: 'Daily Inspection (Clause 7A.2 of BS EN 50172)',
    items: [
      item(1, 'Central power supply status indicators visually checked for correct operation'),
      item(2, 'Self-contained emergency luminaires, visual check or central monitoring used'),
      item(3, 'Faults/corrective actions for daily inspection recorded'),
    ],
  },
  {
    title: 'Monthly Inspection and Test (Clause 7A.3 of BS EN 50172)',
    subtitle: 'In addition to daily inspections, Clause 7A.2',
    items: [
      item(4, 'Emergency mode activated by simulating failure of supply for a duration allowing lamps to operate'),
      item(5, 'All emergency luminaires and externally illuminated safety signs checked present and functioning correctly'),
      item(6, 'At the end of the test period, supply restored and indicators checked'),
      item(7, 'Automatic test system status indicators verified'),
      item(8, 'Correct operation of system monitors verified'),
      item(9, 'Results recorded in logbook'),
    ],
  },
  {
    title: 'Annual Inspection and Test (Clause 7A.4 of BS EN 50172)',
    subtitle: 'According to initial verification, Clause 7.3',
    items: [
      item(10, 'Full functional test of each emergency luminaire by simulating a failure of the normal supply for the rated duration'),
      item(11, 'All emergency luminaires and externally illuminated safety signs visually inspected (location, orientation, damage, dirt/dust)'),
      item(
        12,
        'At the end of full system duration test, supply restored and indicators verified. Where an automatic test system is used, status indicators or remote displays checked',
      ),
      item(13, 'Central system monitors and indicators verified'),
      item(
        14,
        'Verification of correct operation of the inhibition mode and rest mode of emergency luminaires in accordance with EN IEC 60598-2-22, where applicable',
      ),
      item(15, 'Verification of the absence of obstacles likely to impede visibility of safety signs'),
      item(16, 'Results recorded in logbook'),
      item(17, 'Precautions applied (testing when building empty, or alternate luminaires tested, to avoid loss of coverage during recharge period)'),
    ],
  },
  {
    title: 'Five-Year Verification (Clause 7A.5 of BS EN 50172)',
    subtitle: 'In addition to the annual inspection and test Clause 7A.4',
    items: [
      item(18, 'Photometric test to verify illumination requirements (BS EN 1838) are satisfactory, as used for the original design'),
      item(19, 'Results recorded in logbook'),
    ],
  },
];

/** A new record's Part 8: all nineteen items satisfactory, no inspection kind ticked. */
export const newElTestResults = (): Row => withElTestItemDefaults(undefined);

/**
 * What an item shows. The PDF prints an unanswered item blank, so the form
 * shows it as not answered rather than as satisfactory; any other text that is
 * none of the three values shows as the first option.
 */
export function elTestItemResult(part8: unknown, key: string): ElTestResultOption | null {
  const value = part(part8)[key];
  if (value === undefined || value === null || value === '') return null;
  return EL_TEST_RESULT_OPTIONS.find((o) => o.value === value) ?? EL_TEST_RESULT_OPTIONS[0]!;
}

/** The options offered as buttons: the two others, or all three for an unanswered item. */
export function elTestItemChoices(current: ElTestResultOption | null): readonly ElTestResultOption[] {
  return EL_TEST_RESULT_OPTIONS.filter((o) => o !== current);
}

/** The whole Part 8 after one change: only that item (or inspection tick) is written, the others stay as stored. */
export function writeElTestItem(part8: unknown, key: string, value: unknown): Row {
  return {...part(part8), [key]: value};
}

export type AutoTestChoice = 'Yes' | 'No';

/** The stored automatic-test answer as the two ticks read it: a stored true is "Yes", false is "No". */
export function autoTestFitted(stored: unknown): AutoTestChoice | '' {
  if (stored === true || stored === 'Yes') return 'Yes';
  if (stored === false || stored === 'No') return 'No';
  return '';
}

/** Ticking one answer stores it; unticking stores the empty string. */
export const autoTestAfterTick = (choice: AutoTestChoice, checked: boolean): string => (checked ? choice : '');

/** The eicrState choices: the two outcomes, and any other stored text as a third. */
export function eicrStateOptions(stored: unknown): string[] {
  const base = ['Satisfactory', 'Unsatisfactory'];
  return typeof stored === 'string' && stored.trim() !== '' && !base.includes(stored) ? [...base, stored] : base;
}

/** Part 9 after a light meter choice: the model of the instrument picked, or of the registered one with that serial. */
export function chooseLightMeter(part9: unknown, serial: string, picked: InstrumentLike | undefined, registered: readonly InstrumentLike[]): Row {
  const current = part(part9);
  const instrument = picked ?? (serial ? registered.find((i) => i.serialNumber === serial) : undefined);
  return {...current, lightMeter: {...part(current.lightMeter), model: instrument?.model ?? '', serialNo: serial}};
}

export type ElTestSignatory = 'signatory1' | 'signatory2';

export interface ElTestSigner {
  id: string;
  name: string;
  position?: string | null;
}

/**
 * Part 3 after signing the given blocks with one member. A block records the
 * member as its signer only when they sign it themselves; signing for someone
 * else clears a signer the block recorded before.
 */
export function signElTest(part3: unknown, blocks: readonly ElTestSignatory[], signer: ElTestSigner, date: string, memberId: string | null): Row {
  const next: Row = {...part(part3)};
  for (const block of blocks) {
    next[`${block}Name`] = signer.name.toUpperCase();
    next[`${block}Signature`] = signer.name;
    next[`${block}Position`] = signer.position ?? '';
    next[`${block}Date`] = date;
    next[`${block}SignerUserId`] = memberId && signer.id === memberId ? memberId : '';
  }
  return next;
}

/** Classification rows: one inserted as a copy right after the given index, or removed. */
export const EMPTY_CLASSIFICATION_ROW = {type: '', mode: '', facilities: '', durationHours: ''};
export function duplicateRow<T>(rows: readonly T[], index: number): T[] {
  const copy = [...rows];
  if (index >= 0 && index < rows.length) copy.splice(index + 1, 0, {...rows[index]!});
  return copy;
}
export const removeRow = <T>(rows: readonly T[], index: number): T[] => rows.filter((_, i) => i !== index);
