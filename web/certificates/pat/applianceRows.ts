import {addMonths, format, isValid, parse} from 'date-fns';
import {hasApplianceRowContent, normalizeApplianceRow, toPassFail} from '../../domain/patAppliance.ts';

// The appliance register of a PAT report as plain functions over plain
// records: no state, no I/O. The grid, the provider and the print payload all
// read rows through these, so a row means the same thing everywhere.

export {hasApplianceRowContent, normalizeApplianceRow, toPassFail};

export interface PATAppliancePhoto {
  id: string;
  thumbnail: string;
}

export interface PATApplianceRow {
  id: string;
  description?: string;
  photos?: PATAppliancePhoto[];
  applianceId?: string;
  applianceClass?: string;
  testDate?: string;
  testDateDefaultSuppressed?: boolean;
  visual?: string;
  polarity?: string;
  earthContinuityOhms?: string;
  insulationMOhms?: string;
  loadKva?: string;
  leakageMa?: string;
  overallStatus?: string;
  comments?: string;
  importedFromPAT?: boolean;
  [key: string]: unknown;
}

export interface PATApplianceScheduleTable {
  id: string;
  name: string;
  rows: PATApplianceRow[];
}

export const FIRST_APPLIANCE_TABLE_ID = 'pat-building-1';
export const PAT_RESULT_FIELDS = ['visual', 'polarity', 'overallStatus'] as const;
export const PAT_DATE_FORMAT = 'yyyy-MM-dd';
export const PAT_DISPLAY_DATE_FORMAT = 'dd/MM/yyyy';
export const PAT_APPLIANCE_COLUMNS = [
  'description',
  'photos',
  'applianceId',
  'applianceClass',
  'testDate',
  'visual',
  'polarity',
  'earthContinuityOhms',
  'insulationMOhms',
  'loadKva',
  'leakageMa',
  'overallStatus',
  'comments',
] as const;
export type ApplianceColumnKey = (typeof PAT_APPLIANCE_COLUMNS)[number];

export const APPLIANCE_COLUMN_HEADERS: Record<ApplianceColumnKey, string> = {
  description: 'Name',
  photos: 'Photos',
  applianceId: 'Number ID',
  applianceClass: 'Class',
  testDate: 'Test date',
  visual: 'Visual',
  polarity: 'Polarity',
  earthContinuityOhms: 'Earth continuity (Ω)',
  insulationMOhms: 'Insulation (MΩ)',
  loadKva: 'Load (kVA)',
  leakageMa: 'Leakage (mA)',
  overallStatus: 'Overall status',
  comments: 'Comments',
};

export const APPLIANCE_COLUMN_WIDTHS: readonly number[] = [160, 70, 100, 85, 125, 80, 80, 80, 80, 80, 80, 80, 190];

/** The upper header row: a label over that many columns. */
export const APPLIANCE_COLUMN_GROUPS: readonly {label: string; colspan: number}[] = [
  {label: 'Appliance Details', colspan: 5},
  {label: 'Inspection', colspan: 2},
  {label: 'Electrical Test Results', colspan: 4},
  {label: 'Outcome', colspan: 2},
];

export const APPLIANCE_TEMPLATE_FIELDS = [
  'description',
  'visual',
  'polarity',
  'earthContinuityOhms',
  'insulationMOhms',
  'loadKva',
  'leakageMa',
  'overallStatus',
] as const;

export const APPLIANCE_CLASS_OPTIONS = ['0', 'I', 'II', 'III'] as const;

export interface ApplianceNumberingOptions {
  mode: 'numeric' | 'prefix';
  start: number;
  step: number;
  prefix: string;
  applyMode: 'all' | 'blank';
}

const RESULT_FIELDS = new Set<string>(PAT_RESULT_FIELDS);
const isResultField = (key: string) => RESULT_FIELDS.has(key);
const textOf = (value: unknown): string => (value === undefined || value === null ? '' : String(value));
const filled = (value: unknown) => value !== undefined && value !== null && !(typeof value === 'string' && value.trim() === '');

