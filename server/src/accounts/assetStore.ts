import {randomBytes} from 'node:crypto';
import {mkdir, readFile, rename, rm, stat, writeFile} from 'node:fs/promises';
import {join} from 'node:path';
import {issuedAssetPath, parseIssuedAssetPath} from '../../../web/data/assetPaths.ts';

export type ImageType = 'image/png' | 'image/jpeg' | 'image/webp';
export const IMAGE_EXTENSIONS: Readonly<Record<ImageType, string>> = {'image/png': 'png', 'image/jpeg': 'jpg', 'image/webp': 'webp'};

/** The image type the bytes really are, by their opening signature. */
export function imageTypeOf(bytes: Uint8Array): ImageType | null {
  const b = Buffer.from(bytes.buffer, bytes.byteOffset, Math.min(bytes.byteLength, 16));
  if (b.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))) return 'image/png';
  if (b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return 'image/jpeg';
  if (b.subarray(0, 4).toString('latin1') === 'RIFF' && b.subarray(8, 12).toString('latin1') === 'WEBP') return 'image/webp';
  return null;
}

/** The largest logo or signature taken: enough for any print, small enough to decode cheaply. */
export const MAX_IMAGE_SIDE = 4000;
export const MAX_IMAGE_PIXELS = 16_000_000;
export const IMAGE_TOO_LARGE = 'The image is too large. Use an image under 4000 × 4000 pixels.';

/**
 * The pixel size an image's header declares (PNG, JPEG, WebP), read without
 * decoding it; null when the header cannot be found.
 */
export function imageSizeOf(bytes: Uint8Array): {width: number; height: number} | null {
  const b = Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const type = imageTypeOf(b);
  if (type === 'image/png') {
    if (b.length < 24 || b.subarray(12, 16).toString('latin1') !== 'IHDR') return null;
    return {width: b.readUInt32BE(16), height: b.readUInt32BE(20)};
  }
  if (type === 'image/jpeg') {
    // Walk the marker segments to the first start-of-frame.
    let at = 2;
    while (at + 9 < b.length) {
      if (b[at] !== 0xff) return null;
      const marker = b[at + 1]!;
      if (marker === 0xff) {
        at++;
        continue;
      }
      const length = b.readUInt16BE(at + 2);
      const startOfFrame = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
      if (startOfFrame) return {width: b.readUInt16BE(at + 7), height: b.readUInt16BE(at + 5)};
      at += 2 + length;
    }
    return null;
  }
  if (type === 'image/webp') {
    const chunk = b.subarray(12, 16).toString('latin1');
    if (chunk === 'VP8X' && b.length >= 30) return {width: 1 + b.readUIntLE(24, 3), height: 1 + b.readUIntLE(27, 3)};
    if (chunk === 'VP8L' && b.length >= 25) {
      const bits = b.readUInt32LE(21);
      return {width: 1 + (bits & 0x3fff), height: 1 + ((bits >>> 14) & 0x3fff)};
    }
    if (chunk === 'VP8 ' && b.length >= 30) return {width: b.readUInt16LE(26) & 0x3fff, height: b.readUInt16LE(28) & 0x3fff};
    return null;
  }
  return null;
}

/** Whether an image is small enough to store and print. */
export function imageSizeAllowed(bytes: Uint8Array): boolean {
  const size = imageSizeOf(bytes);
  if (!size) return true;
  return size.width <= MAX_IMAGE_SIDE && size.height <= MAX_IMAGE_SIDE && size.width * size.height <= MAX_IMAGE_PIXELS;
}

/** A fresh file name that no client chose: prefix, random part, extension. */
export function newAssetName(prefix: string, type: ImageType): string {
  return `${prefix}-${randomBytes(12).toString('base64url')}.${IMAGE_EXTENSIONS[type]}`;
}

/**
 * The company's images under <data folder>/assets/<company id>/, named by the
 * paths the server issues. Files are written beside their place and renamed,
 * so a reader never sees half an image.
 */
export class AssetStore {
  constructor(private readonly dataDir: string) {}

  private folder(companyId: string): string {
    return join(this.dataDir, 'assets', companyId);
  }

  async write(companyId: string, fileName: string, bytes: Uint8Array): Promise<string> {
    const folder = this.folder(companyId);
    await mkdir(folder, {recursive: true});
    const partial = join(folder, `.${fileName}.${randomBytes(6).toString('hex')}.part`);
    await writeFile(partial, bytes);
    await rename(partial, join(folder, fileName));
    return issuedAssetPath(companyId, fileName);
  }

  /** The bytes behind an issued path of this company, or null. */
  async read(companyId: string, fileName: string): Promise<Buffer | null> {
    const parsed = parseIssuedAssetPath(issuedAssetPath(companyId, fileName));
    if (!parsed) return null;
    const path = join(this.folder(parsed.companyId), parsed.fileName);
    try {
      const info = await stat(path);
      if (!info.isFile()) return null;
      return await readFile(path);
    } catch {
      return null;
    }
  }

  /** Removes the file behind an issued path of this company; other values are left alone. */
  async remove(companyId: string, reference: string | null | undefined): Promise<void> {
    const parsed = reference ? parseIssuedAssetPath(reference) : null;
    if (!parsed || parsed.companyId !== companyId) return;
    await rm(join(this.folder(companyId), parsed.fileName), {force: true});
  }
}
