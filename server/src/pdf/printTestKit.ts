// Helpers for the tests that print a layout with the real renderer and read the PDF back
// with poppler: text per page, page images to artifacts/pdf/ and the golden-image check.
import {execFileSync} from 'node:child_process';
import {existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {PNG} from 'pngjs';
import {REPO_ROOT} from '../config/config.ts';
import {poolSettings, RenderPool} from './pool.ts';

export const ARTIFACTS = join(process.env.KELVANOR_ARTIFACTS_DIR ?? join(REPO_ROOT, 'artifacts'), 'pdf');
export const GOLDEN = join(REPO_ROOT, 'server/src/pdf/golden');
/** Set to refresh the committed reference images from this run (`npm run pdf:golden -w server`). */
export const UPDATE_GOLDEN = process.env.KELVANOR_UPDATE_GOLDEN === '1';

export interface PrintedPdf {
  file: string;
  /** Text of each page, in reading order. */
  pages: string[];
  /** Text of each page with the layout kept, a table row on one line. */
  laidOut: string[];
}

export function startRenderer(): RenderPool {
  const pool = new RenderPool({...poolSettings(), workers: 1});
  pool.start();
  return pool;
}

const work = mkdtempSync(join(tmpdir(), 'kelvanor-print-'));

/** Writes the PDF under `name` in artifacts/pdf/ and reads its text back page by page. */
export function readPdf(pdf: Buffer, name: string): PrintedPdf {
  mkdirSync(ARTIFACTS, {recursive: true});
  const file = join(ARTIFACTS, `${name}.pdf`);
  writeFileSync(file, pdf);
  const split = (text: string) => text.split('\f').slice(0, -1);
  return {
    file,
    pages: split(execFileSync('pdftotext', [file, '-'], {encoding: 'utf8', maxBuffer: 1 << 28})),
    laidOut: split(execFileSync('pdftotext', ['-layout', file, '-'], {encoding: 'utf8', maxBuffer: 1 << 28})),
  };
}

/** Every page as a PNG at `dpi`, in page order; copies go to artifacts/pdf/<name>-N.png. */
export function pageImages(file: string, name: string, dpi: number): Buffer[] {
  const dir = mkdtempSync(join(work, `${name}-`));
  execFileSync('pdftoppm', ['-r', String(dpi), '-png', file, join(dir, 'page')]);
  const pages = readdirSync(dir)
    .filter((f) => f.endsWith('.png'))
    .sort((a, b) => Number(/(\d+)\.png$/.exec(a)![1]) - Number(/(\d+)\.png$/.exec(b)![1]))
    .map((f) => readFileSync(join(dir, f)));
  pages.forEach((png, i) => writeFileSync(join(ARTIFACTS, `${name}-${i + 1}.png`), png));
  rmSync(dir, {recursive: true, force: true});
  return pages;
}

/** The share of pixels that differ by more than `threshold` in any channel, 1 when the sizes differ. */
export function pixelDifference(actual: Buffer, expected: Buffer, threshold = 48): number {
  const a = PNG.sync.read(actual);
  const b = PNG.sync.read(expected);
  if (a.width !== b.width || a.height !== b.height) return 1;
  let differing = 0;
  for (let i = 0; i < a.data.length; i += 4) {
    for (let k = 0; k < 3; k++) {
      if (Math.abs(a.data[i + k]! - b.data[i + k]!) > threshold) {
        differing++;
        break;
      }
    }
  }
  return differing / (a.width * a.height);
}

/**
 * The golden-image check of one form: each page against its committed reference. Returns the
 * pages that differ by more than `tolerance`, with their share; refreshing writes the
 * references instead and returns nothing.
 */
export function compareWithGolden(form: string, pages: Buffer[], tolerance: number): string[] {
  const dir = join(GOLDEN, form);
  if (UPDATE_GOLDEN) {
    rmSync(dir, {recursive: true, force: true});
    mkdirSync(dir, {recursive: true});
    pages.forEach((png, i) => writeFileSync(join(dir, `page-${i + 1}.png`), png));
    return [];
  }
  const references = existsSync(dir) ? readdirSync(dir).filter((f) => /^page-\d+\.png$/.test(f)) : [];
  const problems: string[] = [];
  if (references.length !== pages.length) problems.push(`${pages.length} pages printed, ${references.length} references`);
  pages.forEach((png, i) => {
    const reference = join(dir, `page-${i + 1}.png`);
    if (!existsSync(reference)) return;
    const share = pixelDifference(png, readFileSync(reference));
    if (share > tolerance) problems.push(`page ${i + 1}: ${(share * 100).toFixed(2)}% of pixels differ`);
  });
  return problems;
}
