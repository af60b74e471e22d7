import {parse} from 'csv-parse/sync';
import {normalizeApplianceClass, normalizeApplianceDate, type PATApplianceRow} from '../../../web/certificates/pat/applianceRows.ts';

// Appliance lists read from a tester's export or a printed register: header
// cells are matched to the appliance fields through one alias table, values go
// through the same normalisers the grid uses, and only appliances new to the
// building table are added. Pure functions: no I/O.

export type ImportedField =
  | 'description'
  | 'applianceId'
  | 'applianceClass'
  | 'testDate'
  | 'visual'
  | 'polarity'
  | 'earthContinuityOhms'
  | 'insulationMOhms'
  | 'loadKva'
  | 'leakageMa'
  | 'overallStatus'
  | 'comments';

/** An appliance as read from a file, before it is given an id. */
export type ImportedAppliance = Partial<Record<ImportedField, string>>;

export const MAX_IMPORTED_APPLIANCES = 5000;

const ALIASES: Record<ImportedField, readonly string[]> = {
  description: ['name', 'description', 'appliance', 'appliancename', 'appliancedescription', 'item', 'itemname', 'equipment', 'assetname', 'assetdescription'],
  applianceId: [
    'numberid',
    'id',
    'assetid',
    'asset',
    'assetno',
    'assetnumber',
    'applianceid',
    'applianceno',
    'appliancenumber',
    'tag',
    'tagno',
    'tagnumber',
    'barcode',
  ],
  applianceClass: ['class', 'applianceclass', 'equipmentclass', 'testclass'],
  testDate: ['testdate', 'date', 'datetested', 'testeddate', 'lasttestdate', 'lasttested'],
  visual: ['visual', 'visualinspection', 'visualcheck', 'vi'],
  polarity: ['polarity', 'pol', 'polaritycheck'],
  earthContinuityOhms: ['earthcontinuity', 'earth', 'earthbond', 'earthresistance', 'protectiveconductor', 'protectiveconductorresistance', 'rpe'],
  insulationMOhms: ['insulation', 'insulationresistance', 'ir', 'riso'],
  loadKva: ['load', 'power', 'loadpower', 'apparentpower', 'functionalload'],
  leakageMa: ['leakage', 'leakagecurrent', 'touchcurrent', 'substituteleakage', 'differentialleakage'],
  overallStatus: ['overallstatus', 'overall', 'result', 'status', 'outcome', 'passfail', 'overallresult'],
  comments: ['comments', 'comment', 'notes', 'note', 'remarks'],
};

const FIELD_BY_ALIAS = new Map<string, ImportedField>(Object.entries(ALIASES).flatMap(([field, aliases]) => aliases.map((a) => [a, field as ImportedField])));
const UNIT_SUFFIXES = ['megaohms', 'megohms', 'mohms', 'mohm', 'ohms', 'ohm', 'kva', 'va', 'ma'];
const RESULT_FIELDS = new Set<ImportedField>(['visual', 'polarity', 'overallStatus']);

/** The field a header cell names, ignoring case, spaces, punctuation and units ("Earth continuity (Ω)", "LOAD kVA"). */
export function fieldOfHeader(text: string): ImportedField | null {
  const key = text
    .toLowerCase()
    .replace(/\([^)]*\)|\[[^\]]*\]/g, '')
    .replace(/[^a-z0-9]/g, '');
  if (!key) return null;
  const direct = FIELD_BY_ALIAS.get(key);
  if (direct) return direct;
  for (const unit of UNIT_SUFFIXES) {
    if (key.length > unit.length && key.endsWith(unit)) {
      const field = FIELD_BY_ALIAS.get(key.slice(0, -unit.length));
      if (field) return field;
    }
  }
  return null;
}

/** A result as a tester writes it: pass/p and fail/f in any case read PASS and FAIL, n/a reads N/A, other text is kept. */
export function importedResult(text: string): string {
  const value = text.trim();
  const lower = value.toLowerCase();
  if (lower === 'pass' || lower === 'p') return 'PASS';
  if (lower === 'fail' || lower === 'f') return 'FAIL';
  if (lower === 'n/a') return 'N/A';
  return value;
}

function normalised(field: ImportedField, raw: string): string {
  if (RESULT_FIELDS.has(field)) return importedResult(raw);
  if (field === 'testDate') return normalizeApplianceDate(raw);
  if (field === 'applianceClass') return normalizeApplianceClass(raw);
  return raw.trim();
}

/**
 * Cells under a header as an appliance. A line counts only when it names the
 * appliance (a name or a Number ID): a print-out's headings, totals and
 * footers do not.
 */
export function applianceOf(fields: readonly (ImportedField | null)[], cells: readonly string[]): ImportedAppliance | null {
  const out: ImportedAppliance = {};
  fields.forEach((field, i) => {
    const raw = cells[i];
    if (!field || raw === undefined || out[field] !== undefined) return;
    const value = normalised(field, raw);
    if (value !== '') out[field] = value;
  });
  return out.description || out.applianceId ? out : null;
}

/** A header row: at least two cells name fields, one of them the name or the Number ID. */
export function headerFields(cells: readonly string[]): (ImportedField | null)[] | null {
  const fields = cells.map(fieldOfHeader);
  const named = fields.filter((f) => f !== null);
  return named.length >= 2 && (named.includes('description') || named.includes('applianceId')) ? fields : null;
}

