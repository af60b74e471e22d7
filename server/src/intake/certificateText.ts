import {AM4_FIELD_CATALOGUE, type AM4CertificateType, type AM4FieldDefinition} from '../../../web/ai/intake/catalogue.ts';
import type {IntakeChange, IntakeValue} from '../../../web/ai/intake/schemas.ts';
import {CIRCUIT_FIELDS, CIRCUIT_TEST_COLUMN_BY_GRID_KEY, type CircuitTestField} from '../../../web/data/boardRecords.ts';
import {readSheetTable, type GridField, type OcrWord} from '../ocr/sheetTable.ts';

// Values in the text of a printed certificate (pdftotext -layout keeps its
// columns): "Label: value" lines for report and board fields, and circuit
// schedules read by the same header and column rules as scanned test
// sheets. Only what is printed is taken; a line that names no field gives
// nothing.

const MIN_GAP = /\s{2,}|\t/;

interface Phrase {
  text: string;
  field: AM4FieldDefinition;
  /** Short phrases ("Ze", "PFC") must match their case, so ordinary words do not read as labels. */
  exactCase: boolean;
  /** The phrase at the start of a stretch, then ":", "=" or a wide gap, then its value. */
  pattern: RegExp;
  /** The phrase opening a heading line, its value printed alone on the line below. */
  heading: RegExp;
}

// The model forms' own titles of fields the catalogue words more shortly.
const PRINTED_TITLES: readonly [title: string, key: string][] = [
  ['Details of circuits and/or installed equipment vulnerable to damage when testing', 'part11b_test_summary.circuitsEquipmentVulnerable'],
];

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

let titles: Set<string> | null = null;

/** Whether a cell is itself the label of some field, of any certificate type (other words for a field can be values). */
function isTitle(text: string): boolean {
  titles ??= new Set((['EICR', 'EIC', 'COC'] as const).flatMap((type) => AM4_FIELD_CATALOGUE[type].fields.map((f) => f.label.toLowerCase())));
  return titles.has(text.toLowerCase());
}

const phraseLists = new Map<AM4CertificateType, Phrase[]>();

function phrasesOf(type: AM4CertificateType): Phrase[] {
  let list = phraseLists.get(type);
  if (list) return list;
  const seen = new Map<string, AM4FieldDefinition | null>();
  for (const field of AM4_FIELD_CATALOGUE[type].fields) {
    if (field.target !== 'report' && field.target !== 'board') continue;
    for (const phrase of [field.label, ...field.aliases]) {
      const key = phrase.toLowerCase();
      if (phrase.length < 2) continue;
      // A phrase two fields share names neither.
      seen.set(key, seen.has(key) && seen.get(key) !== field ? null : field);
    }
  }
  list = [];
  const add = (phrase: string, field: AM4FieldDefinition) => {
    const exactCase = phrase.length <= 4;
    const flags = exactCase ? '' : 'i';
    list!.push({
      text: phrase,
      field,
      exactCase,
      pattern: new RegExp(`(^|\\s{2,}|\\|)(${escape(phrase)})\\s*(?::|\\s{2,}|=)\\s*(.+)$`, flags),
      heading: new RegExp(`^${escape(phrase)}(?![\\w-])`, flags),
    });
  };
  for (const field of AM4_FIELD_CATALOGUE[type].fields) {
    if (field.target !== 'report' && field.target !== 'board') continue;
    for (const phrase of [field.label, ...field.aliases]) {
      if (phrase.length < 2 || seen.get(phrase.toLowerCase()) !== field) continue;
      add(phrase, field);
    }
  }
  for (const [title, key] of PRINTED_TITLES) {
    const field = AM4_FIELD_CATALOGUE[type].map.get(key);
    if (field) add(title, field);
  }
  // Longest first, so "Source Ze / external ..." wins over "Ze".
  list.sort((a, b) => b.text.length - a.text.length);
  phraseLists.set(type, list);
  return list;
}

/** Fields whose label names a unit hold a reading: a title printed beside them is not their value. */
const READING_LABEL = /\bin (V|A|kA|mA|ms|Hz|ohms|megaohms|mm2|seconds|years)\b/;

