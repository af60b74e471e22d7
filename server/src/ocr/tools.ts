import {execFile} from 'node:child_process';
import {mkdir, mkdtemp, readFile, rm, writeFile} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import {join} from 'node:path';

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
 * any glyph are rules, never text. Dark runs are measured over three pixel
 * rows (or columns) so a slightly rotated photo's rules still count.
 */
export function eraseRules(grey: Uint8Array, width: number, height: number): void {
  const dark = (v: number) => v < 128;
  const sweep = (lines: number, length: number, at: (line: number, i: number) => number, minRun: number) => {
    const marks: [number, number, number][] = [];
    for (let line = 0; line < lines; line++) {
      let start = -1;
      for (let i = 0; i <= length; i++) {
        const isDark =
          i < length && (dark(grey[at(line, i)]!) || (line > 0 && dark(grey[at(line - 1, i)]!)) || (line + 1 < lines && dark(grey[at(line + 1, i)]!)));
        if (isDark && start < 0) start = i;
        if (!isDark && start >= 0) {
          if (i - start >= minRun) marks.push([line, start, i]);
          start = -1;
        }
      }
    }
    for (const [line, from, to] of marks) {
      for (let i = from; i < to; i++) {
        for (const l of [line - 1, line, line + 1]) if (l >= 0 && l < lines && dark(grey[at(l, i)]!)) grey[at(l, i)] = 255;
      }
    }
  };
  // Columns first: erasing the rows first would cut every column rule into row-high pieces.
  sweep(width, height, (x, y) => y * width + x, Math.max(80, Math.round(height / 25)));
  sweep(height, width, (y, x) => y * width + x, Math.max(80, Math.round(width / 25)));
}

/** Tesseract's TSV of one image (words with boxes), read with the image's rules erased first. */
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
  eraseRules(grey, width, height);
  const pgm = join(dir, `${name}.pgm`);
  await writeFile(pgm, Buffer.concat([Buffer.from(`P5\n${width} ${height}\n255\n`, 'latin1'), grey]), {mode: 0o600});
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
