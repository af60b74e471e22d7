// The pieces every certificate layout is built from: how a stored value prints, the part
// heading, the labelled field table, the signatory block, the observation code key and the
// schedule table. A form module arranges these in its own order and never draws its own
// tables, so a rule about how a value or a date prints holds on every certificate.
import {flatten, HEADING_FILL, humanise, imageData, isObject, LABEL_FILL, type Json, type JsonObject} from './common.ts';
import type {Cell, LayoutNode, TableRow} from './layout.ts';

export const RULE_COLOUR = '#9aa7b8';
export const GROUP_FILL = '#d5dde8';

const ISO_DATE = /\b(\d{4})-(\d{2})-(\d{2})(?:T\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?(?:Z|[+-]\d{2}:?\d{2})?)?\b/g;

/** Dates written the UK way: 2026-12-19 (or a timestamp of that day) reads 19/12/2026. */
export function ukDates(text: string): string {
  return text.replace(ISO_DATE, (_, year: string, month: string, day: string) => `${day}/${month}/${year}`);
}

/**
 * The printed text of a stored value. Only a recorded pass prints a tick; a box left
 * unticked, a missing value and false print blank, so nothing reads as a failure that was
 * never recorded as one. A choice such as "N/A" or a code prints as the user chose it.
 */
export function printed(value: unknown): string {
  if (value === null || value === undefined || value === false || value === 'false') return '';
  if (value === true || value === 'true') return '✓';
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : '';
  if (typeof value === 'string') return ukDates(value);
  if (Array.isArray(value)) return value.map(printed).filter(Boolean).join(', ');
  return '';
}

/** A part heading; it never ends a page without the start of what follows it. */
export function partHeading(text: string): LayoutNode {
  return {
    type: 'block',
    fill: HEADING_FILL,
    padding: [3, 5, 3, 5],
    keepTogether: true,
    keepWithNext: true,
    children: [{type: 'text', text, bold: true, size: 9.5, color: '#ffffff'}],
  };
}

/** A smaller heading inside a part, kept with what follows it. */
export function subHeading(text: string): LayoutNode {
  return {type: 'text', text, bold: true, size: 8.5, keepTogether: true, keepWithNext: true};
}

/** A heading and its content as one unit that moves to the next page whole when it does not fit. */
export function keptPart(title: string, children: LayoutNode[]): LayoutNode {
  return {type: 'block', gap: 4, keepTogether: true, children: [partHeading(title), ...children]};
}

/** A part whose content may run over pages; its heading stays with the start of it. */
export function part(title: string, children: LayoutNode[]): LayoutNode[] {
  return [partHeading(title), ...children];
}

/**
 * One value per label: two stored keys printed under the same label (an address held as
 * "address" and "addressLine1") print once, their distinct values joined.
 */
export function uniqueFields(fields: readonly [string, string][]): [string, string][] {
  const out = new Map<string, string[]>();
  for (const [label, value] of fields) {
    const values = out.get(label) ?? [];
    if (value !== '' && !values.includes(value)) values.push(value);
    out.set(label, values);
  }
  return [...out].map(([label, values]) => [label, values.join(', ')]);
}

export interface PartFieldOptions {
  /** Print every known row, blank where nothing was entered. */
  complete?: boolean;
  /** The stored members (by their top-level key) that print here; all when not given. */
  keys?: readonly string[];
  omit?: readonly string[];
}

/**
 * The fields of one stored part under the form's own labels (by dotted path): known paths
 * first, in the labels' order, then every other stored leaf under a label made from its key,
 * so nothing stored is left off. Paths in `skip` are the editor's working state. A label two
 * stored keys share prints once, their distinct values joined.
 */
