import {readFileSync} from 'node:fs';
import {fileURLToPath} from 'node:url';
import {defineConfig, type Plugin} from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import {analyticsConnectOrigins} from './platform/analyticsHosts.ts';
import {kelvanorIndexPage, kelvanorPagePolicy} from './app/boot/indexPage.ts';
import {firstChunkCheck} from './app/boot/firstChunk.ts';
import {precompressedCopies} from './app/boot/precompress.ts';
import {profileSignerFrom, webClipProfileFile} from './app/boot/webClipProfile.ts';
import {readSupportSettings, supportConnectOrigins, supportFrameOrigins, supportSettingProblems} from './app/supportSettings.ts';

const rootPackage = JSON.parse(readFileSync(fileURLToPath(new URL('../package.json', import.meta.url)), 'utf8')) as {version: string};

/** Emits /version.json with the product's one version number. */
function versionFile(): Plugin {
  const body = JSON.stringify({version: rootPackage.version});
  return {
    name: 'kelvanor-version-json',
    configureServer(server) {
      server.middlewares.use('/version.json', (_req, res) => {
        res.setHeader('Content-Type', 'application/json');
        res.setHeader('Cache-Control', 'no-store');
        res.end(body);
      });
    },
    generateBundle() {
      this.emitFile({type: 'asset', fileName: 'version.json', source: body});
    },
  };
}

const DEFAULT_API = 'http://127.0.0.1:8000';
const DEFAULT_SYNC = 'http://127.0.0.1:8765';

const apiOrigin = process.env.VITE_API_BASE_URL || process.env.VITE_DESKTOP_API_BASE_URL || DEFAULT_API;
const syncOrigin = process.env.VITE_SYNC_SERVER_URL || DEFAULT_SYNC;
const supportProblems = supportSettingProblems(process.env, [apiOrigin, syncOrigin, 'http://127.0.0.1:5173', 'http://localhost:5173']);
if (supportProblems.length) throw new Error(supportProblems.join('\n'));
const support = readSupportSettings(process.env);
const profileSigner = profileSignerFrom(process.env);

const pageSettings = {
  version: rootPackage.version,
  apiOrigin,
  syncOrigin,
  serviceOrigins: [...analyticsConnectOrigins(process.env.VITE_POSTHOG_KEY), ...supportConnectOrigins(support)],
  frameOrigins: supportFrameOrigins(support),
};

export default defineConfig({
  plugins: [
    react(),
    tailwindcss(),
    versionFile(),
    kelvanorIndexPage(pageSettings),
    kelvanorPagePolicy(pageSettings),
    // Only the sign-in form and the public pages' frame load before the first
    // screen; the sync layer and the signed-in area come after.
    firstChunkCheck({loader: ['app/lazyPages.tsx', 'app/signedInApp.tsx'], budgetGzipBytes: 250_000}),
    webClipProfileFile(support.hostedAppUrl, new URL('./public/icons/icon-192x192.png', import.meta.url), profileSigner),
    precompressedCopies(),
  ],
  define: {
    __KELVANOR_VERSION__: JSON.stringify(rootPackage.version),
    // Whether the iOS shortcut profile is signed: the connection guide then skips the unsigned warning.
    'import.meta.env.VITE_WEB_CLIP_SIGNED': JSON.stringify(profileSigner ? 'true' : ''),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    target: 'es2022',
  },
  server: {host: '127.0.0.1', port: 5173, strictPort: true},
});
