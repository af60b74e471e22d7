import {execFile} from 'node:child_process';
import {mkdir, mkdtemp, readFile, rm, writeFile} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {deskewed} from './deskew.ts';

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
    ['-nostdin', '-loglevel', 'error', '-i', input, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'gray', '-s', `${width}x${height}`, 'pipe:1'],
    DECODE_MS,
  );
  if (grey.length !== width * height) throw new ToolError('the image could not be decoded');
  const level = deskewed(grey, width, height);
  eraseRules(level, width, height);
  const pgm = join(dir, `${name}.pgm`);
  await writeFile(pgm, Buffer.concat([Buffer.from(`P5\n${width} ${height}\n255\n`, 'latin1'), level]), {mode: 0o600});
  // With its rules gone a table reads best as one uniform block (page segmentation mode 6): whole rows, no column dropped as a stray block.
  const {stdout} = await runTool('tesseract', [pgm, 'stdout', '-l', 'eng', '--psm', '6', 'tsv'], TESSERACT_MS, TESSERACT_ENV);
  return stdout.toString('utf8');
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
