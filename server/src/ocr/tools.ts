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
 * rows (or columns), bridging breaks of a pixel or two, so a levelled photo's
 * rules still count; their pale edges go with them, since a grey halo left
 * along a rule is read as a stroke too.
 */
/** Darker than this starts or continues a rule; a levelled photo's rules come out mid-grey. */
const RULE_DARK = 160;
/** Within a found rule's band, anything darker than this is its ink (the pale anti-aliased edges included). */
const RULE_INK = 200;
/** Pixels a rule may skip and still be one rule (breaks left by levelling and compression). */
const RULE_GAP = 2;
/** Lines either side of a found rule that are cleared with it. */
const RULE_HALO = 2;
export function eraseRules(grey: Uint8Array, width: number, height: number): void {
  const dark = (v: number) => v < RULE_DARK;
  const ink = (v: number) => v < RULE_INK;
  const sweep = (lines: number, length: number, at: (line: number, i: number) => number, minRun: number) => {
    const marks: [number, number, number][] = [];
    for (let line = 0; line < lines; line++) {
      let start = -1;
      let lastDark = -1;
      for (let i = 0; i <= length; i++) {
        const isDark =
          i < length && (dark(grey[at(line, i)]!) || (line > 0 && dark(grey[at(line - 1, i)]!)) || (line + 1 < lines && dark(grey[at(line + 1, i)]!)));
        if (isDark) {
          if (start < 0) start = i;
          lastDark = i;
        } else if (start >= 0 && (i === length || i - lastDark > RULE_GAP)) {
          if (lastDark + 1 - start >= minRun) marks.push([line, start, lastDark + 1]);
          start = -1;
        }
      }
    }
    for (const [line, from, to] of marks) {
      for (let i = from; i < to; i++) {
        for (let l = line - RULE_HALO; l <= line + RULE_HALO; l++) if (l >= 0 && l < lines && ink(grey[at(l, i)]!)) grey[at(l, i)] = 255;
      }
    }
  };
  // Columns first: erasing the rows first would cut every column rule into row-high pieces.
  sweep(width, height, (x, y) => y * width + x, Math.max(80, Math.round(height / 25)));
  sweep(height, width, (y, x) => y * width + x, Math.max(80, Math.round(width / 25)));
}

/**
 * The angle (radians, positive when printed rows fall to the right) at which
 * the image's dark pixels line up best into rows. Rules only erase when they
 * run along a pixel row, so a photo turned even a degree or two must be
 * levelled first. Measured on a quarter-size sample for speed.
 */
export function skewAngle(grey: Uint8Array, width: number, height: number): number {
  const step = 4;
  const points: [number, number][] = [];
  for (let y = 0; y < height; y += step) for (let x = 0; x < width; x += step) if (grey[y * width + x]! < 128) points.push([x / step, y / step]);
  if (points.length === 0) return 0;
  const rows = Math.ceil(height / step) + Math.ceil(width / step) + 2;
  const spread = (angle: number) => {
    const slope = Math.tan(angle);
    const counts = new Float64Array(rows * 2);
    for (const [x, y] of points) counts[Math.round(y - x * slope) + rows]! += 1;
    let sum = 0;
    for (const c of counts) sum += c * c;
    return sum;
  };
  const degree = Math.PI / 180;
  let best = 0;
  let bestSpread = spread(0);
  for (let a = -5; a <= 5; a += 0.1) {
    const value = spread(a * degree);
    if (value > bestSpread) [best, bestSpread] = [a * degree, value];
  }
  for (let a = best - 0.1 * degree; a <= best + 0.1 * degree; a += 0.02 * degree) {
    const value = spread(a);
    if (value > bestSpread) [best, bestSpread] = [a, value];
  }
  return best;
}

/** The image turned by -angle about its centre (so rows at `angle` come out level), white where nothing was. */
export function rotateGrey(grey: Uint8Array, width: number, height: number, angle: number): Uint8Array {
  const out = new Uint8Array(width * height).fill(255);
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  const cx = width / 2;
  const cy = height / 2;
  for (let y = 0; y < height; y++) {
    const dy = y - cy;
    for (let x = 0; x < width; x++) {
      const dx = x - cx;
      // Bilinear: nearest-pixel sampling breaks thin strokes and decimal points apart.
      const sx = cx + dx * cos - dy * sin;
      const sy = cy + dx * sin + dy * cos;
      const x0 = Math.floor(sx);
      const y0 = Math.floor(sy);
      if (x0 < 0 || y0 < 0 || x0 + 1 >= width || y0 + 1 >= height) continue;
      const fx = sx - x0;
      const fy = sy - y0;
      const i = y0 * width + x0;
      const top = grey[i]! * (1 - fx) + grey[i + 1]! * fx;
      const bottom = grey[i + width]! * (1 - fx) + grey[i + width + 1]! * fx;
      out[y * width + x] = Math.round(top * (1 - fy) + bottom * fy);
    }
  }
  return out;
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
  const angle = skewAngle(grey, width, height);
  const level = Math.abs(angle) < (0.15 * Math.PI) / 180 ? grey : rotateGrey(grey, width, height, angle);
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
