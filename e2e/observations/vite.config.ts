// Builds the test-only observations step harness page; never part of the product build.
// The step's neighbours that need a running stack (session, sync client, named
// queries, journal, the EICR form's persistence) are replaced by small stubs, so the
// page exercises the step, the dialog and the device's photo store in Chromium.
import {fileURLToPath} from 'node:url';
import {defineConfig, type Plugin} from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

const web = (p: string) => fileURLToPath(new URL(`../../web/${p}`, import.meta.url));
const stub = (p: string) => fileURLToPath(new URL(`./stubs/${p}`, import.meta.url));
const STUBS = new Map([
  [web('auth/AuthProvider.tsx'), stub('auth.tsx')],
  [web('auth/useAuthenticatedFetch.ts'), stub('authFetch.ts')],
  [web('sync/useSyncQuery.ts'), stub('syncQuery.ts')],
  [web('sync/SyncProvider.tsx'), stub('syncClient.ts')],
  [web('platform/router.tsx'), stub('router.ts')],
  [web('offline/journal.ts'), stub('journal.ts')],
  [web('certificates/eicr/ApplicationFormProvider.tsx'), stub('form.tsx')],
]);

function stubs(): Plugin {
  return {
    name: 'kelvanor-observations-stubs',
    enforce: 'pre',
    async resolveId(source, importer, options) {
      if (!importer || importer.includes('/stubs/')) return null;
      const resolved = await this.resolve(source, importer, {...options, skipSelf: true});
      return resolved && STUBS.has(resolved.id) ? STUBS.get(resolved.id)! : null;
    },
  };
}

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  publicDir: fileURLToPath(new URL('../../web/public', import.meta.url)),
  plugins: [stubs(), react(), tailwindcss()],
  logLevel: 'warn',
  define: {__KELVANOR_VERSION__: JSON.stringify('0.0.0-harness')},
  build: {emptyOutDir: true, sourcemap: false, target: 'es2022'},
});
