// Printed test-sheet reading benchmark. Draws 20 sheets of 12 circuits each
// (circuit details, test results and combined, in turn) with the document
// renderer, rasterises each with pdftoppm at 300, 200 and 150 dpi as JPEG at
// quality 90 and 60, and also rotates the quality-60 images by 1.5 degrees
// with noise (ffmpeg). Each image is read as the server reads a crop
// (Tesseract TSV, then the table rules) and compared with the sheet it was
// drawn from: word, cell and row accuracy, and milliseconds per sheet against
// bare `tesseract` on the same image. Targets: 300 dpi clean 100 % rows;
// 200 dpi, quality 60 and rotated at least 95 % rows; time within 1.25x.
// Run: source scripts/env.sh && node --import tsx server/bench/sheetReading.bench.ts
// (SHEET_BENCH_VARIANT="200 dpi q60" reads one variant; SHEET_BENCH_MISSES=1 prints the cells of rows read wrong.)
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import type {LayoutDocument} from '../src/pdf/forms/layout.ts';
import {poolSettings, RenderPool} from '../src/pdf/pool.ts';
import {normaliseCell, readSheetTable, wordsFromTsv, type GridField, type SheetRow} from '../src/ocr/sheetTable.ts';
import {runTool, tesseractTsv} from '../src/ocr/tools.ts';
import {imageSizeOf} from '../src/accounts/assetStore.ts';

const say = (line: string) => console.log(`[SheetBench] ${line}`);
const SHEETS = 20;
const CIRCUITS = 12;
const PARALLEL = 4;
const MISSES_SHOWN = 12;

type Column = [title: string, field: GridField, value: (i: number, sheet: number) => string];
const DESCRIPTIONS = [
  'Lights',
  'Kitchen sockets',
  'Cooker',
  'Shower',
  'Immersion',
  'Garage',
  'Smoke alarms',
  'Boiler',
  'Hob',
  'Garden lights',
  'Utility sockets',
  'Loft',
];
const pick = <T>(list: readonly T[], i: number) => list[i % list.length]!;
const COMMON: Column[] = [
  ['Circuit No', 'circuitNumber', (i) => String(i + 1)],
  ['Description', 'description', (i, s) => pick(DESCRIPTIONS, i + s)],
];
const KINDS: Record<string, Column[]> = {
  details: [
    ...COMMON,
    ['Wiring', 'wiringType', (i) => pick(['A', 'B', 'C'], i)],
    ['Method', 'referenceMethod', (i) => pick(['100', '101', 'C'], i)],
    ['Points', 'pointsServed', (i) => String((i % 9) + 1)],
    ['Live', 'conductorLiveCsa', (i) => pick(['1.5', '2.5', '6', '10'], i)],
    ['CPC', 'conductorCpcCsa', (i) => pick(['1.0', '1.5', '2.5', '4'], i)],
    ['Rating', 'opd_ratingA', (i) => pick(['6', '16', '32', '40'], i)],
  ],
  results: [
    ...COMMON,
    ['R1+R2', 'cont_R1R2', (i, s) => `0.${String((((i + 3) * (s + 7)) % 90) + 10)}`],
    ['Live-Live', 'ins_L_L_MOhms', (i) => pick(['200', '299', '150', '500'], i)],
    ['Live-Earth', 'ins_L_E_MOhms', (i) => pick(['200', '180', '999', '350'], i)],
    ['Polarity', 'polarityOk', () => 'yes'],
    ['Zs', 'maxZsMeasuredOhms', (i, s) => `0.${String((((i + 5) * (s + 3)) % 80) + 15)}`],
    ['RCD time', 'rcdTest_operatingTimeMs', (i) => pick(['18', '22.5', '31', '24'], i)],
  ],
  combined: [
    ...COMMON,
    ['Rating', 'opd_ratingA', (i) => pick(['6', '16', '32', '40'], i)],
    ['R1+R2', 'cont_R1R2', (i, s) => `0.${String((((i + 2) * (s + 5)) % 90) + 10)}`],
    ['Live-Earth', 'ins_L_E_MOhms', (i) => pick(['200', '180', '999', '350'], i)],
    ['Zs', 'maxZsMeasuredOhms', (i, s) => `0.${String((((i + 4) * (s + 9)) % 80) + 15)}`],
    ['Polarity', 'polarityOk', () => 'yes'],
  ],
};

