import {execFile} from 'node:child_process';
import {mkdir, mkdtemp, readFile, rm, writeFile} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {deskewed} from './deskew.ts';
import {doubtfulCells, pickReading, tsvOfWords, wordsFromTsv, type CellRegion, type OcrWord, type Reading} from './sheetTable.ts';

// The page and word tools run as child processes with argument lists and
// time limits, on files in a private folder that this server names and
// removes after the read. Nothing a client sends becomes an argument.

export class ToolError extends Error {
  constructor(
    message: string,
    readonly stderr = '',
  ) {
    super(message);
  }
}

export function runTool(
  command: string,
  args: readonly string[],
  timeoutMs: number,
  extraEnv: Record<string, string> = {},
): Promise<{stdout: Buffer; stderr: string}> {
  const env = {...process.env, ...extraEnv};
  return new Promise((resolve, reject) => {
    execFile(command, args, {timeout: timeoutMs, maxBuffer: 64 * 1024 * 1024, encoding: 'buffer', env}, (error, stdout, stderr) => {
      const text = stderr.toString('utf8');
      if (error) reject(new ToolError(`${command} failed`, text));
      else resolve({stdout, stderr: text});
    });
  });
}

/** A private working folder for one read, removed with everything in it when `work` ends. */
export async function withScratch<T>(baseDir: string | null, work: (dir: string) => Promise<T>): Promise<T> {
  const base = baseDir ?? tmpdir();
  await mkdir(base, {recursive: true, mode: 0o700});
  const dir = await mkdtemp(join(base, 'kelvanor-read-'));
  try {
    return await work(dir);
  } finally {
    await rm(dir, {recursive: true, force: true});
  }
}

const TESSERACT_MS = 60_000;
const PDFINFO_MS = 15_000;
const PAGE_MS = 60_000;

const DECODE_MS = 30_000;
/**
 * One thread per recognition: the reads already run side by side, one per
 * slot, and the recogniser's own worker threads spin while they wait for a
 * core, so on a busy server eight reads of one small sheet took 44 s with
 * them against half a second without.
 */
const TESSERACT_ENV = {OMP_THREAD_LIMIT: '1'};
/**
 * A table with its rules gone reads best as one uniform block (page
 * segmentation mode 6): whole rows, no column dropped as a stray block. The
 * recogniser's second try of each unsure line as light-on-dark is left off:
 * erasing the rules has already painted any dark band white, so there is
 * no such text left to find, and the try cost a third of the run.
 */
const TESSERACT_ARGS = ['-l', 'eng', '--psm', '6', '-c', 'tessedit_do_invert=0', 'tsv'];
/**
 * The decoder, likewise, on one thread (its frame and filter threads only
 * wait for cores on a busy server: a 300 dpi sheet took 470 ms with them and
 * 110 ms without), and grey only: a JPEG's brightness is stored apart from
 * its colour, so the colour planes need not be decoded at all. The pixels
 * come out the same.
 */
const DECODE_ARGS = ['-threads', '1', '-filter_threads', '1', '-flags', 'gray'];

/**
 * The image as 8-bit grey with the ruled lines of its grid painted white.
 * A printed schedule's rules touch its figures, and the recogniser reads a
 * rule beside a "1" as "4." or beside a "C" as "Cc"; lines far longer than
 * any glyph are rules, never text. Ink is summed over three pixel rows (or
 * columns), so a rule that a slight turn, a levelling or JPEG has smeared
 * into two or three grey rows, none of them dark alone, still counts; what
 * is erased is every inked pixel of those rows along the rule.
 */
export function eraseRules(grey: Uint8Array, width: number, height: number): void {
  // Columns first: erasing the rows first would cut every column rule into row-high pieces.
  eraseColumnRules(grey, width, height, Math.max(80, Math.round(height / 25)));
  eraseRowRules(grey, width, height, Math.max(80, Math.round(width / 25)));
}

/** At least three quarters of one black pixel's ink across the three rows. */
const RULE_INK = 192;
/** Lighter than this is paper or JPEG haze, left alone. */
const INKED = 230;

function eraseRowRules(grey: Uint8Array, width: number, height: number, minRun: number): void {
  const marks: number[] = [];
  for (let y = 0; y < height; y++) {
    const row = y * width;
    const above = y > 0 ? row - width : -1;
    const below = y + 1 < height ? row + width : -1;
    let start = -1;
    for (let x = 0; x <= width; x++) {
      const ink = x < width ? 765 - grey[row + x]! - (above < 0 ? 255 : grey[above + x]!) - (below < 0 ? 255 : grey[below + x]!) : 0;
      if (ink >= RULE_INK) {
        if (start < 0) start = x;
      } else if (start >= 0) {
        if (x - start >= minRun) marks.push(y, start, x);
        start = -1;
      }
    }
  }
  for (let m = 0; m < marks.length; m += 3) {
    const y = marks[m]!;
    for (let l = Math.max(0, y - 1); l <= Math.min(height - 1, y + 1); l++) {
      for (let at = l * width + marks[m + 1]!, end = l * width + marks[m + 2]!; at < end; at++) if (grey[at]! < INKED) grey[at] = 255;
    }
  }
}