// --- dates -------------------------------------------------------------------------------

/** The date the text spells in that pattern, only when formatting it back gives the very same text. */
export function parseExactDate(text: string, pattern: string): Date | null {
  const date = parse(text, pattern, new Date());
  return isValid(date) && format(date, pattern) === text ? date : null;
}

const DAY_FIRST = /^(\d{1,2})([/-])(\d{1,2})\2(\d{4})$/;

/** 3/4/2024 or 03-04-2024 as 3 April 2024; mixed separators and impossible days are no date. */
export function parseDayFirstDate(text: string): Date | null {
  const match = DAY_FIRST.exec(text);
  if (!match) return null;
  const [, day, separator, month, year] = match;
  const padded = `${day!.padStart(2, '0')}${separator}${month!.padStart(2, '0')}${separator}${year}`;
  return parseExactDate(padded, separator === '/' ? 'dd/MM/yyyy' : 'dd-MM-yyyy');
}

function readDate(text: string): Date | null {
  return parseExactDate(text, PAT_DATE_FORMAT) ?? parseDayFirstDate(text);
}

/** A typed or pasted date as "yyyy-MM-dd"; text that is no date is kept (trimmed) for the validator to refuse. */
export function normalizeApplianceDate(value: unknown): string {
  const text = textOf(value).trim();
  if (!text) return '';
  const date = readDate(text);
  return date ? format(date, PAT_DATE_FORMAT) : text;
}

export function isAcceptedApplianceDate(value: unknown): boolean {
  const text = textOf(value).trim();
  return text === '' || readDate(text) !== null;
}

export function formatApplianceDate(value: unknown): string {
  const normalized = normalizeApplianceDate(value);
  const date = parseExactDate(normalized, PAT_DATE_FORMAT);
  return date ? format(date, PAT_DISPLAY_DATE_FORMAT) : textOf(value);
}

/**
 * The test date that many calendar months on; a day the target month lacks
 * becomes its last day. Empty for an empty or invalid date.
 */
export function addMonthsToTestDate(date: unknown, months = 12): string {
  const start = parseExactDate(textOf(date).trim(), PAT_DATE_FORMAT);
  return start ? format(addMonths(start, months), PAT_DATE_FORMAT) : '';
}

// --- results -----------------------------------------------------------------------------

// --- rows --------------------------------------------------------------------------------

const newId = () => crypto.randomUUID();

export function createApplianceRow(fields: Partial<PATApplianceRow> = {}): PATApplianceRow {
  return {...fields, id: newId()};
}

/** Gives every row an id; the very same list when none lacked one, so callers can see nothing changed. */
export function ensureApplianceRowIds(rows: readonly PATApplianceRow[]): PATApplianceRow[] {
  if (rows.every((row) => filled(row.id))) return rows as PATApplianceRow[];
  return rows.map((row) => (filled(row.id) ? row : {...row, id: newId()}));
}

/** The report's test date on every row without one of its own, unless the user cleared that row's date. */
export function applyDefaultTestDate(rows: readonly PATApplianceRow[], date: string | null | undefined): PATApplianceRow[] {
  if (!date) return rows as PATApplianceRow[];
  const wants = (row: PATApplianceRow) => !row.testDateDefaultSuppressed && !filled(row.testDate);
  // Nothing is copied for a schedule whose rows all have their dates, as after any cell edit.
  if (!rows.some(wants)) return rows as PATApplianceRow[];
  return rows.map((row) => (wants(row) ? {...row, testDate: date} : row));
}

export function duplicateApplianceRow(row: PATApplianceRow): PATApplianceRow {
  const {photos: _photos, applianceId, ...rest} = row;
  void _photos;
  return {...rest, ...(filled(applianceId) ? {applianceId: `${applianceId} copy`} : {}), id: newId()};
}

