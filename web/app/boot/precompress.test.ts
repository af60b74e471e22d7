import {existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {brotliDecompressSync, gunzipSync} from 'node:zlib';
import {describe, expect, it} from 'vitest';
import {writeCompressedCopies} from './precompress.ts';

describe('compressed copies of the build', () => {
  it('writes a brotli and a gzip copy of each text file worth compressing, and leaves the rest alone', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'kelvanor-precompress-'));
    mkdirSync(join(dir, 'assets'));
    const script = 'export const rows = ['.concat('"circuit",'.repeat(500), '];');
    writeFileSync(join(dir, 'assets', 'index-Ab12.js'), script);
    writeFileSync(join(dir, 'index.html'), `<!doctype html>${'<p>Kelvanor</p>'.repeat(100)}`);
    writeFileSync(join(dir, 'version.json'), '{"version":"1"}');
    writeFileSync(join(dir, 'photo.jpg'), Buffer.alloc(4096, 7));

    expect(await writeCompressedCopies(dir)).toEqual(['assets/index-Ab12.js', 'index.html']);
    const file = join(dir, 'assets', 'index-Ab12.js');
    expect(brotliDecompressSync(readFileSync(`${file}.br`)).toString()).toBe(script);
    expect(gunzipSync(readFileSync(`${file}.gz`)).toString()).toBe(script);
    expect(readFileSync(`${file}.br`).length).toBeLessThan(script.length / 10);
    // Too small to gain, or compressed already.
    for (const name of ['version.json', 'photo.jpg']) {
      expect(existsSync(join(dir, `${name}.br`)), name).toBe(false);
      expect(existsSync(join(dir, `${name}.gz`)), name).toBe(false);
    }
    // A second run (a rebuild into the same folder) compresses the originals, never the copies.
    expect(await writeCompressedCopies(dir)).toEqual(['assets/index-Ab12.js', 'index.html']);
    expect(existsSync(`${file}.br.br`)).toBe(false);
  });
});