/** As `eraseRowRules` down the columns, walked a row at a time (each column keeps where its dark run began) so memory is read in order. */
function eraseColumnRules(grey: Uint8Array, width: number, height: number, minRun: number): void {
  const start = new Int32Array(width).fill(-1);
  const marks: number[] = [];
  for (let y = 0; y <= height; y++) {
    const row = y * width;
    for (let x = 0; x < width; x++) {
      const ink = y < height ? 765 - grey[row + x]! - (x > 0 ? grey[row + x - 1]! : 255) - (x + 1 < width ? grey[row + x + 1]! : 255) : 0;
      if (ink >= RULE_INK) {
        if (start[x]! < 0) start[x] = y;
      } else if (start[x]! >= 0) {
        if (y - start[x]! >= minRun) marks.push(x, start[x]!, y);
        start[x] = -1;
      }
    }
  }
  for (let m = 0; m < marks.length; m += 3) {
    const x = marks[m]!;
    for (let y = marks[m + 1]!; y < marks[m + 2]!; y++) {
      for (let c = Math.max(0, x - 1); c <= Math.min(width - 1, x + 1); c++) if (grey[y * width + c]! < INKED) grey[y * width + c] = 255;
    }
  }
}

/** Tesseract's TSV of one image (words with boxes), read levelled and with the image's rules erased first. */
export async function tesseractTsv(dir: string, image: Buffer, name: string, size: {width: number; height: number}): Promise<string> {
  const input = join(dir, name);
  await writeFile(input, image, {mode: 0o600});
  const {width, height} = size;
  const {stdout: grey} = await runTool(
    'ffmpeg',
    [
      '-nostdin',
      '-loglevel',
      'error',
      ...DECODE_ARGS,
      '-i',
      input,
      '-frames:v',
      '1',
      '-f',
      'rawvideo',
      '-pix_fmt',
      'gray',
      '-s',
      `${width}x${height}`,
      'pipe:1',
    ],
    DECODE_MS,
  );
  if (grey.length !== width * height) throw new ToolError('the image could not be decoded');
  const level = deskewed(grey, width, height);
  eraseRules(level, width, height);
  const pgm = join(dir, `${name}.pgm`);
  await writeFile(pgm, pgmOf(level, width, height), {mode: 0o600});
  const {stdout} = await runTool('tesseract', [pgm, 'stdout', ...TESSERACT_ARGS], TESSERACT_MS, TESSERACT_ENV);
  const tsv = stdout.toString('utf8');
  const words = wordsFromTsv(tsv);
  // A sheet unsure nearly everywhere is handwritten or unclear, and goes to the model whatever a second look finds.
  const regions = doubtfulCells(words).slice(0, MAX_REREADS);
  if (regions.length === 0) return tsv;
  return tsvOfWords(await withCellsReread(dir, name, {grey: level, width, height}, words, regions));
}

function pgmOf(grey: Uint8Array, width: number, height: number): Buffer {
  return Buffer.concat([Buffer.from(`P5\n${width} ${height}\n255\n`, 'latin1'), grey]);
}

/** At most this many cells of one image get a second look, which keeps its strip well inside the recogniser's image size. */
const MAX_REREADS = 150;

/** A cell is looked at again at its own size and at twice it: the recogniser's slips on a lone figure come and go with its size in pixels. */
const REREAD_SCALES = [1, 2];

function spanOf(words: readonly OcrWord[]): number {
  return Math.max(...words.map((w) => w.left + w.width)) - Math.min(...words.map((w) => w.left));
}

/** A grey crop scaled by `factor` (bilinear). */
function scaledCrop(page: {grey: Uint8Array; width: number; height: number}, r: CellRegion, factor: number): {grey: Uint8Array; width: number; height: number} {
  const width = Math.round(r.width * factor);
  const height = Math.round(r.height * factor);
  const grey = new Uint8Array(width * height);
  const at = (x: number, y: number) => {
    const px = Math.min(page.width - 1, Math.max(0, r.left + x));
    const py = Math.min(page.height - 1, Math.max(0, r.top + y));
    return page.grey[py * page.width + px]!;
  };
  for (let y = 0; y < height; y++) {
    const sy = Math.max(0, (y + 0.5) / factor - 0.5);
    const y0 = Math.floor(sy);
    const fy = sy - y0;
    for (let x = 0; x < width; x++) {
      const sx = Math.max(0, (x + 0.5) / factor - 0.5);
      const x0 = Math.floor(sx);
      const fx = sx - x0;
      const top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
      const bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
      grey[y * width + x] = Math.round(top + (bottom - top) * fy);
    }
  }
  return {grey, width, height};
}