/** The rows at those indices, lifted out as one block and put back at target (clamped). */
export function moveApplianceRows<R>(rows: readonly R[], indices: readonly number[], target: number): R[] {
  const next = [...rows];
  const valid = [...new Set(indices)].filter((i) => i >= 0 && i < rows.length).sort((a, b) => a - b);
  const block = valid.map((i) => rows[i]!);
  for (const i of [...valid].reverse()) next.splice(i, 1);
  const at = Math.max(0, Math.min(target, next.length));
  next.splice(at, 0, ...block);
  return next;
}

export function normalizeApplianceClass(value: unknown): string {
  const text = textOf(value).trim();
  const upper = text.toUpperCase();
  if (upper === '1' || upper === 'I') return 'I';
  if (upper === '2' || upper === 'II') return 'II';
  if (upper === '3' || upper === 'III') return 'III';
  return text;
}

const READING = /^(?:[<>≤≥]=?\s*)?(?:\d+(?:\.\d+)?|\.\d+)$/;

export function validateApplianceReading(value: unknown): boolean {
  const text = textOf(value).trim();
  return text === '' || text.toUpperCase() === 'N/A' || READING.test(text);
}

export type ApplianceCellChange = [row: number, key: unknown, oldValue: unknown, newValue: unknown];

/** Edits and pastes from the grid, applied to a copy; a paste past the end adds rows. */
export function applyApplianceCellChanges(rows: readonly PATApplianceRow[], changes: readonly ApplianceCellChange[]): PATApplianceRow[] {
  // Rows the changes leave alone stay the very same objects, and are not even looked at: a grid
  // redraws only the rows that changed, and a commit in a large schedule costs one row's work.
  // A changed row without an id gets one here; the others get theirs from the card's own pass.
  const next = [...rows];
  const copied = new Set<number>();
  for (const [index, key, , raw] of changes) {
    if (typeof key !== 'string' || key === 'photos' || key === 'id') continue;
    while (index >= next.length) {
      copied.add(next.length);
      next.push(createApplianceRow());
    }
    if (!copied.has(index)) {
      copied.add(index);
      const row = next[index]!;
      next[index] = filled(row.id) ? {...row} : {...row, id: newId()};
    }
    let value: unknown = raw;
    if (isResultField(key)) value = toPassFail(raw);
    else if (key === 'testDate') value = normalizeApplianceDate(raw);
    else if (key === 'applianceClass') value = normalizeApplianceClass(raw);
    else if (typeof raw === 'string') value = raw.trim();
    const row = next[index]!;
    if (value === '' || value === null || value === undefined) delete row[key];
    else row[key] = value;
    if (key === 'testDate') {
      if (value === '') row.testDateDefaultSuppressed = true;
      else delete row.testDateDefaultSuppressed;
    }
  }
  return next;
}

// --- numbering ---------------------------------------------------------------------------

export function formatApplianceNumber(n: number, options: Pick<ApplianceNumberingOptions, 'mode' | 'prefix'>): string {
  return options.mode === 'prefix' ? `${options.prefix.trim()}${n}` : String(n);
}

export function numberApplianceRows(rows: readonly PATApplianceRow[], options: ApplianceNumberingOptions): PATApplianceRow[] {
  let counter = options.start;
  return ensureApplianceRowIds(rows).map((row) => {
    if (options.applyMode === 'blank' && filled(row.applianceId)) return {...row};
    const numbered = {...row, applianceId: formatApplianceNumber(counter, options)};
    counter += options.step;
    return numbered;
  });
}

// --- templates ---------------------------------------------------------------------------

export type ApplianceTemplate = Partial<Record<(typeof APPLIANCE_TEMPLATE_FIELDS)[number], string>>;

export function applianceRowToTemplate(row: PATApplianceRow): ApplianceTemplate {
  const template: ApplianceTemplate = {description: textOf(row.description)};
  for (const key of APPLIANCE_TEMPLATE_FIELDS) {
    if (key === 'description' || !filled(row[key])) continue;
    template[key] = isResultField(key) ? toPassFail(row[key]) : textOf(row[key]);
  }
  return template;
}