export function labelledFields(
  known: Readonly<Record<string, string>>,
  value: JsonObject,
  {complete = false, keys, omit = []}: PartFieldOptions = {},
  skip: readonly string[] = [],
): [string, string][] {
  // `keys` and `omit` choose the stored members (by their top-level key) that print here.
  const chosen = (path: string) => {
    const top = path.split('.')[0]!;
    return (keys === undefined || keys.includes(top)) && !omit.includes(top);
  };
  value = Object.fromEntries(Object.entries(value).filter(([key]) => chosen(key)));
  const labels = Object.fromEntries(Object.entries(known).filter(([path]) => chosen(path)));
  const leaves = new Map<string, Json>();
  const walk = (node: Json, path: string) => {
    if (skip.includes(path)) return;
    if (isObject(node)) {
      for (const [key, inner] of Object.entries(node)) walk(inner, path ? `${path}.${key}` : key);
    } else {
      leaves.set(path, node);
    }
  };
  walk(value, '');
  const out = new Map<string, string[]>();
  const add = (label: string, text: string) => {
    const values = out.get(label) ?? [];
    if (text !== '' && !values.includes(text)) values.push(text);
    if (text !== '' || complete) out.set(label, values);
  };
  for (const [path, label] of Object.entries(labels)) {
    const text = leaves.has(path) ? printed(leaves.get(path)!) : '';
    leaves.delete(path);
    add(label, text);
  }
  for (const [path, inner] of leaves) {
    const label = path.split('.').map(humanise).join(' › ');
    if (Array.isArray(inner) && inner.some((item) => isObject(item) || Array.isArray(item))) {
      for (const [nested, text] of flatten(inner, label)) add(nested, ukDates(text));
    } else {
      add(label, printed(inner));
    }
  }
  return [...out].map(([label, values]) => [label, values.join(', ')]);
}

/** Labels and values, `pairsPerRow` pairs to a row; rows never split between pages. */
export function fieldTable(fields: readonly [string, string][], pairsPerRow = 2, size = 8, widths: readonly [number, number] = [2, 3]): LayoutNode {
  const unique = uniqueFields(fields);
  const rows: TableRow[] = [];
  for (let i = 0; i < unique.length; i += pairsPerRow) {
    const cells: Cell[] = [];
    for (let j = 0; j < pairsPerRow; j++) {
      const field = unique[i + j];
      cells.push({text: field?.[0] ?? '', fill: LABEL_FILL, bold: true}, field?.[1] ?? '');
    }
    rows.push(cells);
  }
  const columns = Array.from({length: pairsPerRow}, () => [...widths]).flat();
  return {type: 'table', columns, rows, size, ruleColor: RULE_COLOUR};
}

/** A paragraph of the certificate's own wording. */
export function paragraph(text: string, size = 8): LayoutNode {
  return {type: 'text', text, size, keepTogether: true};
}

export interface Signatory {
  title: string;
  name: unknown;
  position: unknown;
  /** The typed signature; a stored image (below) prints in its place. */
  signature: unknown;
  date: unknown;
  /** False where the form records no position for this signatory. */
  withPosition?: boolean;
  /** Further particulars of the signatory (organisation, address ...), as labelled fields. */
  details?: readonly [string, string][];
  image?: Buffer | null;
  /** The image's id in the document, unique per block. */
  id: string;
}

/** A signatory: name, position, signature and date, each printed (blank when not yet given). */
export function signatoryBlock(signatory: Signatory, images: Record<string, string>): LayoutNode {
  const src = imageData(images, `signature:${signatory.id}`, signatory.image);
  const typed = printed(signatory.signature);
  const signature: Exclude<Cell, string> = src
    ? {children: [{type: 'image', src, height: 30, width: 130}]}
    : {text: typed.startsWith('data:') ? '' : typed, italic: true, size: 9.5};
  return {
    type: 'block',
    border: 0.5,
    borderColor: RULE_COLOUR,
    padding: 4,
    gap: 3,
    keepTogether: true,
    children: [
      {type: 'text', text: signatory.title, bold: true, size: 8.5},
      {
        type: 'table',
        columns: [2, 4, 2, 4],
        size: 8,
        ruleColor: RULE_COLOUR,
        rows:
          signatory.withPosition === false
            ? [
                [{text: 'Name', fill: LABEL_FILL, bold: true}, printed(signatory.name), {text: 'Date', fill: LABEL_FILL, bold: true}, printed(signatory.date)],
                [
                  {text: 'Signature', fill: LABEL_FILL, bold: true},
                  {...signature, colspan: 3},
                ],
              ]
            : [
                [
                  {text: 'Name', fill: LABEL_FILL, bold: true},
                  printed(signatory.name),
                  {text: 'Position', fill: LABEL_FILL, bold: true},
                  printed(signatory.position),
                ],
                [{text: 'Signature', fill: LABEL_FILL, bold: true}, signature, {text: 'Date', fill: LABEL_FILL, bold: true}, printed(signatory.date)],
              ],
      },
      ...(signatory.details?.length ? [fieldTable(signatory.details, 2)] : []),
    ],
  };
}

export const OBSERVATION_CODES = ['C1', 'C2', 'C3', 'FI'] as const;
export type ObservationCode = (typeof OBSERVATION_CODES)[number];