interface Sheet {
  kind: string;
  texts: string[][];
  rows: SheetRow[];
  pdf?: Buffer;
}

function sheetOf(n: number): Sheet {
  const kind = Object.keys(KINDS)[n % 3]!;
  const columns = KINDS[kind]!;
  const texts = Array.from({length: CIRCUITS}, (_, i) => columns.map(([, , value]) => value(i, n)));
  const rows = texts.map((cells) => {
    const row: SheetRow = {};
    columns.forEach(([, field], c) => {
      const value = normaliseCell(field, cells[c]!);
      if (value !== null) row[field] = value;
    });
    return row;
  });
  return {kind, texts, rows};
}

function layoutOf(sheet: Sheet): LayoutDocument {
  const columns = KINDS[sheet.kind]!;
  return {
    sequences: [
      {
        size: 'A4',
        orientation: 'landscape',
        margin: 30,
        content: [
          {type: 'text', text: 'Schedule of test results', size: 12, bold: true},
          {
            type: 'table',
            columns: columns.map(([title]) => (title === 'Description' ? 4 : 2)),
            size: 11,
            header: [{bold: true, cells: columns.map(([title]) => title)}],
            rows: sheet.texts,
          },
        ],
      },
    ],
  };
}

interface Variant {
  name: string;
  dpi: number;
  quality: number;
  rotated: boolean;
}
const VARIANTS: Variant[] = [300, 200, 150].flatMap((dpi) => [
  {name: `${dpi} dpi q90`, dpi, quality: 90, rotated: false},
  {name: `${dpi} dpi q60`, dpi, quality: 60, rotated: false},
  {name: `${dpi} dpi q60 rotated`, dpi, quality: 60, rotated: true},
]);

function rasterise(dir: string, pdf: string, variant: Variant, n: number): Buffer {
  const base = join(dir, `s${n}-${variant.dpi}-${variant.quality}`);
  execFileSync('pdftoppm', ['-r', String(variant.dpi), '-jpeg', '-jpegopt', `quality=${variant.quality}`, '-singlefile', pdf, base]);
  if (!variant.rotated) return readFileSync(`${base}.jpg`);
  const out = `${base}-rot.jpg`;
  execFileSync('ffmpeg', [
    '-nostdin',
    '-loglevel',
    'error',
    '-y',
    '-i',
    `${base}.jpg`,
    '-vf',
    'rotate=1.5*PI/180:fillcolor=white,noise=alls=10:allf=t',
    '-q:v',
    '5',
    out,
  ]);
  return readFileSync(out);
}

interface Score {
  words: number;
  wordsTotal: number;
  cells: number;
  cellsTotal: number;
  rows: number;
  rowsTotal: number;
  ours: number[];
  reference: number[];
  misses: string[];
}

