// Builds the test-only harness of the EICR summary and schedule steps; never part of the product build.
// The steps run on the real EICR form state; only what needs a signed-in stack
// (persistence, the session, the sync client and its queries) is replaced.
import {fileURLToPath} from 'node:url';
import {defineConfig} from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

const fake = (name: string) => fileURLToPath(new URL(`./fakes/${name}`, import.meta.url));

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  publicDir: fileURLToPath(new URL('../../web/public', import.meta.url)),
  plugins: [react(), tailwindcss()],
  define: {__KELVANOR_VERSION__: JSON.stringify('0.0.0-harness')},
  resolve: {
    alias: [
      {
        find: /^.*\/persistence\/useReportPersistence\.tsx$/,
        replacement: fileURLToPath(new URL('../../web/certificates/eicr/testing/formFakes.tsx', import.meta.url)),
      },
      {find: /^.*\/auth\/AuthProvider\.tsx$/, replacement: fake('auth.ts')},
      {find: /^.*\/sync\/useSyncQuery\.ts$/, replacement: fake('syncQuery.ts')},
      {find: /^.*\/sync\/SyncProvider\.tsx$/, replacement: fake('syncProvider.ts')},
      {find: /^.*\/sync\/requestReportSave\.ts$/, replacement: fake('requestReportSave.ts')},
    ],
  },
  logLevel: 'warn',
  build: {emptyOutDir: true, sourcemap: false, target: 'es2022'},
});
