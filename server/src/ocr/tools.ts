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

export function runTool(command: string, args: readonly string[], timeoutMs: number): Promise<{stdout: Buffer; stderr: string}> {
  return new Promise((resolve, reject) => {
    execFile(command, args, {timeout: timeoutMs, maxBuffer: 64 * 1024 * 1024, encoding: 'buffer'}, (error, stdout, stderr) => {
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

/** Tesseract's TSV of one image (words with boxes and confidences). */
export async function tesseractTsv(dir: string, image: Buffer, name: string): Promise<string> {
  const input = join(dir, name);
  await writeFile(input, image, {mode: 0o600});
  // A single uniform block of text suits a cropped table best (page segmentation mode 6).
  const {stdout} = await runTool('tesseract', [input, 'stdout', '-l', 'eng', '--psm', '6', 'tsv'], TESSERACT_MS);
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
