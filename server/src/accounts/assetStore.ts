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