/**
 * The doubtful cells read a second time, all in one run: each cell's crop,
 * at each of the scales, on a strip of its own, one below the other with
 * paper between, so that every look is a line by itself. The cell then
 * takes the best of its readings (`pickReading`).
 */
async function withCellsReread(
  dir: string,
  name: string,
  page: {grey: Uint8Array; width: number; height: number},
  words: readonly OcrWord[],
  regions: readonly CellRegion[],
): Promise<OcrWord[]> {
  const looks = regions.flatMap((region, i) => REREAD_SCALES.map((factor) => ({region: i, factor, crop: scaledCrop(page, region, factor)})));
  const gap = Math.max(...looks.map((l) => l.crop.height));
  const width = Math.max(...looks.map((l) => l.crop.width)) + 2 * gap;
  const slots = looks.map((_, i) => gap + i * 2 * gap);
  const height = gap + looks.length * 2 * gap;
  const strip = new Uint8Array(width * height).fill(255);
  looks.forEach(({crop}, i) => {
    for (let y = 0; y < crop.height; y++) strip.set(crop.grey.subarray(y * crop.width, (y + 1) * crop.width), (slots[i]! + y) * width + gap);
  });
  const pgm = join(dir, `${name}.cells.pgm`);
  await writeFile(pgm, pgmOf(strip, width, height), {mode: 0o600});
  const {stdout} = await runTool('tesseract', [pgm, 'stdout', ...TESSERACT_ARGS], TESSERACT_MS, TESSERACT_ENV);
  const reread = wordsFromTsv(stdout.toString('utf8'));
  const readings = regions.map((region): Reading[] => {
    const own = region.words.map((i) => words[i]!);
    return [{text: own.map((w) => w.text).join(' '), conf: Math.min(...own.map((w) => w.conf)), width: spanOf(own)}];
  });
  looks.forEach(({region, factor, crop}, i) => {
    const top = slots[i]!;
    // Each look owns its strip line and half the paper on either side of it.
    const centre = (w: OcrWord) => w.top + w.height / 2;
    const found = reread.filter((w) => centre(w) >= top - gap / 2 && centre(w) < top + crop.height + gap / 2).sort((a, b) => a.left - b.left);
    if (found.length === 0) return;
    readings[region]!.push({text: found.map((w) => w.text).join(' '), conf: Math.min(...found.map((w) => w.conf)), width: spanOf(found) / factor, factor});
  });
  const replaced = new Set<number>();
  const added: OcrWord[] = [];
  regions.forEach((region, i) => {
    const best = pickReading(region.field, readings[i]!, region.digitWidth);
    if (!best || best === readings[i]![0]) return;
    const first = words[region.words[0]!]!;
    for (const at of region.words) replaced.add(at);
    // One word over the cell's own box: the second look's boxes are on the strip, not the page.
    const own = region.words.map((at) => words[at]!);
    const left = Math.min(...own.map((w) => w.left));
    const top = Math.min(...own.map((w) => w.top));
    const right = Math.max(...own.map((w) => w.left + w.width));
    const bottom = Math.max(...own.map((w) => w.top + w.height));
    added.push({text: best.text, conf: best.conf, left, top, width: right - left, height: bottom - top, line: first.line});
  });
  return [...words.filter((_, i) => !replaced.has(i)), ...added];
}

export interface PdfFacts {
  pages: number;
  encrypted: boolean;
}

export class PdfUnreadable extends Error {
  constructor(readonly reason: 'password' | 'corrupt') {
    super(reason);
  }
}

/** Page count and encryption, from `pdfinfo`; a PDF poppler cannot open reads as corrupt, or locked when it asks for a password. */
export async function pdfFacts(file: string): Promise<PdfFacts> {
  let stdout: string;
  try {
    stdout = (await runTool('pdfinfo', [file], PDFINFO_MS)).stdout.toString('utf8');
  } catch (error) {
    const stderr = error instanceof ToolError ? error.stderr : '';
    throw new PdfUnreadable(/password/i.test(stderr) ? 'password' : 'corrupt');
  }
  const pages = Number(/^Pages:\s+(\d+)/m.exec(stdout)?.[1] ?? NaN);
  const encrypted = /^Encrypted:\s+yes/m.test(stdout);
  if (!Number.isInteger(pages) || pages < 1) throw new PdfUnreadable('corrupt');
  return {pages, encrypted};
}

/** One page as a JPEG whose longer side is 2400 pixels, whatever the page size. */
export async function pdfPageJpeg(dir: string, file: string, page: number): Promise<Buffer> {
  const prefix = join(dir, `page-${page}`);
  const n = String(page);
  await runTool('pdftoppm', ['-f', n, '-l', n, '-jpeg', '-jpegopt', 'quality=90', '-scale-to', '2400', '-singlefile', file, prefix], PAGE_MS);
  const out = `${prefix}.jpg`;
  try {
    return await readFile(out);
  } finally {
    await rm(out, {force: true});
  }
}