export const CODE_MEANINGS: Record<ObservationCode, string> = {
  C1: 'Danger present. Risk of injury. Immediate remedial action required',
  C2: 'Potentially dangerous. Urgent remedial action required',
  C3: 'Improvement recommended',
  FI: 'Further investigation required without delay',
};

export const CODE_COLOURS: Record<string, string> = {C1: '#fbd5d5', C2: '#fde5c8', C3: '#fff4c2', FI: '#dbe8fb'};

export interface PrintedObservation {
  itemNo: string;
  code: string;
  text: string;
  location: string;
}

/** The observations of a payload in print order, each reduced to what prints. */
export function observationsOf(list: Json | undefined): PrintedObservation[] {
  return (Array.isArray(list) ? list.filter(isObject) : []).map((item: JsonObject) => ({
    itemNo: printed(item.itemNo),
    code: printed(item.code),
    text: printed(item.observationText),
    location: printed(item.locationReference),
  }));
}

/** "Number of C1: 0   Number of C2: 1 ...", counted from the observations as printed. */
export function codeTotals(observations: readonly PrintedObservation[]): string {
  return OBSERVATION_CODES.map((code) => `Number of ${code}: ${observations.filter((o) => o.code === code).length}`).join('    ');
}

/** The code key: each code, its meaning and the items that carry it. */
export function codeKey(observations: readonly PrintedObservation[]): LayoutNode {
  return {
    type: 'table',
    columns: [1, 8, 4],
    size: 8,
    ruleColor: RULE_COLOUR,
    header: [{fill: LABEL_FILL, bold: true, cells: ['Code', 'Meaning', 'Items']}],
    rows: OBSERVATION_CODES.map((code) => {
      const items = observations.filter((o) => o.code === code).map((o) => o.itemNo);
      return [{text: code, bold: true, align: 'center', fill: CODE_COLOURS[code]}, CODE_MEANINGS[code], items.length ? items.join(', ') : 'None'];
    }),
  };
}

/** The observations table: item, code, observation and location, every one recorded. */
export function observationTable(observations: readonly PrintedObservation[]): LayoutNode {
  if (observations.length === 0) return paragraph('There are no observations.', 8.5);
  return {
    type: 'table',
    columns: [1, 1, 9, 3],
    size: 8,
    ruleColor: RULE_COLOUR,
    header: [{fill: LABEL_FILL, bold: true, cells: ['Item', 'Code', 'Observation', 'Location']}],
    rows: observations.map((o) => [
      o.itemNo,
      {text: o.code, bold: true, align: 'center', ...(CODE_COLOURS[o.code] ? {fill: CODE_COLOURS[o.code]} : {})},
      o.text,
      o.location,
    ]),
  };
}

/**
 * A reading that fails a limit the product judges: printed as entered, marked, with the item
 * numbers of the observations logged against it beside it.
 */
export function failingCell(text: string, references: readonly string[]): Cell {
  const note = references.length ? [{text: ` (obs. ${references.join(', ')})`, bold: false}] : [];
  return {runs: [{text, bold: true}, ...note], fill: CODE_COLOURS.C2};
}

/** A column of a schedule table: its heading as the form writes it, units and case kept. */
export interface ScheduleColumn<Row> {
  title: string;
  /** The heading over a run of neighbouring columns ("Overcurrent device"). */
  group?: string;
  width: number;
  cell: (row: Row) => Cell;
}

/**
 * A schedule: a group heading row over runs of columns, the column headings, then one row
 * per entry. The renderer repeats both heading rows on every page the table runs onto.
 */
export function scheduleTable<Row>(columns: readonly ScheduleColumn<Row>[], rows: readonly Row[], empty: string, size = 6.5): LayoutNode {
  const groups: Cell[] = [];
  for (let i = 0; i < columns.length;) {
    const group = columns[i]!.group ?? '';
    let span = 1;
    while (i + span < columns.length && (columns[i + span]!.group ?? '') === group) span++;
    groups.push({text: group, colspan: span, align: 'center'});
    i += span;
  }
  return {
    type: 'table',
    columns: columns.map((c) => c.width),
    size,
    padding: [1.5, 1.5, 1.5, 1.5],
    ruleColor: RULE_COLOUR,
    header: [
      {fill: GROUP_FILL, bold: true, cells: groups},
      {fill: LABEL_FILL, bold: true, size: size - 1, cells: columns.map((c) => c.title)},
    ],
    rows: rows.length ? rows.map((row) => columns.map((c) => c.cell(row))) : [[{text: empty, colspan: columns.length}]],
  };
}
