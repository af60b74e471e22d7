import {CIRCUIT_FIELDS, CIRCUIT_TEST_FIELDS} from '../../../web/data/boardRecords.ts';

// Printed test sheets, read from the recogniser's words and their boxes: the
// header row is found by its column titles, each title's box gives its
// column a band, and the words below fall into the band they overlap most.
// Only what is printed on the sheet comes back: nothing is estimated here.

export type GridField = (typeof CIRCUIT_FIELDS)[number] | (typeof CIRCUIT_TEST_FIELDS)[number];

export interface OcrWord {
  text: string;
  left: number;
  top: number;
  width: number;
  height: number;
  /** 0 to 100, as the recogniser reports it. */
  conf: number;
  /** The recogniser's own line (block, paragraph, line), when it gave one. */
  line?: string;
}

/** Words of a Tesseract TSV answer (level 5 lines with text). */
export function wordsFromTsv(tsv: string): OcrWord[] {
  const words: OcrWord[] = [];
  for (const line of tsv.split('\n').slice(1)) {
    const cells = line.split('\t');
    if (cells.length < 12 || cells[0] !== '5') continue;
    const text = cells.slice(11).join('\t').trim();
    if (!text) continue;
    const [left, top, width, height, conf] = cells.slice(6, 11).map(Number) as [number, number, number, number, number];
    if (![left, top, width, height, conf].every(Number.isFinite)) continue;
    words.push({text, left, top, width, height, conf, line: cells.slice(2, 5).join(':')});
  }
  return words;
}

/** Column titles as printed on common schedules, normalised (lower case, letters and digits only). */
const ALIASES: Readonly<Record<GridField, readonly string[]>> = {
  circuitNumber: ['circuitno', 'circuitnumber', 'circuit', 'cctno', 'cct', 'no', 'way', 'wayno', 'ref'],
  description: ['description', 'circuitdescription', 'designation', 'circuitdesignation', 'details'],
  wiringType: ['typeofwiring', 'wiringtype', 'wiring', 'wiringcode'],
  referenceMethod: ['referencemethod', 'refmethod', 'method', 'installationmethod'],
  pointsServed: ['points', 'pointsserved', 'noofpoints', 'numberofpoints'],
  conductorLiveCsa: ['live', 'livecsa', 'livemm2', 'liveconductor', 'livemm'],
  conductorCpcCsa: ['cpc', 'cpccsa', 'cpcmm2', 'cpcmm'],
  maxDisconnectionTimeSecs: ['maxdisconnectiontime', 'disconnectiontime', 'maxdisc', 'discs', 'maxdisctime'],
  opd_bsEn: ['bsen', 'opdbsen', 'bs', 'opdstandard'],
  opd_type: ['type', 'opdtype', 'curve'],
  opd_ratingA: ['rating', 'ratinga', 'opdrating', 'opdratinga', 'ina'],
  opd_capacityKa: ['breakingcapacity', 'capacity', 'capacityka', 'ka'],
  opd_maxZsOhms: ['maxzs', 'maxpermittedzs', 'permittedzs', 'zsmax'],
  rcd_bsEn: ['rcdbsen', 'rcdstandard'],
  rcd_type: ['rcdtype'],
  rcd_ratingA: ['rcdrating', 'rcdratinga'],
  rcd_operatingCurrentMa: ['in', 'idn', 'rcdma', 'operatingcurrent', 'rcdoperatingcurrent', 'ma'],
  cont_r1: ['r1', 'ringr1'],
  cont_rn: ['rn', 'ringrn'],
  cont_r2_cpc: ['r2', 'ringr2'],
  cont_R1R2: ['r1r2', 'r1plusr2'],
  cont_R2_end_to_end: ['r2endtoend', 'r2only'],
  ins_L_L_MOhms: ['livelive', 'll', 'irll', 'insll'],
  ins_L_E_MOhms: ['liveearth', 'le', 'irle', 'insle'],
  ins_testVoltageVDC: ['testvoltage', 'testv', 'irv', 'voltage', 'v'],
  polarityOk: ['polarity', 'pol'],
  maxZsMeasuredOhms: ['zs', 'measuredzs', 'maxmeasuredzs', 'zsmeasured'],
  rcdTest_operatingTimeMs: ['rcdtime', 'operatingtime', 'rcdms', 'ms', 'tripms', 'timems'],
  rcdTest_testButtonOk: ['rcdtestbutton', 'testbutton', 'rcdbutton'],
  afddTest_testButtonOk: ['afdd', 'afddtestbutton', 'afddbutton'],
  comments: ['remarks', 'comments', 'notes'],
};

