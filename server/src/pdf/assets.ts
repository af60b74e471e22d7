import {readFile, stat} from 'node:fs/promises';
import {join} from 'node:path';

/**
 * The server's own asset store: images the server stored and issued a path
 * for, "/api/assets/<company id>/<file name>", kept under
 * <data folder>/assets/<company id>/. A logo or signature reference is only
 * ever resolved through this store, and only inside the asking company: a URL
 * or any other path taken from a row or payload is never fetched or opened.
 */
const ISSUED_PATH = /^\/api\/assets\/([A-Za-z0-9_-]{1,64})\/([A-Za-z0-9_-][A-Za-z0-9._-]{0,127})$/;
const MAX_IMAGE_BYTES = 5 * 1024 * 1024;
const IMAGE_SIGNATURES: ((bytes: Buffer) => boolean)[] = [
  (b) => b.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])),
  (b) => b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff,
  (b) => b.subarray(0, 4).toString('latin1') === 'RIFF' && b.subarray(8, 12).toString('latin1') === 'WEBP',
];

export interface AssetLog {
  warn: (object: object, message: string) => void;
}

export async function loadIssuedImage(dataDir: string, companyId: string, reference: unknown, log: AssetLog): Promise<Buffer | null> {
  if (typeof reference !== 'string' || reference.trim() === '') return null;
  const match = ISSUED_PATH.exec(reference.trim());
  if (!match || match[1] !== companyId || match[2]!.includes('..')) {
    log.warn({reference: reference.slice(0, 200)}, '[Pdf] image reference left out: not an asset this company was issued');
    return null;
  }
  const path = join(dataDir, 'assets', match[1]!, match[2]!);
  try {
    const info = await stat(path);
    if (!info.isFile() || info.size > MAX_IMAGE_BYTES) return null;
    const bytes = await readFile(path);
    if (!IMAGE_SIGNATURES.some((signature) => signature(bytes))) {
      log.warn({reference}, '[Pdf] image asset left out: not a PNG, JPEG or WebP image');
      return null;
    }
    return bytes;
  } catch {
    log.warn({reference}, '[Pdf] image asset missing');
    return null;
  }
}
