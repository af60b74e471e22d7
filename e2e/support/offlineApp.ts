// The production build of the web app with its sync address pointed at a
// fault proxy, served to a browser context from disk under the API's origin.
// Because the page itself never comes from the network, a test can cut the
// API and sync off and still reload or relaunch, as the desktop shell's
// embedded assets allow.
import {mkdtemp, readFile, rm, stat} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import type {BrowserContext} from 'playwright-core';
import {build} from 'vite';
import {startFaultProxy, type FaultProxy} from './faultProxy.ts';

const webDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '../../web');
const TYPES: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.woff2': 'font/woff2',
  '.ttf': 'font/ttf',
};
const SERVER_PATHS = /^\/(api\/|health$|version\.json$)/;

export interface OfflineApp {
  /** The proxy in front of zero-cache that the built page syncs through. */
  zero: FaultProxy;
  /** Serves the build to the context; `isOffline` decides, per request, whether the API answers. */
  serve(context: BrowserContext, isOffline: () => boolean): Promise<void>;
  close(): Promise<void>;
}

/** `readable` keeps names unminified, for a CPU profile that says where the time goes. */
export async function buildOfflineApp(apiUrl: string, zeroUrl: string, {readable = false} = {}): Promise<OfflineApp> {
  const zero = await startFaultProxy({port: Number(new URL(zeroUrl).port)});
  const outDir = await mkdtemp(path.join(tmpdir(), 'kelvanor-offline-app-'));
  process.env.VITE_SYNC_SERVER_URL = zero.url;
  try {
    await build({
      configFile: path.join(webDir, 'vite.config.ts'),
      root: webDir,
      build: {outDir, emptyOutDir: true, ...(readable ? {minify: false} : {})},
      logLevel: 'error',
    });
  } finally {
    delete process.env.VITE_SYNC_SERVER_URL;
  }
  return {
    zero,
    async serve(context, isOffline) {
      await context.route(`${apiUrl}/**`, async (route) => {
        const url = new URL(route.request().url());
        if (SERVER_PATHS.test(url.pathname)) {
          if (isOffline()) await route.abort('internetdisconnected');
          else await route.continue();
          return;
        }
        const rel = path.normalize(decodeURIComponent(url.pathname)).replace(/^([/\\]|\.\.[/\\])+/, '');
        const file = path.join(outDir, rel);
        const isFile =
          rel !== '' &&
          (await stat(file).then(
            (s) => s.isFile(),
            () => false,
          ));
        // A page still loading when the app is closed finds its folder gone: its request fails alone.
        const body = await readFile(isFile ? file : path.join(outDir, 'index.html')).catch(() => null);
        if (!body) {
          await route.abort('failed').catch(() => undefined);
          return;
        }
        await route.fulfill({body, contentType: TYPES[path.extname(isFile ? file : 'index.html')] ?? 'application/octet-stream'});
      });
    },
    async close() {
      await zero.close();
      await rm(outDir, {recursive: true, force: true});
    },
  };
}