const FIELD_BY_ALIAS = new Map<string, GridField>(
  (Object.entries(ALIASES) as [GridField, readonly string[]][]).flatMap(([field, aliases]) => aliases.map((alias) => [alias, field] as const)),
);

export function headerKey(text: string): string {
  return text.toLowerCase().replace(/[^a-z0-9]/g, '');
}

/** The grid field a printed column title names, or null. */
export function fieldForHeader(text: string): GridField | null {
  return FIELD_BY_ALIAS.get(headerKey(text)) ?? null;
}

const NUMERIC_FIELDS = new Set<GridField>([
  'pointsServed',
  'conductorLiveCsa',
  'conductorCpcCsa',
  'maxDisconnectionTimeSecs',
  'opd_ratingA',
  'opd_capacityKa',
  'opd_maxZsOhms',
  'rcd_ratingA',
  'rcd_operatingCurrentMa',
  'cont_r1',
  'cont_rn',
  'cont_r2_cpc',
  'cont_R1R2',
  'cont_R2_end_to_end',
  'ins_L_L_MOhms',
  'ins_L_E_MOhms',
  'ins_testVoltageVDC',
  'maxZsMeasuredOhms',
  'rcdTest_operatingTimeMs',
]);
const BOOLEAN_FIELDS = new Set<GridField>(['polarityOk', 'rcdTest_testButtonOk', 'afddTest_testButtonOk']);
const TRUE_MARKS = new Set(['✓', '✔', '√', 'v', 'y', 'yes', 'ok', 'pass', 'tick', 'true']);
const FALSE_MARKS = new Set(['✗', '✘', 'x', 'n', 'no', 'fail', 'false']);
/** Printed placeholders for "no reading": the cell stays empty. */
const EMPTY_MARKS = new Set(['', '-', '–', '—', 'n/a', 'na', 'lim', 'nv']);

/**
 * One cell's text as the grid stores it. Letter-for-digit slips (O for 0,
 * l or I for 1) are mended only in numeric columns, where they cannot be
 * meant; a description keeps its letters.
 */
export function normaliseCell(field: GridField, raw: string): string | boolean | null {
  const text = raw.replace(/\s+/g, ' ').trim();
  if (EMPTY_MARKS.has(text.toLowerCase())) return null;
  if (BOOLEAN_FIELDS.has(field)) {
    const mark = text.toLowerCase();
    if (TRUE_MARKS.has(mark)) return true;
    if (FALSE_MARKS.has(mark)) return false;
    return null;
  }
  if (NUMERIC_FIELDS.has(field)) {
    // A small decimal point also comes back as a comma or a colon.
    let value = text
      .replace(/\s+/g, '')
      .replace(/[Oo]/g, '0')
      .replace(/[lI|]/g, '1')
      .replace(/(\d)[,:](\d)/, '$1.$2');
    // Printed units after the figure ("32A", "0.4s", "500V", "1.5mm²").
    value = value.replace(/(mm²|mm2|mΩ|MΩ|Ω|ohms?|kA|mA|ms|A|s|V)$/i, '');
    // Values such as ">999" or ">200" are readings the instrument gives as over range.
    if (!/^>?\d+(\.\d+)?$/.test(value)) return null;
    return value;
  }
  if (field === 'circuitNumber') {
    // A clipped figure can come back as a lone mark (",", "."): no circuit is numbered so,
    // and taken as a reference it would match nothing and add the row a second time.
    const reference = text.replace(/\s+/g, '');
    return /[A-Za-z0-9]/.test(reference) ? reference : null;
  }
  if (field === 'wiringType' || field === 'referenceMethod') {
    // Installation codes are capitals; the recogniser doubles a lone "C" as "Cc".
    const code = /^([a-g])\1$/i.test(text) ? text[0]! : text;
    return code.toUpperCase();
  }
  return text;
}