function score(sheet: Sheet, tsv: string, into: Score): void {
  const words = wordsFromTsv(tsv).map((w) => w.text);
  const bag = new Map<string, number>();
  for (const w of words) bag.set(w, (bag.get(w) ?? 0) + 1);
  for (const expected of sheet.texts.flat().flatMap((t) => t.split(' '))) {
    into.wordsTotal++;
    const left = bag.get(expected) ?? 0;
    if (left > 0) {
      into.words++;
      bag.set(expected, left - 1);
    }
  }
  const table = readSheetTable(wordsFromTsv(tsv));
  sheet.rows.forEach((expected, i) => {
    const got = table?.rows[i] ?? {};
    into.rowsTotal++;
    let same = Object.keys(got).length === Object.keys(expected).length;
    for (const [field, value] of Object.entries(expected)) {
      into.cellsTotal++;
      if (got[field as GridField] === value) into.cells++;
      else same = false;
    }
    if (same) into.rows++;
    else if (into.misses.length < MISSES_SHOWN) {
      const fields = [...new Set([...Object.keys(expected), ...Object.keys(got)])] as GridField[];
      const wrong = fields.filter((f) => got[f] !== expected[f]).map((f) => `${f} ${JSON.stringify(expected[f])} read ${JSON.stringify(got[f])}`);
      into.misses.push(`sheet ${sheet.kind} row ${i + 1}: ${wrong.join('; ')}`);
    }
  });
}

async function pool<T>(items: T[], work: (item: T) => Promise<void>): Promise<void> {
  let next = 0;
  await Promise.all(
    Array.from({length: PARALLEL}, async () => {
      while (next < items.length) await work(items[next++]!);
    }),
  );
}

async function main() {
  const dir = mkdtempSync(join(tmpdir(), 'kelvanor-sheet-bench-'));
  const render = new RenderPool({...poolSettings(), workers: 2});
  render.start();
  try {
    const sheets = Array.from({length: SHEETS}, (_, n) => sheetOf(n));
    for (const sheet of sheets) sheet.pdf = await render.render(layoutOf(sheet));
    say(`${SHEETS} sheets of ${CIRCUITS} circuits drawn; reading ${VARIANTS.length} variants each, ${PARALLEL} at a time ...`);
    const only = process.env.SHEET_BENCH_VARIANT;
    for (const variant of VARIANTS.filter((v) => !only || v.name === only)) {
      const s: Score = {words: 0, wordsTotal: 0, cells: 0, cellsTotal: 0, rows: 0, rowsTotal: 0, ours: [], reference: [], misses: []};
      await pool([...sheets.keys()], async (n) => {
        const sheet = sheets[n]!;
        const pdf = join(dir, `sheet-${n}.pdf`);
        writeFileSync(pdf, sheet.pdf!);
        const image = rasterise(dir, pdf, variant, n);
        const imageFile = join(dir, `ref-${n}-${variant.dpi}.jpg`);
        writeFileSync(imageFile, image);
        let started = performance.now();
        // The same one thread as the server's reads: with the recogniser's own threads the reference timed out on a busy machine.
        await runTool('tesseract', [imageFile, 'stdout', '-l', 'eng', '--psm', '6'], 120_000, {OMP_THREAD_LIMIT: '1'});
        s.reference.push(performance.now() - started);
        started = performance.now();
        const tsv = await tesseractTsv(dir, image, `ours-${n}-${variant.dpi}.jpg`, imageSizeOf(image)!);
        readSheetTable(wordsFromTsv(tsv));
        s.ours.push(performance.now() - started);
        score(sheet, tsv, s);
      });
      const mean = (v: number[]) => v.reduce((a, b) => a + b, 0) / v.length;
      const pct = (a: number, b: number) => `${((100 * a) / b).toFixed(1)} %`;
      say(
        `${variant.name.padEnd(22)} words ${pct(s.words, s.wordsTotal)}, cells ${pct(s.cells, s.cellsTotal)}, rows ${pct(s.rows, s.rowsTotal)}; ` +
          `${mean(s.ours).toFixed(0)} ms per sheet against ${mean(s.reference).toFixed(0)} ms bare (${(mean(s.ours) / mean(s.reference)).toFixed(2)}x)`,
      );
      if (process.env.SHEET_BENCH_MISSES === '1') for (const miss of s.misses) say(`  ${miss}`);
    }
    say('targets: 300 dpi clean 100 % rows; 200 dpi, q60 and rotated >= 95 % rows; time <= 1.25x');
  } finally {
    await render.close();
    rmSync(dir, {recursive: true, force: true});
  }
}

await main();