export function applyApplianceTemplate(row: PATApplianceRow, template: ApplianceTemplate): PATApplianceRow {
  const next: PATApplianceRow = {...row};
  for (const key of APPLIANCE_TEMPLATE_FIELDS) {
    if (filled(next[key]) || !filled(template[key])) continue;
    next[key] = isResultField(key) ? toPassFail(template[key]) : template[key];
  }
  return next;
}

export function describeApplianceTemplate(template: ApplianceTemplate): string[] {
  const chips: [keyof ApplianceTemplate, (v: string) => string][] = [
    ['visual', (v) => `Visual ${v}`],
    ['polarity', (v) => `Polarity ${v}`],
    ['earthContinuityOhms', (v) => `Earth ${v} Ω`],
    ['insulationMOhms', (v) => `Insulation ${v} MΩ`],
    ['loadKva', (v) => `Load ${v} kVA`],
    ['leakageMa', (v) => `Leakage ${v} mA`],
    ['overallStatus', (v) => `Overall ${v}`],
  ];
  return chips.filter(([key]) => filled(template[key])).map(([key, chip]) => chip(textOf(template[key])));
}

// --- building tables ---------------------------------------------------------------------

/** The report's building tables, defaults filled in; a record from before tables reads as "Building 1". */
export function normalizeApplianceTables(
  report: {appliance_schedule_tables?: unknown; appliance_schedule?: unknown} | null | undefined,
): PATApplianceScheduleTable[] {
  const stored = report?.appliance_schedule_tables;
  if (Array.isArray(stored) && stored.length > 0) {
    return stored.map((raw, i) => {
      const table = (raw && typeof raw === 'object' ? raw : {}) as Record<string, unknown>;
      const name = typeof table.name === 'string' ? table.name.trim() : '';
      return {
        id: filled(table.id) ? String(table.id) : `pat-table-${i + 1}`,
        name: name || `Building ${i + 1}`,
        rows: Array.isArray(table.rows) ? (table.rows as PATApplianceRow[]) : [],
      };
    });
  }
  const rows = Array.isArray(report?.appliance_schedule) ? (report.appliance_schedule as PATApplianceRow[]) : [];
  return [{id: FIRST_APPLIANCE_TABLE_ID, name: 'Building 1', rows}];
}

/** The photos the earlier tables hold and the later ones do not: their queued uploads are dropped with them. */
export function droppedPhotoIds(before: readonly PATApplianceScheduleTable[], after: readonly PATApplianceScheduleTable[]): string[] {
  // Run on every edit of a large schedule. A cell edit keeps every row's photo list where it was,
  // so nothing can have gone and no id needs collecting.
  const samePlaces =
    before.length === after.length &&
    before.every((table, t) => {
      const rows = after[t]!.rows;
      return table.rows.length === rows.length && table.rows.every((row, i) => row === rows[i] || row.photos === rows[i]!.photos);
    });
  if (samePlaces) return [];
  const idsOf = (tables: readonly PATApplianceScheduleTable[]) => {
    const ids = new Set<string>();
    for (const table of tables)
      for (const row of table.rows) {
        if (!Array.isArray(row.photos)) continue;
        for (const photo of row.photos) if (typeof photo?.id === 'string' && photo.id !== '') ids.add(photo.id);
      }
    return ids;
  };
  const kept = idsOf(after);
  return [...idsOf(before)].filter((id) => !kept.has(id));
}

// --- declaration -------------------------------------------------------------------------

export const PAT_DECLARATION_PARAGRAPHS = [
  'I certify that the electrical equipment listed in this certificate has been visually inspected and, where appropriate, tested using suitable test equipment. The recorded results represent the condition of the listed equipment at the time of inspection and testing only, subject to the stated scope and limitations.',
  'Items recorded as failed should be removed from service and must not be used until made safe, repaired or replaced, and retested where appropriate. Future inspection and testing intervals should be determined by risk assessment, taking account of the equipment type, environment, frequency of use and previous results.',
] as const;

export const PAT_DECLARATION_CONFIRMATION = 'I certify that the declaration above is true.';
