// Builds the test-only associated certificate page; never part of the product build.
// The test passes the sync server's address as VITE_SYNC_SERVER_URL.
import {fileURLToPath} from 'node:url';
import {defineConfig} from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/picker-harness/',
  plugins: [react(), tailwindcss()],
  define: {__KELVANOR_VERSION__: JSON.stringify('0.0.0-harness')},
  logLevel: 'warn',
  build: {emptyOutDir: true, sourcemap: false, target: 'es2022'},
});
