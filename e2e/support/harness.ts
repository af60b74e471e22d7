import {mkdtemp, rm} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {build, preview} from 'vite';

export interface HarnessPage {
  /** The page's address, ending in "/". */
  baseUrl: string;
  close(): Promise<void>;
}

/**
 * Builds a test-only page with its Vite config into a temporary folder and
 * serves it on a free loopback port, as the production build would be served.
 */
export async function startHarness(configFile: string, name: string, options: {proxy?: Record<string, string>} = {}): Promise<HarnessPage> {
  const outDir = await mkdtemp(path.join(tmpdir(), `kelvanor-${name}-`));
  await build({configFile, build: {outDir}, logLevel: 'error'});
  const server = await preview({
    configFile,
    build: {outDir},
    preview: {host: '127.0.0.1', port: 0, strictPort: false, ...(options.proxy ? {proxy: options.proxy} : {})},
    logLevel: 'error',
  });
  const address = server.httpServer.address();
  if (!address || typeof address === 'string') throw new Error(`[${name}] preview server has no port`);
  return {
    baseUrl: `http://127.0.0.1:${address.port}/`,
    async close() {
      await new Promise<void>((resolve) => server.httpServer.close(() => resolve()));
      await rm(outDir, {recursive: true, force: true});
    },
  };
}
