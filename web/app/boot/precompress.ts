import {readdir, readFile, writeFile} from 'node:fs/promises';
import path from 'node:path';
import {promisify} from 'node:util';
import {brotliCompress, constants, gzip} from 'node:zlib';
import type {Plugin} from 'vite';

const brotli = promisify(brotliCompress);
const gzipAsync = promisify(gzip);

// Text and fonts shrink; images and archives are compressed already.
const COMPRESSIBLE = /\.(?:html|js|mjs|css|json|svg|ttf|txt|mobileconfig|webmanifest)$/;
// Below this a compressed copy saves less than its own headers cost.
const MIN_BYTES = 1024;

/** Writes a brotli (".br") and a gzip (".gz") copy beside every compressible file under dir; answers the files compressed. */
export async function writeCompressedCopies(dir: string): Promise<string[]> {
  const entries = await readdir(dir, {recursive: true, withFileTypes: true});
  const files = entries.filter((e) => e.isFile() && COMPRESSIBLE.test(e.name)).map((e) => path.join(e.parentPath, e.name));
  const done: string[] = [];
  await Promise.all(
    files.map(async (file) => {
      const data = await readFile(file);
      if (data.length < MIN_BYTES) return;
      const [br, gz] = await Promise.all([
        brotli(data, {params: {[constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: data.length}}),
        gzipAsync(data, {level: 9}),
      ]);
      await Promise.all([writeFile(`${file}.br`, br), writeFile(`${file}.gz`, gz)]);
      done.push(path.relative(dir, file));
    }),
  );
  return done.sort();
}

/**
 * Precompressed copies of the build for the API server, which sends the one
 * the browser accepts as it is instead of the full file. Build time pays the
 * slow top levels once; no request ever waits for a compressor.
 */
export function precompressedCopies(): Plugin {
  let outDir = '';
  return {
    name: 'kelvanor-precompressed-copies',
    apply: 'build',
    configResolved(config) {
      outDir = path.resolve(config.root, config.build.outDir);
    },
    async closeBundle() {
      await writeCompressedCopies(outDir);
    },
  };
}
