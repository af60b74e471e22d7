// Builds the test-only photo harness page; never part of the product build.
import {fileURLToPath} from 'node:url';
import {defineConfig} from 'vite';

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  define: {__KELVANOR_VERSION__: JSON.stringify('0.0.0-harness')},
  logLevel: 'warn',
  build: {emptyOutDir: true, sourcemap: false, target: 'es2022'},
});
