// Builds the test-only EICR details harness page; never part of the product build.
import {fileURLToPath} from 'node:url';
import {defineConfig} from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// The Fill pickers of the Parts read the session and the company's snippets: the steps harness's
// fakes answer for them (a signed-in admin, no snippets).
const fake = (name: string) => fileURLToPath(new URL(`../eicr-steps/fakes/${name}`, import.meta.url));

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  // The product's public files (the display font) at the same paths as in the app.
  publicDir: fileURLToPath(new URL('../../web/public', import.meta.url)),
  plugins: [react(), tailwindcss()],
  resolve: {
    alias: [
      {find: /^.*\/auth\/AuthProvider\.tsx$/, replacement: fake('auth.ts')},
      {find: /^.*\/sync\/useSyncQuery\.ts$/, replacement: fake('syncQuery.ts')},
      {find: /^.*\/sync\/SyncProvider\.tsx$/, replacement: fake('syncProvider.ts')},
    ],
  },
  define: {__KELVANOR_VERSION__: JSON.stringify('0.0.0-harness')},
  logLevel: 'warn',
  build: {emptyOutDir: true, sourcemap: false, target: 'es2022'},
});
