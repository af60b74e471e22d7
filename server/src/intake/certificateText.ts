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
}

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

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
  for (const field of AM4_FIELD_CATALOGUE[type].fields) {
    if (field.target !== 'report' && field.target !== 'board') continue;
    for (const phrase of [field.label, ...field.aliases]) {
      if (phrase.length < 2 || seen.get(phrase.toLowerCase()) !== field) continue;
      const exactCase = phrase.length <= 4;
      list.push({text: phrase, field, exactCase, pattern: new RegExp(`(^|\\s{2,}|\\|)(${escape(phrase)})\\s*(?::|\\s{2,}|=)\\s*(.+)$`, exactCase ? '' : 'i')});
    }
  }
  // Longest first, so "Source Ze / external ..." wins over "Ze".
  list.sort((a, b) => b.text.length - a.text.length);
  phraseLists.set(type, list);
  return list;
}

function typedValue(field: AM4FieldDefinition, raw: string): IntakeValue | null {
  const text = raw.trim();
  if (!text || /^[-–—]+$/.test(text)) return null;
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
  if (/^[<>]?\d/.test(text)) return text.replace(/\s*(MΩ|mΩ|Ω|ohms?|kA|mA|ms|A|V|Hz|mm²|mm2|s)$/i, '');
  return text.slice(0, 6000);
}

/** "Label: value" and "Label   value" lines of report and board fields. */
export function labelledFields(text: string, type: AM4CertificateType, source: string): IntakeChange[] {
  const found = new Map<string, IntakeChange>();
  for (const line of text.split('\n')) {
    const trimmed = line.trim();
    if (!trimmed) continue;
    // A line may hold several "label  value" pairs; each stretch of it names one field at most.
    const taken: [number, number][] = [];
    for (const phrase of phrasesOf(type)) {
      if (found.has(phrase.field.key)) continue;
      const match = phrase.pattern.exec(trimmed);
      if (!match) continue;
      const start = match.index + match[1]!.length;
      const raw = match[3]!.split(MIN_GAP)[0]!;
      const end = trimmed.indexOf(raw, start + match[2]!.length) + raw.length;
      if (taken.some(([a, b]) => start < b && end > a)) continue;
      const value = typedValue(phrase.field, raw);
      if (value === null) continue;
      taken.push([start, end]);
      found.set(phrase.field.key, {field: phrase.field.key, value, board: null, circuit: null, source: `${source}: ${trimmed.slice(0, 200)}`.slice(0, 1000)});
    }
  }
  return [...found.values()];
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