interface Line<W extends OcrWord = OcrWord> {
  words: W[];
  top: number;
  bottom: number;
}

/** Words grouped into printed lines by their vertical centres, top to bottom, each left to right. */
export function linesOf<W extends OcrWord>(words: readonly W[]): Line<W>[] {
  const lines: Line<W>[] = [];
  for (const word of [...words].sort((a, b) => a.top - b.top)) {
    const centre = word.top + word.height / 2;
    const line = lines.find((l) => centre >= l.top && centre <= l.bottom);
    if (line) {
      line.words.push(word);
      line.top = Math.min(line.top, word.top);
      line.bottom = Math.max(line.bottom, word.top + word.height);
    } else {
      lines.push({words: [word], top: word.top, bottom: word.top + word.height});
    }
  }
  for (const line of lines) line.words.sort((a, b) => a.left - b.left);
  return lines.sort((a, b) => a.top - b.top);
}

interface Cell {
  text: string;
  left: number;
  right: number;
}

/** A line's words joined into cells where the gap between two words is wider than a space. */
function cellsOf(line: Line): Cell[] {
  const height = Math.max(1, median(line.words.map((w) => w.height)));
  const cells: Cell[] = [];
  for (const word of line.words) {
    const last = cells.at(-1);
    if (last && word.left - last.right <= height * 0.9) {
      last.text += ` ${word.text}`;
      last.right = word.left + word.width;
    } else {
      cells.push({text: word.text, left: word.left, right: word.left + word.width});
    }
  }
  return cells;
}