export class ImportReadError extends Error {}

/** The delimiter of a text table: tab for .tsv; else comma, or semicolon when the first line has more of them. */
export function delimiterOf(text: string, extension: string): string {
  if (extension === 'tsv') return '\t';
  const first = text.replace(/^\uFEFF/, '').split(/\r?\n/, 1)[0] ?? '';
  const count = (c: string) => first.split(c).length - 1;
  return count(';') > count(',') ? ';' : ',';
}

/** The appliances of a CSV or TSV export; the first row is its header. */
export function readTextTable(text: string, extension: string): ImportedAppliance[] {
  let records: string[][];
  try {
    records = parse(text, {
      bom: true,
      delimiter: delimiterOf(text, extension),
      relax_column_count: true,
      relax_quotes: true,
      skip_empty_lines: true,
      trim: true,
    }) as string[][];
  } catch {
    throw new ImportReadError('unreadable table');
  }
  const [header, ...rows] = records;
  const fields = header ? headerFields(header) : null;
  if (!fields) return [];
  return rows.map((row) => applianceOf(fields, row)).filter((a): a is ImportedAppliance => a !== null);
}

interface LaidCell {
  start: number;
  text: string;
}

/** The cells of a laid-out text line: runs separated by two or more spaces, with where they start. */
function laidCells(line: string): LaidCell[] {
  const cells: LaidCell[] = [];
  for (const match of line.matchAll(/\S+(?: \S+)*/g)) cells.push({start: match.index, text: match[0]});
  return cells;
}

/**
 * Header cells as columns. Narrow headings can run together on the page
 * ("Earth continuity Insulation (MΩ)"): a run naming no field is split at the
 * space where both halves name one.
 */
function headerColumns(cells: readonly LaidCell[]): LaidCell[] {
  const split = (cell: LaidCell): LaidCell[] | null => {
    if (fieldOfHeader(cell.text)) return [cell];
    for (let at = cell.text.indexOf(' '); at > 0; at = cell.text.indexOf(' ', at + 1)) {
      const left = cell.text.slice(0, at);
      if (!fieldOfHeader(left)) continue;
      const rest = split({start: cell.start + at + 1, text: cell.text.slice(at + 1)});
      if (rest) return [{start: cell.start, text: left}, ...rest];
    }
    return null;
  };
  return cells.flatMap((cell) => split(cell) ?? [cell]);
}

const TEXT_FIELDS = new Set<ImportedField | null>(['description', 'comments']);

/**
 * The appliances of a printed register as `pdftotext -layout` lays it out: a
 * header line gives each column's start, and every later line's cells fall in
 * the column they start in. A header repeated on a later page sets the columns
 * afresh; a line holding only the run-on of a name or comment belongs to the
 * appliance above it.
 */
export function readLaidOutText(text: string): ImportedAppliance[] {
  const out: ImportedAppliance[] = [];
  let columns: {start: number; field: ImportedField | null}[] | null = null;
  let previous: ImportedAppliance | null = null;
  for (const line of text.split(/\r?\n|\f/)) {
    const cells = laidCells(line);
    if (cells.length === 0) continue;
    const split = headerColumns(cells);
    const header = headerFields(split.map((c) => c.text));
    if (header) {
      columns = split.map((c, i) => ({start: c.start, field: header[i]!}));
      previous = null;
      continue;
    }
    if (!columns) continue;
    const values: string[] = columns.map(() => '');
    for (const cell of cells) {
      // The column whose start lies nearest at or before the cell (centred values sit a little right of it).
      let at = 0;
      for (let i = 0; i < columns.length; i++) if (columns[i]!.start <= cell.start + 1) at = i;
      values[at] = values[at] ? `${values[at]} ${cell.text}` : cell.text;
    }
    const fields = columns.map((c) => c.field);
    const appliance = applianceOf(fields, values);
    if (appliance) {
      out.push(appliance);
      previous = appliance;
      continue;
    }
    const runOn = values.every((value, i) => value === '' || TEXT_FIELDS.has(fields[i]!));
    if (previous && runOn) {
      values.forEach((value, i) => {
        const field = fields[i];
        if (value && field) previous![field] = previous![field] ? `${previous![field]} ${value}` : value;
      });
    } else {
      previous = null;
    }
  }
  return out;
}

const norm = (value: unknown) => (typeof value === 'string' ? value.trim().toLowerCase() : '');

/**
 * The appliances new to the table: a Number ID (trimmed, any case) neither in
 * the table nor earlier in the file; without one, a name and test date not
 * already there.
 */
export function newAppliances(table: readonly PATApplianceRow[], read: readonly ImportedAppliance[]): ImportedAppliance[] {
  const ids = new Set<string>();
  const named = new Set<string>();
  const remember = (row: {applianceId?: unknown; description?: unknown; testDate?: unknown}) => {
    if (norm(row.applianceId)) ids.add(norm(row.applianceId));
    named.add(`${norm(row.description)}|${norm(row.testDate)}`);
  };
  table.forEach(remember);
  const fresh: ImportedAppliance[] = [];
  for (const appliance of read) {
    const id = norm(appliance.applianceId);
    const isNew = id ? !ids.has(id) : !named.has(`${norm(appliance.description)}|${norm(appliance.testDate)}`);
    if (isNew) fresh.push(appliance);
    remember(appliance);
  }
  return fresh;
}