function typedValue(field: AM4FieldDefinition, raw: string): IntakeValue | null {
  const text = raw.trim();
  if (!text || /^[-–—]+$/.test(text)) return null;
  // The next printed title ("Prospective fault current,") beside an empty field.
  if (/[:,]$/.test(text) || isTitle(text)) return null;
  if (READING_LABEL.test(field.label) && !/^([<>]?\d|n\/?a$|lim$)/i.test(text)) return null;
  if (field.type === 'boolean' || field.type === 'selection') {
    if (/^(yes|y|true|✓|✔|ticked|selected)$/i.test(text)) return true;
    if (/^(no|n|false|✗|✘|x)$/i.test(text)) return false;
    return null;
  }
  if (field.type === 'number') {
    const n = Number(text.replace(/\s*(years?|yrs?)$/i, ''));
    return Number.isFinite(n) ? n : null;
  }
  if (field.values) return field.values.find((v) => v.toLowerCase() === text.toLowerCase()) ?? null;
  // A reading printed with its unit keeps the figure.
  const reading = /^([<>]?\d+(?:\.\d+)?)\s*(MΩ|mΩ|Ω|ohms?|kA|mA|ms|A|V|Hz|mm²|mm2|s)?$/i.exec(text);
  if (reading) return reading[1]!;
  return text.slice(0, 6000);
}

// Words that name a client's and a site's detail alike: read only under the section heading that says whose they are.
const GENERIC_PHRASE = /^(postcode|address|town|city|town \/ city|name|telephone|telephone number)$/i;
const SECTION_FIELDS: readonly [heading: RegExp, fields: Readonly<Record<string, string>>][] = [
  [
    /^part \d+:\s*details of the (person|client) ordering/i,
    {
      name: 'clientDetails.name',
      address: 'clientDetails.address',
      postcode: 'clientDetails.postcode',
      'telephone number': 'clientDetails.telNo',
      'contractor reference': 'clientDetails.contractorRefNo',
    },
  ],
  [
    /^part \d+:\s*details of the installation/i,
    {
      occupier: 'installationDetails.occupier',
      address: 'installationDetails.address',
      postcode: 'installationDetails.postcode',
      'town / city': 'installationDetails.city',
      'telephone number': 'installationDetails.telNo',
      uprn: 'installationDetails.uprn',
    },
  ],
];
const DATE_FIELDS = new Set([
  'part2_details.inspectionDates',
  'part2_details.previousReportDate',
  'part4_details.recommendation.nextInspectionDate',
  'part2_work_details.dateWorksCompleted',
]);

interface Cell {
  text: string;
  column: number;
}

const cellsOf = (line: string): Cell[] => [...line.matchAll(/\S+(?: \S+)*/g)].map((m) => ({text: m[0], column: m.index}));

/**
 * Printed forms wrap a long title over the lines below its value ("External
 * earth fault loop   0.22" / "impedance, Ze (Ω)"). Each such title is given
 * whole on a line of its own after the line it starts on, so the labels read
 * as printed in one piece.
 */
