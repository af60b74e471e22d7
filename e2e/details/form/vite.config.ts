// Builds the test-only certificate form harness page; never part of the product build.
// The test passes the sync server's address (its fault proxy) as VITE_SYNC_SERVER_URL.
import {fileURLToPath} from 'node:url';
import {defineConfig} from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/form-harness/',
  publicDir: fileURLToPath(new URL('../../../web/public', import.meta.url)),
  plugins: [react(), tailwindcss()],
  define: {__KELVANOR_VERSION__: JSON.stringify('0.0.0-harness')},
  logLevel: 'warn',
  build: {emptyOutDir: true, sourcemap: false, target: 'es2022'},
});