function median(values: number[]): number {
  if (values.length === 0) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

export interface Band {
  field: GridField;
  left: number;
  right: number;
}

export interface SheetHeader {
  bands: Band[];
  /** Bottom of the header line: rows start below it. */
  bottom: number;
}

/** At least this many recognised titles make a header row. */
const MIN_HEADER_FIELDS = 3;

/**
 * The header row: the line whose cells name the most grid fields (each field
 * once). Its bands reach halfway to their neighbours so a figure printed a
 * little off its title still lands in its column.
 */
export function findHeader(lines: readonly Line[]): SheetHeader | null {
  let best: {line: Line; matched: {field: GridField; cell: Cell}[]} | null = null;
  for (const line of lines) {
    const matched: {field: GridField; cell: Cell}[] = [];
    const seen = new Set<GridField>();
    for (const cell of cellsOf(line)) {
      const field = fieldForHeader(cell.text);
      if (!field || seen.has(field)) continue;
      seen.add(field);
      matched.push({field, cell});
    }
    if (matched.length >= MIN_HEADER_FIELDS && (!best || matched.length > best.matched.length)) best = {line, matched};
  }
  if (!best) return null;
  const sorted = best.matched.sort((a, b) => a.cell.left - b.cell.left);
  const bands = sorted.map(({field, cell}, i) => {
    const previous = sorted[i - 1]?.cell;
    const next = sorted[i + 1]?.cell;
    return {
      field,
      left: previous ? (previous.right + cell.left) / 2 : -Infinity,
      right: next ? (cell.right + next.left) / 2 : Infinity,
    };
  });
  return {bands, bottom: best.line.bottom};
}

function overlap(word: OcrWord, band: Band): number {
  return Math.min(word.left + word.width, band.right) - Math.max(word.left, band.left);
}

export type SheetRow = Partial<Record<GridField, string | boolean>>;

export interface SheetTable {
  header: SheetHeader;
  rows: SheetRow[];
  /** Mean confidence of the words placed in cells, 0 to 100. */
  confidence: number;
  classification: 'circuit_details' | 'test_results' | 'combined';
}

const CIRCUIT_SET = new Set<string>(CIRCUIT_FIELDS);

/**
 * The page's slope (vertical pixels per horizontal pixel): the median slope
 * of the recogniser's own lines of three or more words, which follow the
 * printed rows however the photo was turned.
 */
export function skewOf(words: readonly OcrWord[]): number {
  const byLine = new Map<string, OcrWord[]>();
  for (const word of words) if (word.line) byLine.set(word.line, [...(byLine.get(word.line) ?? []), word]);
  const slopes: number[] = [];
  for (const line of byLine.values()) {
    if (line.length < 3) continue;
    const xs = line.map((w) => w.left + w.width / 2);
    const ys = line.map((w) => w.top + w.height);
    const mx = xs.reduce((a, b) => a + b, 0) / xs.length;
    const my = ys.reduce((a, b) => a + b, 0) / ys.length;
    const sxx = xs.reduce((a, x) => a + (x - mx) ** 2, 0);
    if (sxx === 0) continue;
    slopes.push(xs.reduce((a, x, i) => a + (x - mx) * (ys[i]! - my), 0) / sxx);
  }
  return median(slopes);
}

/** Word boxes turned level by the page's slope, so rows and columns line up again. */
export function levelled(words: readonly OcrWord[]): OcrWord[] {
  const slope = skewOf(words);
  if (Math.abs(slope) < 0.002) return [...words];
  return words.map((w) => ({...w, left: Math.round(w.left + slope * w.top), top: Math.round(w.top - slope * w.left)}));
}

interface Placed {
  header: SheetHeader;
  /** Per printed line below the header, the indexes (into the words given) of the words in each column. */
  lines: Map<GridField, number[]>[];
}

/** Words levelled, grouped into lines and dropped into the header's column bands. */
function placeWords(words: readonly OcrWord[]): Placed | null {
  const indexed = levelled(words).map((word, at) => ({...word, at}));
  const lines = linesOf(indexed);
  const header = findHeader(lines);
  if (!header) return null;
  const placed: Map<GridField, number[]>[] = [];
  for (const line of lines) {
    if (line.top < header.bottom) continue;
    const cells = new Map<GridField, number[]>();
    for (const word of line.words) {
      let best: Band | null = null;
      let bestOverlap = 0;
      for (const band of header.bands) {
        const amount = overlap(word, band);
        if (amount > bestOverlap) [best, bestOverlap] = [band, amount];
      }
      if (best) cells.set(best.field, [...(cells.get(best.field) ?? []), word.at]);
    }
    placed.push(cells);
  }
  return {header, lines: placed};
}

/** The table of one sheet image, or null when no header row is found. */
export function readSheetTable(words: readonly OcrWord[]): SheetTable | null {
  const placed = placeWords(words);
  if (!placed) return null;
  const {header} = placed;
  const rows: SheetRow[] = [];
  const confidences: number[] = [];
  for (const cells of placed.lines) {
    const row: SheetRow = {};
    for (const [field, at] of cells) {
      for (const i of at) confidences.push(words[i]!.conf);
      const value = normaliseCell(field, at.map((i) => words[i]!.text).join(' '));
      if (value !== null) row[field] = value;
    }
    // A line with neither a circuit number nor a description is a note or a footer, not a circuit.
    if (row.circuitNumber === undefined && row.description === undefined) continue;
    rows.push(row);
  }
  const fields = header.bands.map((b) => b.field).filter((f) => f !== 'circuitNumber' && f !== 'description');
  const circuit = fields.some((f) => CIRCUIT_SET.has(f));
  const tests = fields.some((f) => !CIRCUIT_SET.has(f));
  const classification = circuit && tests ? 'combined' : tests ? 'test_results' : 'circuit_details';
  const confidence = confidences.length ? confidences.reduce((a, b) => a + b, 0) / confidences.length : 0;
  return {header, rows, confidence, classification};
}

/** Columns whose cells are short figures or codes, which a second look on their own reads better than the page's lines do. */
const REREAD_FIELDS = new Set<GridField>([...NUMERIC_FIELDS, 'circuitNumber', 'wiringType', 'referenceMethod']);
/** A word in those columns below this confidence is looked at again. */
const REREAD_CONFIDENCE = 90;
/** How much wider than its digits (in digit widths) a figure must be to have room for a point. */
const POINT_ROOM = 0.3;

export interface CellRegion {
  field: GridField;
  /** Indexes (into the words given) of the words the cell was read from. */
  words: number[];
  /** The page's width of one printed digit, 0 when it has no figures to tell it by. */
  digitWidth: number;
  /** The cell's box in the image, with a margin of paper round its words. */
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * Cells of figures or codes whose page reading is in doubt: a word the
 * recogniser was unsure of, text that is no value of its column, or a
 * figure wider than its digits, where a decimal point was dropped ("2.5"
 * read as "25": the digits of a printed figure are all one width, so the
 * point's room shows in the box). Read on their own, line by line, such
 * cells come back right where the page's run over the whole line did not.
 */
export function doubtfulCells(words: readonly OcrWord[]): CellRegion[] {
  const placed = placeWords(words);
  if (!placed) return [];
  const digitWidth = median(words.filter((w) => /^\d{2,}$/.test(w.text) && w.conf >= REREAD_CONFIDENCE).map((w) => w.width / w.text.length));
  const textHeight = median(words.map((w) => w.height));
  const tooWide = (w: OcrWord) => digitWidth > 0 && /^\d+$/.test(w.text) && w.width > (w.text.length + POINT_ROOM) * digitWidth;
  const regions: CellRegion[] = [];
  for (const cells of placed.lines) {
    const onLine = [...cells.values()].flat();
    for (const [field, at] of cells) {
      if (!REREAD_FIELDS.has(field)) continue;
      const cell = at.map((i) => words[i]!);
      const text = cell.map((w) => w.text).join(' ');
      // A printed "-" or "N/A" is no value either, but it is what the sheet says.
      const unreadable = normaliseCell(field, text) === null && !EMPTY_MARKS.has(text.toLowerCase());
      const doubtful = unreadable || cell.some((w) => w.conf < REREAD_CONFIDENCE || tooWide(w));
      if (!doubtful) continue;
      let left = Math.min(...cell.map((w) => w.left)) - 0.6 * textHeight;
      let right = Math.max(...cell.map((w) => w.left + w.width)) + 0.6 * textHeight;
      // Never so wide that a neighbouring column's figure comes into the look.
      for (const i of onLine) {
        if (at.includes(i)) continue;
        const w = words[i]!;
        if (w.left + w.width <= cell[0]!.left) left = Math.max(left, w.left + w.width + 2);
        else if (w.left >= cell.at(-1)!.left + cell.at(-1)!.width) right = Math.min(right, w.left - 2);
      }
      const top = Math.min(...cell.map((w) => w.top)) - 0.3 * textHeight;
      const bottom = Math.max(...cell.map((w) => w.top + w.height)) + 0.3 * textHeight;
      left = Math.max(0, Math.floor(left));
      const y = Math.max(0, Math.floor(top));
      if (right - left < 4) continue;
      regions.push({field, words: at, digitWidth, left, top: y, width: Math.ceil(right) - left, height: Math.ceil(bottom) - y});
    }
  }
  return regions;
}

export interface Reading {
  text: string;
  /** The least confident word's, 0 to 100. */
  conf: number;
  /** Width of the reading's words in page pixels. */
  width: number;
  /** The scale of a second look; absent for the page's own reading. */
  factor?: number;
}

const CSA_FIELDS = new Set<GridField>(['conductorLiveCsa', 'conductorCpcCsa']);
/** Conductor sizes made, in mm². */
const STANDARD_CSA = new Set([0.5, 0.75, 1, 1.5, 2.5, 4, 6, 10, 16, 25, 35, 50, 70, 95, 120, 150, 185, 240, 300, 400, 500, 630]);

/**
 * The reading a doubtful cell keeps. Each reading that is a value of its
 * column votes for that value, a figure without its point for the same
 * digits with one (the recogniser drops a small point, it does not make
 * one up). In a conductor column a size that is made comes first; then
 * the value with most votes wins, then the more confident. Two
 * digits in a box with room for a third character are d.d, when every look
 * lost the point. Null when no reading is a value.
 */
export function pickReading(field: GridField, readings: readonly Reading[], digitWidth = 0): Reading | null {
  const valid = readings.flatMap((reading) => {
    const value = normaliseCell(field, reading.text);
    return value === null ? [] : [{reading, value: String(value)}];
  });
  const dotted = (value: string) => valid.find((o) => o.value.includes('.') && !value.includes('.') && o.value.replace('.', '') === value)?.value ?? value;
  const groups = new Map<string, {votes: number; conf: number; readings: Reading[]}>();
  for (const {reading, value} of valid) {
    const key = dotted(value);
    const group = groups.get(key) ?? {votes: 0, conf: -1, readings: []};
    group.votes++;
    group.conf = Math.max(group.conf, reading.conf);
    group.readings.push(reading);
    groups.set(key, group);
  }
  const standard = (value: string) => (CSA_FIELDS.has(field) && STANDARD_CSA.has(Number(value)) ? 1 : 0);
  let best: [string, {votes: number; conf: number; readings: Reading[]}] | null = null;
  for (const entry of groups) {
    const order = best ? standard(entry[0]) - standard(best[0]) || entry[1].votes - best[1].votes || entry[1].conf - best[1].conf : 1;
    if (order > 0) best = entry;
  }
  if (!best) return null;
  const [value, group] = best;
  const own = group.readings.filter((r) => String(normaliseCell(field, r.text)) === value).sort((a, b) => b.conf - a.conf)[0];
  const chosen = own ?? {...group.readings.sort((a, b) => b.conf - a.conf)[0]!, text: value};
  if (NUMERIC_FIELDS.has(field) && digitWidth > 0 && /^\d\d$/.test(value) && group.readings.some((r) => r.width > (2 + POINT_ROOM) * digitWidth)) {
    return {...chosen, text: `${value[0]}.${value[1]}`};
  }
  return chosen;
}

/** Words back as a TSV answer of the recogniser's shape, one level 5 line each. */
export function tsvOfWords(words: readonly OcrWord[]): string {
  const head = 'level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext';
  const lines = words.map((w, i) => {
    const [block = '1', par = '1', line = String(i + 1)] = (w.line ?? '').split(':');
    return ['5', '1', block, par, line, String(i + 1), w.left, w.top, w.width, w.height, w.conf, w.text].join('\t');
  });
  return [head, ...lines].join('\n') + '\n';
}

/** Below this mean word confidence a sheet is taken as handwritten or unclear. */
export const LOCAL_CONFIDENCE_THRESHOLD = 70;

/** Two crops belong to one sheet when their headers name the same fields in the same order. */
export function sameHeader(a: SheetHeader, b: SheetHeader): boolean {
  return a.bands.length === b.bands.length && a.bands.every((band, i) => band.field === b.bands[i]!.field);
}

/** The sheet-read events of tables read in order: one header, the rows, the count. */
export function sheetEvents(tables: readonly SheetTable[]): Record<string, unknown>[] {
  const rows = tables.flatMap((t) => t.rows);
  return [
    {type: 'meta', classification: tables[0]!.classification, source_positions: false},
    ...rows.map((row) => ({type: 'data', row})),
    {type: 'done', rows_count: rows.length},
  ];
}