function withWrappedTitles(lines: readonly string[]): string[] {
  const out: string[] = [];
  for (let i = 0; i < lines.length; i++) {
    out.push(lines[i]!);
    const cells = cellsOf(lines[i]!);
    for (let c = 0; c + 1 < cells.length; c++) {
      let title = cells[c]!.text;
      const limit = cells[c + 1]!.column;
      let wrapped = false;
      for (let next = i + 1; next <= i + 2 && next < lines.length; next++) {
        const below = cellsOf(lines[next]!).find((cell) => Math.abs(cell.column - cells[c]!.column) <= 1 && cell.column + cell.text.length <= limit);
        if (!below) break;
        // A title continues with lower-case words or a bracket, or after a colon, comma, hyphen or an open bracket;
        // otherwise a capitalised cell starts a title of its own.
        const open = (title.match(/\(/g) ?? []).length > (title.match(/\)/g) ?? []).length;
        if (!/^[a-z(]/.test(below.text) && !/[:,-]$/.test(title) && !open) break;
        title = `${title}${title.endsWith('-') ? '' : ' '}${below.text}`;
        wrapped = true;
      }
      if (wrapped) out.push(`${title}    ${cells[c + 1]!.text}`);
    }
  }
  return out;
}

/** "Label: value" and "Label   value" lines of report and board fields. */
export function labelledFields(text: string, type: AM4CertificateType, source: string): IntakeChange[] {
  const found = new Map<string, IntakeChange>();
  const catalogue = AM4_FIELD_CATALOGUE[type].map;
  let section: Readonly<Record<string, string>> | null = null;
  const put = (field: AM4FieldDefinition, value: IntakeValue, line: string) => {
    // Printed dates read dd/mm/yyyy; the record keeps yyyy-MM-dd.
    const date = typeof value === 'string' && DATE_FIELDS.has(field.key) ? /^(\d{2})\/(\d{2})\/(\d{4})$/.exec(value) : null;
    const stored = date ? `${date[3]}-${date[2]}-${date[1]}` : value;
    found.set(field.key, {field: field.key, value: stored, board: null, circuit: null, source: `${source}: ${line.slice(0, 200)}`.slice(0, 1000)});
  };
  const lines = withWrappedTitles(text.split('\n'));
  for (const [index, line] of lines.entries()) {
    const trimmed = line.trim();
    if (!trimmed) continue;
    if (/^part \d+:/i.test(trimmed)) {
      section = SECTION_FIELDS.find(([heading]) => heading.test(trimmed))?.[1] ?? null;
      continue;
    }
    if (section) {
      for (const cell of trimmed
        .split(/\s{2,}/)
        .reduce<string[][]>((pairs, cell, i, all) => (i % 2 === 0 ? [...pairs, [cell, all[i + 1] ?? '']] : pairs), [])) {
        const key = section[cell[0]!.toLowerCase()];
        const field = key ? catalogue.get(`part1_details.${key}`) : undefined;
        if (!field || found.has(field.key) || !cell[1]) continue;
        const value = typedValue(field, cell[1]);
        if (value !== null) put(field, value, trimmed);
      }
    }
    // A line may hold several "label  value" pairs; each stretch of it names one field at most.
    const taken: [number, number][] = [];
    for (const phrase of phrasesOf(type)) {
      if (found.has(phrase.field.key) || (GENERIC_PHRASE.test(phrase.text) && phrase.field.key.startsWith('part1_details.'))) continue;
      const match = phrase.pattern.exec(trimmed);
      if (!match) continue;
      const start = match.index + match[1]!.length;
      const raw = match[3]!.split(MIN_GAP)[0]!;
      const end = trimmed.indexOf(raw, start + match[2]!.length) + raw.length;
      if (taken.some(([a, b]) => start < b && end > a)) continue;
      const value = typedValue(phrase.field, raw);
      if (value === null) continue;
      taken.push([start, end]);
      put(phrase.field, value, trimmed);
    }
    if (taken.length === 0) headingValue(lines, index, trimmed);
  }
  return [...found.values()];

  /**
   * A boxed heading with its answer printed on the next line ("Overall
   * assessment of the installation ..." / "Unsatisfactory"). Only fields with
   * a list of answers are read so: the line below must be one of them.
   */
  function headingValue(all: readonly string[], index: number, heading: string): void {
    const below = all
      .slice(index + 1, index + 3)
      .find((l) => l.trim() !== '')
      ?.trim();
    if (!below || MIN_GAP.test(below)) return;
    for (const phrase of phrasesOf(type)) {
      const {field} = phrase;
      if (!field.values || found.has(field.key) || !phrase.heading.test(heading)) continue;
      const value = field.values.find((v) => v.toLowerCase() === below.toLowerCase());
      if (value === undefined) continue;
      put(field, value, `${heading} ${below}`);
      return;
    }
  }
}

const CHAR_WIDTH = 10;
const LINE_HEIGHT = 20;

/** The words of a layout text page with boxes in character cells, as the table reader expects from a recogniser. */
export function wordsOfLayoutText(text: string): OcrWord[] {
  const words: OcrWord[] = [];
  text.split('\n').forEach((line, row) => {
    for (const match of line.matchAll(/\S+/g)) {
      words.push({
        text: match[0],
        left: match.index * CHAR_WIDTH,
        top: row * LINE_HEIGHT,
        width: match[0].length * CHAR_WIDTH,
        height: LINE_HEIGHT - 4,
        conf: 96,
        line: `1:${row}:0`,
      });
    }
  });
  return words;
}

const CIRCUIT_SET = new Set<string>(CIRCUIT_FIELDS);

function keyOfGridField(field: GridField): string {
  if (CIRCUIT_SET.has(field)) return `circuit.${field}`;
  return `test.${CIRCUIT_TEST_COLUMN_BY_GRID_KEY[field as CircuitTestField]}`;
}

/** The circuit rows of a printed schedule page, as changes for the circuits they name. */
export function circuitTableChanges(text: string, source: string): IntakeChange[] {
  const table = readSheetTable(wordsOfLayoutText(text));
  if (!table) return [];
  const changes: IntakeChange[] = [];
  for (const row of table.rows) {
    const circuit = typeof row.circuitNumber === 'string' ? row.circuitNumber : null;
    if (!circuit) continue;
    for (const [field, value] of Object.entries(row) as [GridField, string | boolean][]) {
      if (field === 'circuitNumber') continue;
      changes.push({
        field: keyOfGridField(field),
        value: typeof value === 'boolean' ? value : value.slice(0, 6000),
        board: null,
        circuit: circuit.slice(0, 50),
        source,
      });
    }
  }
  return changes;
}
