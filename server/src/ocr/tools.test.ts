import {execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {afterAll, beforeAll, describe, expect, it} from 'vitest';
import {imageSizeOf} from '../accounts/assetStore.ts';
import type {LayoutDocument} from '../pdf/forms/layout.ts';
import type {RenderPool} from '../pdf/pool.ts';
import {startRenderer} from '../pdf/printTestKit.ts';
import {readSheetTable, wordsFromTsv} from './sheetTable.ts';
import {eraseRules, tesseractTsv} from './tools.ts';

describe('ruled lines', () => {
  // A rule one pixel high drawn black, smeared over two grey rows by a
  // levelling, or over three by JPEG: none of the smeared rows is dark alone.
  it.each([
    ['crisp', [0]],
    ['smeared over two rows', [130, 130]],
    ['smeared over three rows', [190, 129, 190]],
  ])('erases a rule %s and keeps the figure beside it', (_, profile) => {
    const width = 400;
    const height = 40;
    const grey = new Uint8Array(width * height).fill(255);
    profile.forEach((value, i) => grey.fill(value, (20 + i) * width, (21 + i) * width));
    // A glyph-sized stroke just above the rule.
    for (let y = 8; y < 19; y++) grey.fill(0, y * width + 100, y * width + 103);
    eraseRules(grey, width, height);
    const inked = (y: number) => [...grey.subarray(y * width, (y + 1) * width)].filter((v) => v < 230).length;
    expect([20, 21, 22].map(inked)).toEqual([0, 0, 0]);
    expect(grey[10 * width + 101]).toBe(0);
  });
});

const CIRCUITS: [string, string, string, string, string, string, string, string][] = [
  ['1', 'Lights', 'A', '100', '1', '1.5', '1.0', '6'],
  ['2', 'Kitchen sockets', 'B', '101', '2', '2.5', '1.5', '16'],
  ['3', 'Cooker', 'C', 'C', '3', '6', '2.5', '32'],
  ['4', 'Shower', 'A', '100', '4', '10', '4', '40'],
  ['5', 'Immersion', 'B', '101', '5', '1.5', '1.0', '6'],
  ['6', 'Garage', 'C', 'C', '6', '2.5', '1.5', '16'],
  ['7', 'Smoke alarms', 'A', '100', '7', '6', '2.5', '32'],
];
const TITLES = ['Circuit No', 'Description', 'Wiring', 'Method', 'Points', 'Live', 'CPC', 'Rating'];
const FIELDS = ['circuitNumber', 'description', 'wiringType', 'referenceMethod', 'pointsServed', 'conductorLiveCsa', 'conductorCpcCsa', 'opd_ratingA'];
const EXPECTED = CIRCUITS.map((cells) => Object.fromEntries(cells.map((text, i) => [FIELDS[i], text])));

const SHEET: LayoutDocument = {
  sequences: [
    {
      size: 'A4',
      orientation: 'landscape',
      margin: 30,
      content: [
        {type: 'text', text: 'Schedule of test results', size: 12, bold: true},
        {type: 'table', columns: TITLES.map((t) => (t === 'Description' ? 4 : 2)), size: 11, header: [{bold: true, cells: TITLES}], rows: CIRCUITS},
      ],
    },
  ],
};

describe('printed sheets read from their images', () => {
  let pool: RenderPool;
  const work = mkdtempSync(join(tmpdir(), 'kelvanor-sheet-read-'));
  let pdf: string;
  beforeAll(async () => {
    pool = startRenderer();
    pdf = join(work, 'sheet.pdf');
    writeFileSync(pdf, await pool.render(SHEET));
  });
  afterAll(async () => {
    await pool.close();
    rmSync(work, {recursive: true, force: true});
  });

  /**
   * The sheet as a 200 dpi JPEG at quality 60, as a phone's scan app sends it;
   * `turned` rotates it 1.5 degrees with noise. PNG and WebP are the other
   * uploads the reader takes, decoded by the same grey-only decode.
   */
  function scan(form: 'jpeg' | 'turned' | 'png' | 'webp'): Buffer {
    const base = join(work, `scan-${form}`);
    if (form === 'png') {
      execFileSync('pdftoppm', ['-r', '200', '-png', '-singlefile', pdf, base]);
      return readFileSync(`${base}.png`);
    }
    execFileSync('pdftoppm', ['-r', '200', '-jpeg', '-jpegopt', 'quality=60', '-singlefile', pdf, base]);
    if (form === 'jpeg') return readFileSync(`${base}.jpg`);
    const vf = form === 'turned' ? ['-vf', 'rotate=1.5*PI/180:fillcolor=white,noise=alls=10:allf=t', '-q:v', '5'] : ['-quality', '90'];
    const out = `${base}-${form}.${form === 'turned' ? 'jpg' : 'webp'}`;
    execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-i', `${base}.jpg`, ...vf, out]);
    return readFileSync(out);
  }

  // Straight, the lone "1"s of the first row and the decimal points of the
  // conductor sizes were misread; turned, every line ran across two rows.
  it.each([
    ['straight', 'jpeg'],
    ['turned 1.5 degrees', 'turned'],
    ['as a PNG', 'png'],
    ['as a WebP', 'webp'],
  ] as const)(
    'reads every cell of a 200 dpi sheet %s',
    async (_, form) => {
      const image = scan(form);
      const tsv = await tesseractTsv(work, image, `read-${form}`, imageSizeOf(image)!);
      expect(readSheetTable(wordsFromTsv(tsv))?.rows).toEqual(EXPECTED);
    },
    60_000,
  );
});
